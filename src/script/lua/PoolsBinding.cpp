#include "script/lua/PoolsBinding.h"

#include "lua/LuaClass.h"
#include "script/UG_ComponentPool.h"

namespace {

int Count() {
    return UG_ComponentPool::Count();
}
std::vector<UG_ComponentPoolInfo> Infos() {
    return UG_ComponentPool::GetAllReferencePoolInfos();
}
void ClearAll() {
    UG_ComponentPool::ClearAll();
}
bool StrictCheck() {
    return UG_ComponentPool::EnableStrictCheck();
}
void SetStrictCheck(bool on) {
    UG_ComponentPool::SetEnableStrictCheck(on);
}

std::string TypeName(UG_ComponentPoolInfo& i) {
    return i.Type().Name();
}
int Unused(UG_ComponentPoolInfo& i) {
    return i.UnusedReferenceCount();
}
int Using(UG_ComponentPoolInfo& i) {
    return i.UsingReferenceCount();
}
int Acquired(UG_ComponentPoolInfo& i) {
    return i.AcquireReferenceCount();
}
int Released(UG_ComponentPoolInfo& i) {
    return i.ReleaseReferenceCount();
}
int Added(UG_ComponentPoolInfo& i) {
    return i.AddReferenceCount();
}
int Removed(UG_ComponentPoolInfo& i) {
    return i.RemoveReferenceCount();
}

}  // namespace

void RegisterPoolsBinding(lua_State* L) {
    lua::LuaClass<UG_ComponentPoolInfo>(L, "UG_ComponentPoolInfo")
        .ReadOnly<&TypeName>("Type")
        .ReadOnly<&Unused>("UnusedReferenceCount")
        .ReadOnly<&Using>("UsingReferenceCount")
        .ReadOnly<&Acquired>("AcquireReferenceCount")
        .ReadOnly<&Released>("ReleaseReferenceCount")
        .ReadOnly<&Added>("AddReferenceCount")
        .ReadOnly<&Removed>("RemoveReferenceCount");
    lua::LuaClass<UG_ComponentPool>(L, "UG_ComponentPool")
        .StaticReadOnly<&Count>("Count")
        .StaticFunction<&Infos>("GetAllReferencePoolInfos")
        .StaticFunction<&ClearAll>("ClearAll")
        .StaticProperty<&StrictCheck, &SetStrictCheck>("EnableStrictCheck");
}
