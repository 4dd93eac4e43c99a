#include "script/lua/ScriptBinding.h"

#include <limits>

#include "boot/AppOneKeySupport.h"
#include "boot/framework/AppConst.h"
#include "lua/LuaClass.h"
#include "script/LBC.h"
#include "script/LuaManager.h"
#include "script/PoolInfo.h"
#include "script/Protocal.h"
#include "script/SoundManager.h"
#include "script/ThreadFuncObject.h"
#include "script/TimerInfo.h"
#include "script/Util.h"

namespace {

// LuaManager: the argument list is optional.
std::optional<std::vector<lua::Any>> CallFunction(LuaManager& m, const std::string& name,
                                                  std::optional<std::vector<lua::Any>> args) {
    return m.CallFunction(name, args.value_or(std::vector<lua::Any>{}));
}

// Util: the variadic and mixed-type operations are written against the stack.
// Calls the function and pushes the table of its results (nil when it does not exist),
// or pushes the error message and answers false.
bool PushCallMethod(lua_State* L, const char* moduleName, const char* funcName) {
    std::string error;
    try {
        std::vector<lua::Any> args;
        for (int i = 3; i <= lua_gettop(L); ++i) {
            args.push_back(lua::Any::FromStack(L, i));  // may refuse a cyclic table
        }
        std::optional<std::vector<lua::Any>> results = Util::CallMethod(moduleName, funcName, args);
        if (!results) {
            lua_pushnil(L);
        } else {
            lua::LuaValue<std::vector<lua::Any>>::Push(L, *results);
        }
        return true;
    } catch (const lua::LuaError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = std::string("Util.CallMethod: ") + e.what();
    }
    lua_pushlstring(L, error.data(), error.size());
    return false;
}

// Raises its Lua errors from a frame without C++ objects to destroy.
int UtilCallMethod(lua_State* L) {
    const char* moduleName = luaL_checkstring(L, 1);
    const char* funcName = luaL_checkstring(L, 2);
    if (!PushCallMethod(L, moduleName, funcName)) {
        return lua_error(L);
    }
    return 1;
}

bool IsInt(lua_Number n) {
    // Range first: converting a number outside int's range is undefined.
    return n >= static_cast<lua_Number>(std::numeric_limits<int>::min()) &&
           n <= static_cast<lua_Number>(std::numeric_limits<int>::max()) &&
           n == static_cast<lua_Number>(static_cast<int>(n));
}

int UtilRandom(lua_State* L) {
    lua_Number a = luaL_checknumber(L, 1);
    lua_Number b = luaL_checknumber(L, 2);
    if (IsInt(a) && IsInt(b)) {
        lua_pushnumber(L, Util::Random(static_cast<int>(a), static_cast<int>(b)));
    } else {
        lua_pushnumber(L, Util::Random(static_cast<float>(a), static_cast<float>(b)));
    }
    return 1;
}

void PushRaw(lua_State* L, const char* table, const char* name, lua_CFunction f) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

void RegisterScriptBinding(lua_State* L) {
    using engine::GameObject;
    using engine::Transform;
    using lua::Select;

    lua::LuaClass<Manager>(L, "Manager").Base<engine::Behaviour>();

    lua::LuaClass<LuaManager>(L, "LuaManager")
        .Base<Manager>()
        .Method<&LuaManager::InitStart>("InitStart")
        .Method<&LuaManager::ReloadLuaBundles>("ReloadLuaBundles")
        .Method<&LuaManager::DoFile>("DoFile")
        .Method<&LuaManager::DoString>("DoString")
        .Method<&CallFunction>("CallFunction")
        .Method<&LuaManager::LuaGC>("LuaGC")
        .Method<&LuaManager::Close>("Close")
        .Method<&LuaManager::IsClose>("IsClose");

    lua::LuaClass<Util>(L, "Util")
        .StaticFunction<&Util::Int>("Int")
        .StaticFunction<&Util::Long>("Long")
        .StaticFunction<&Util::Float>("Float")
        .StaticFunction<&Util::Uid>("Uid")
        .StaticFunction<&Util::GetTime>("GetTime")
        .StaticOverloads<Select<GameObject*(GameObject*, const std::string&)>(&Util::Child),
                         Select<GameObject*(Transform*, const std::string&)>(&Util::Child)>("Child")
        .StaticOverloads<Select<GameObject*(GameObject*, const std::string&)>(&Util::Peer),
                         Select<GameObject*(Transform*, const std::string&)>(&Util::Peer)>("Peer")
        .StaticFunction<&Util::md5>("md5")
        .StaticFunction<&Util::md5file>("md5file")
        .StaticFunction<&Util::ClearChild>("ClearChild")
        .StaticFunction<&Util::ClearMemory>("ClearMemory")
        .StaticFunction<&Util::GetRelativePath>("GetRelativePath")
        .StaticFunction<&Util::GetFileText>("GetFileText")
        .StaticFunction<&Util::AppContentPath>("AppContentPath")
        .StaticFunction<&Util::Log>("Log")
        .StaticFunction<&Util::LogWarning>("LogWarning")
        .StaticFunction<&Util::LogError>("LogError")
        .StaticFunction<&Util::ReadAssetTxtFile>("ReadAssetTxtFile")
        .StaticFunction<&Util::CheckRuntimeFile>("CheckRuntimeFile")
        .StaticFunction<&Util::CheckEnvironment>("CheckEnvironment")
        .StaticReadOnly<&Util::DataPath>("DataPath")
        .StaticReadOnly<&Util::NetAvailable>("NetAvailable")
        .StaticReadOnly<&Util::IsWifi>("IsWifi")
        .StaticVariable<&Util::luaPaths>("luaPaths");
    PushRaw(L, "Util", "CallMethod", UtilCallMethod);
    PushRaw(L, "Util", "Random", UtilRandom);

    lua::LuaClass<LBC>(L, "LBC")
        .Base<engine::Behaviour>()
        .Method<&LBC::AddClick>("AddClick")
        .Field<&LBC::ProxyLua>("ProxyLua")
        .Field<&LBC::LuaName>("LuaName")
        .Field<&LBC::Property>("Property")
        .Field<&LBC::GameProperty>("GameProperty");

    lua::LuaClass<ThreadFuncObject>(L, "ThreadFuncObject")
        .Base<engine::Behaviour>()
        .Property<&ThreadFuncObject::ConfTimeout, &ThreadFuncObject::SetConfTimeout>("confTimeout")
        .Property<&ThreadFuncObject::Callback, &ThreadFuncObject::SetCallback>("callback")
        .Property<&ThreadFuncObject::TimeoutCallback, &ThreadFuncObject::SetTimeoutCallback>(
            "timeoutCallback");

    lua::LuaClass<SoundManager>(L, "SoundManager")
        .Base<Manager>()
        .Method<&SoundManager::LoadAudioClip>("LoadAudioClip")
        .Method<&SoundManager::CanPlayBackSound>("CanPlayBackSound")
        .Method<&SoundManager::PlayBacksound>("PlayBacksound")
        .Method<&SoundManager::CanPlaySoundEffect>("CanPlaySoundEffect")
        .Method<&SoundManager::Play>("Play");

    // "delete" is a keyword in C++, not in Lua.
    lua::LuaClass<TimerInfo>(L, "TimerInfo")
        .Constructor<std::string, std::shared_ptr<engine::Object>>()
        .Field<&TimerInfo::tick>("tick")
        .Field<&TimerInfo::stop>("stop")
        .Field<&TimerInfo::delete_>("delete")
        .Field<&TimerInfo::target>("target")
        .Field<&TimerInfo::className>("className");
    lua::LuaClass<PoolInfo>(L, "PoolInfo")
        .Constructor<>()
        .Field<&PoolInfo::poolName>("poolName")
        .Field<&PoolInfo::prefab>("prefab")
        .Field<&PoolInfo::poolSize>("poolSize")
        .Field<&PoolInfo::fixedSize>("fixedSize");
    lua::LuaClass<Protocal>(L, "Protocal")
        .StaticConstant<&Protocal::Connect>("Connect")
        .StaticConstant<&Protocal::Exception>("Exception")
        .StaticConstant<&Protocal::Disconnect>("Disconnect")
        .StaticConstant<&Protocal::Message>("Message");

    lua::LuaClass<AppConst>(L, "AppConst")
        .StaticVariable<&AppConst::DebugMode>("DebugMode")
        .StaticVariable<&AppConst::BundleUpdate>("BundleUpdate")
        .StaticVariable<&AppConst::LuaBundleMode>("LuaBundleMode")
        .StaticVariable<&AppConst::ProductName>("ProductName")
        .StaticVariable<&AppConst::LuaEncryptAssetBundle>("LuaEncryptAssetBundle")
        .StaticVariable<&AppConst::EncryptAssetBundle>("EncryptAssetBundle")
        .StaticVariable<&AppConst::EditorUseAndroidAssetBundle>("EditorUseAndroidAssetBundle")
        .StaticVariable<&AppConst::IsRunCDN>("IsRunCDN")
        .StaticVariable<&AppConst::UserId>("UserId")
        .StaticVariable<&AppConst::SocketPort>("SocketPort")
        .StaticVariable<&AppConst::SocketAddress>("SocketAddress")
        .StaticConstant<&AppConst::ExampleMode>("ExampleMode")
        .StaticConstant<&AppConst::UpdateMode>("UpdateMode")
        .StaticConstant<&AppConst::LuaByteMode>("LuaByteMode")
        .StaticConstant<&AppConst::TimerInterval>("TimerInterval")
        .StaticConstant<&AppConst::GameFrameRate>("GameFrameRate")
        .StaticConstant<&AppConst::AppName>("AppName")
        .StaticConstant<&AppConst::LuaTempDir>("LuaTempDir")
        .StaticConstant<&AppConst::AppPrefix>("AppPrefix")
        .StaticConstant<&AppConst::ExtName>("ExtName")
        .StaticConstant<&AppConst::AssetDir>("AssetDir")
        .StaticVariable<&AppConst::WebUrl>("WebUrl")
        .StaticReadOnly<&AppConst::FrameworkRoot>("FrameworkRoot");

    lua::LuaClass<AppOneKeySupport>(L, "AppOneKeySupport")
        .StaticVariable<&AppOneKeySupport::DebugMode>("DebugMode")
        .StaticVariable<&AppOneKeySupport::LuaBundleMode>("LuaBundleMode")
        .StaticVariable<&AppOneKeySupport::EncryptAssetBundle>("EncryptAssetBundle")
        .StaticVariable<&AppOneKeySupport::LuaEncryAssetBundle>("LuaEncryAssetBundle")
        .StaticVariable<&AppOneKeySupport::EditorUseAndroidAssetBundle>(
            "EditorUseAndroidAssetBundle")
        .StaticVariable<&AppOneKeySupport::IsPopupEmbedLoggerEB>("IsPopupEmbedLoggerEB")
        .StaticVariable<&AppOneKeySupport::BuglyKernoInit>("BuglyKernoInit")
        .StaticVariable<&AppOneKeySupport::BuglyAppId>("BuglyAppId")
        .StaticVariable<&AppOneKeySupport::AppPackType>("AppPackType")
        .StaticVariable<&AppOneKeySupport::BundleUpdate>("BundleUpdate")
        .StaticVariable<&AppOneKeySupport::productName>("productName")
        .StaticVariable<&AppOneKeySupport::CurServerType>("CurServerType");
}
