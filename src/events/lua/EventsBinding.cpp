#include "events/lua/EventsBinding.h"

#include "events/UG_EventTypes.h"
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
    lua::RegisterEnum<UG_UpdateStepType>(L, "UG_UpdateStepType",
                                         {{"None", UG_UpdateStepType::None},
                                          {"Check", UG_UpdateStepType::Check},
                                          {"Update", UG_UpdateStepType::Update},
                                          {"Compress", UG_UpdateStepType::Compress},
                                          {"DownApp", UG_UpdateStepType::DownApp},
                                          {"CompressApk", UG_UpdateStepType::CompressApk},
                                          {"CompressApkDone", UG_UpdateStepType::CompressApkDone},
                                          {"ToUrl", UG_UpdateStepType::ToUrl},
                                          {"Done", UG_UpdateStepType::Done}});
    lua::RegisterEnum<UG_CompressStep>(
        L, "UG_CompressStep",
        {{"Step_None", UG_CompressStep::Step_None},
         {"Step_BeginCheck", UG_CompressStep::Step_BeginCheck},
         {"Step_UnCompressFile", UG_CompressStep::Step_UnCompressFile},
         {"Step_UnPackFile", UG_CompressStep::Step_UnPackFile},
         {"Step_GetServerVersion", UG_CompressStep::Step_GetServerVersion},
         {"Step_DownLoadNewFile", UG_CompressStep::Step_DownLoadNewFile},
         {"Step_ApplyPatchFile", UG_CompressStep::Step_ApplyPatchFile},
         {"Step_UpdateFinish", UG_CompressStep::Step_UpdateFinish},
         {"Step_UpdateFail", UG_CompressStep::Step_UpdateFail}});
    lua::RegisterEnum<UG_CompressErrorType>(
        L, "UG_CompressErrorType",
        {{"None", UG_CompressErrorType::None},
         {"LoadPkgInfoFileFail", UG_CompressErrorType::LoadPkgInfoFileFail},
         {"DownLoadServerVersion", UG_CompressErrorType::DownLoadServerVersion},
         {"AppVersionNotEqual", UG_CompressErrorType::AppVersionNotEqual},
         {"DownLoadNewFile", UG_CompressErrorType::DownLoadNewFile},
         {"ApplyPatch", UG_CompressErrorType::ApplyPatch}});
}
