#include "events/lua/EventsBinding.h"

#include "events/UG_EventTypes.h"
#include "events/UG_ToLuaDefine.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "lua/LuaClass.h"

namespace {

// AddEvent refuses a missing callback, which would never be called.
void AddEvent(const std::string& key, const VoidDelegate& callback) {
    if (!callback) {
        throw lua::LuaArgError("UG_ToLuaDelegateEvents.AddEvent needs a function", 2);
    }
    UG_ToLuaDelegateEvents::AddEvent(key, callback);
}
}  // namespace

void RegisterEventsBinding(lua_State* L) {
    using Events = UG_ToLuaDelegateEvents;
    lua::LuaClass<Events>(L, "UG_ToLuaDelegateEvents")
        .StaticFunction<&AddEvent>("AddEvent")
        .StaticFunction<&Events::RemoveEvent>("RemoveEvent")
        .StaticOverloads<lua::Select<void(std::string_view, const std::string&)>(&Events::Invoke),
                         lua::Select<void(const std::string&)>(&Events::Invoke)>("Invoke")
        .StaticFunction<&Events::ClearEventsMap>("ClearEventsMap")
        .StaticFunction<&Events::Dump>("Dump")
        .StaticVariable<&Events::delegateEventKey>("delegateEventKey");

    lua::StackCheck check(L);
    lua_newtable(L);
    for (std::int32_t value = 0; value < UG_TO_LUA_DEFINE_COUNT; ++value) {
        auto name = UG_ToLuaDefineName(static_cast<UG_ToLuaDefine>(value));
        lua_pushnumber(L, value);
        lua_setfield(L, -2, std::string(name).c_str());
    }
    lua_setglobal(L, "UG_ToLuaDefine");

    // The value domains of the update and extraction messages (UG_LuaData's step and
    // errorType, the update steps).
    lua::RegisterEnum<UG_UpdateStepType>(L, "UG_UpdateStepType", kUpdateStepTypeNames);
    lua::RegisterEnum<UG_CompressStep>(L, "UG_CompressStep", kCompressStepNames);
    lua::RegisterEnum<UG_CompressErrorType>(L, "UG_CompressErrorType", kCompressErrorTypeNames);
}
