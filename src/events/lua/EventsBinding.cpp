#include "events/lua/EventsBinding.h"

#include "events/UG_ToLuaDefine.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "lua/LuaClass.h"

namespace {

void AddEvent(const std::string& key, const VoidDelegate& callback) {
    if (!callback) {
        throw lua::LuaArgError("UG_ToLuaDelegateEvents.AddEvent needs a function", 2);
    }
    UG_ToLuaDelegateEvents::AddEvent(key, callback);
}
void RemoveEvent(const std::string& key, const VoidDelegate& callback) {
    UG_ToLuaDelegateEvents::RemoveEvent(key, callback);
}
void InvokeKey(const std::string& key, const std::string& msg) {
    UG_ToLuaDelegateEvents::Invoke(key, msg);
}
void InvokeAll(const std::string& msg) {
    UG_ToLuaDelegateEvents::Invoke(msg);
}
void ClearEventsMap() {
    UG_ToLuaDelegateEvents::ClearEventsMap();
}
void Dump() {
    UG_ToLuaDelegateEvents::Dump();
}
std::string DelegateEventKey() {
    return UG_ToLuaDelegateEvents::delegateEventKey;
}
void SetDelegateEventKey(const std::string& key) {
    UG_ToLuaDelegateEvents::delegateEventKey = key;
}

}  // namespace

void RegisterEventsBinding(lua_State* L) {
    lua::LuaClass<UG_ToLuaDelegateEvents>(L, "UG_ToLuaDelegateEvents")
        .StaticFunction<&AddEvent>("AddEvent")
        .StaticFunction<&RemoveEvent>("RemoveEvent")
        .StaticOverloads<&InvokeKey, &InvokeAll>("Invoke")
        .StaticFunction<&ClearEventsMap>("ClearEventsMap")
        .StaticFunction<&Dump>("Dump")
        .StaticProperty<&DelegateEventKey, &SetDelegateEventKey>("delegateEventKey");

    lua::LuaStackGuard guard(L);
    lua_newtable(L);
    for (std::int32_t value = 0; value < UG_TO_LUA_DEFINE_COUNT; ++value) {
        auto name = UG_ToLuaDefineName(static_cast<UG_ToLuaDefine>(value));
        lua_pushnumber(L, value);
        lua_setfield(L, -2, std::string(name).c_str());
    }
    lua_setglobal(L, "UG_ToLuaDefine");
}
