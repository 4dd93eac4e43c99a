#include "script/lua/PoolsBinding.h"

#include "lua/LuaClass.h"
#include "script/UG_ComponentPool.h"

namespace {

// Scripts see the type by its name.
std::string TypeName(UG_ComponentPoolInfo& i) {
    return i.Type().Name();
}
}  // namespace

void RegisterPoolsBinding(lua_State* L) {
    using Info = UG_ComponentPoolInfo;
    lua::LuaClass<Info>(L, "UG_ComponentPoolInfo")
        .ReadOnly<&TypeName>("Type")
        .ReadOnly<&Info::UnusedReferenceCount>("UnusedReferenceCount")
        .ReadOnly<&Info::UsingReferenceCount>("UsingReferenceCount")
        .ReadOnly<&Info::AcquireReferenceCount>("AcquireReferenceCount")
        .ReadOnly<&Info::ReleaseReferenceCount>("ReleaseReferenceCount")
        .ReadOnly<&Info::AddReferenceCount>("AddReferenceCount")
        .ReadOnly<&Info::RemoveReferenceCount>("RemoveReferenceCount");
    lua::LuaClass<UG_ComponentPool>(L, "UG_ComponentPool")
        .StaticReadOnly<&UG_ComponentPool::Count>("Count")
        .StaticFunction<&UG_ComponentPool::GetAllReferencePoolInfos>("GetAllReferencePoolInfos")
        .StaticFunction<&UG_ComponentPool::ClearAll>("ClearAll")
        .StaticProperty<&UG_ComponentPool::EnableStrictCheck,
                        &UG_ComponentPool::SetEnableStrictCheck>("EnableStrictCheck");
}
