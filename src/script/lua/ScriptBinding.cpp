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

// LuaManager
void InitStart(LuaManager& m) {
    m.InitStart();
}
void ReloadLuaBundles(LuaManager& m) {
    m.ReloadLuaBundles();
}
void DoFile(LuaManager& m, const std::string& f) {
    m.DoFile(f);
}
void DoString(LuaManager& m, const std::string& s) {
    m.DoString(s);
}
std::optional<std::vector<lua::Any>> CallFunction(LuaManager& m, const std::string& name,
                                                  std::optional<std::vector<lua::Any>> args) {
    return m.CallFunction(name, args.value_or(std::vector<lua::Any>{}));
}
void LuaGC(LuaManager& m) {
    m.LuaGC();
}
void Close(LuaManager& m) {
    m.Close();
}
bool IsClose(LuaManager& m) {
    return m.IsClose();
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

int UtilInt(const lua::Any& o) {
    return Util::Int(o);
}
double UtilLong(const lua::Any& o) {
    return static_cast<double>(Util::Long(o));
}
float UtilFloat(const lua::Any& o) {
    return Util::Float(o);
}
std::string UtilUid(const std::string& s) {
    return Util::Uid(s);
}
double UtilGetTime() {
    return static_cast<double>(Util::GetTime());
}
engine::GameObject* UtilChildGo(engine::GameObject* go, const std::string& s) {
    return Util::Child(go, s);
}
engine::GameObject* UtilChildTr(engine::Transform* go, const std::string& s) {
    return Util::Child(go, s);
}
engine::GameObject* UtilPeerGo(engine::GameObject* go, const std::string& s) {
    return Util::Peer(go, s);
}
engine::GameObject* UtilPeerTr(engine::Transform* go, const std::string& s) {
    return Util::Peer(go, s);
}
std::string UtilMd5(const std::string& s) {
    return Util::md5(s);
}
std::string UtilMd5File(const std::string& s) {
    return Util::md5file(s);
}
void UtilClearChild(engine::GameObject* go) {
    Util::ClearChild(go);
}
void UtilClearMemory() {
    Util::ClearMemory();
}
std::string UtilRelativePath() {
    return Util::GetRelativePath();
}
std::string UtilFileText(const std::string& p) {
    return Util::GetFileText(p);
}
std::string UtilContentPath() {
    return Util::AppContentPath();
}
void UtilLog(const std::string& s) {
    Util::Log(s);
}
void UtilLogWarning(const std::string& s) {
    Util::LogWarning(s);
}
void UtilLogError(const std::string& s) {
    Util::LogError(s);
}
std::vector<std::vector<std::string>> UtilReadAssetTxtFile(const std::string& p, int column) {
    return Util::ReadAssetTxtFile(p, column);
}
bool UtilCheckRuntimeFile() {
    return Util::CheckRuntimeFile();
}
bool UtilCheckEnvironment() {
    return Util::CheckEnvironment();
}
std::string UtilDataPath() {
    return Util::DataPath();
}
bool UtilNetAvailable() {
    return Util::NetAvailable();
}
bool UtilIsWifi() {
    return Util::IsWifi();
}
std::vector<std::string> UtilLuaPaths() {
    return Util::luaPaths;
}
void UtilSetLuaPaths(const std::vector<std::string>& p) {
    Util::luaPaths = p;
}

// LBC
void AddClick(LBC& lbc, engine::GameObject* go, const std::string& funcName) {
    lbc.AddClick(go, funcName);
}

// ThreadFuncObject
float ConfTimeout(ThreadFuncObject& t) {
    return t.ConfTimeout();
}
void SetConfTimeout(ThreadFuncObject& t, float s) {
    t.SetConfTimeout(s);
}
std::shared_ptr<lua::LuaFunction> Callback(ThreadFuncObject& t) {
    return t.Callback();
}
void SetCallback(ThreadFuncObject& t, std::shared_ptr<lua::LuaFunction> f) {
    t.SetCallback(f);
}
std::shared_ptr<lua::LuaFunction> TimeoutCallback(ThreadFuncObject& t) {
    return t.TimeoutCallback();
}
void SetTimeoutCallback(ThreadFuncObject& t, std::shared_ptr<lua::LuaFunction> f) {
    t.SetTimeoutCallback(f);
}

// SoundManager
std::shared_ptr<engine::AudioClip> LoadAudioClip(SoundManager& s, const std::string& path) {
    return s.LoadAudioClip(path);
}
bool CanPlayBackSound(SoundManager& s) {
    return s.CanPlayBackSound();
}
void PlayBacksound(SoundManager& s, const std::string& name, bool canPlay) {
    s.PlayBacksound(name, canPlay);
}
bool CanPlaySoundEffect(SoundManager& s) {
    return s.CanPlaySoundEffect();
}
void Play(SoundManager& s, engine::AudioClip* clip, engine::Vector3 position) {
    s.Play(clip, position);
}

// TimerInfo: "delete" is a keyword in C++, not in Lua.
bool TimerDelete(TimerInfo& t) {
    return t.delete_;
}
void SetTimerDelete(TimerInfo& t, bool d) {
    t.delete_ = d;
}

void PushRaw(lua_State* L, const char* table, const char* name, lua_CFunction f) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

void RegisterScriptBinding(lua_State* L) {
    lua::LuaClass<Manager>(L, "Manager").Base<engine::Behaviour>();

    lua::LuaClass<LuaManager>(L, "LuaManager")
        .Base<Manager>()
        .Method<&InitStart>("InitStart")
        .Method<&ReloadLuaBundles>("ReloadLuaBundles")
        .Method<&DoFile>("DoFile")
        .Method<&DoString>("DoString")
        .Method<&CallFunction>("CallFunction")
        .Method<&LuaGC>("LuaGC")
        .Method<&Close>("Close")
        .Method<&IsClose>("IsClose");

    lua::LuaClass<Util>(L, "Util")
        .StaticFunction<&UtilInt>("Int")
        .StaticFunction<&UtilLong>("Long")
        .StaticFunction<&UtilFloat>("Float")
        .StaticFunction<&UtilUid>("Uid")
        .StaticFunction<&UtilGetTime>("GetTime")
        .StaticOverloads<&UtilChildGo, &UtilChildTr>("Child")
        .StaticOverloads<&UtilPeerGo, &UtilPeerTr>("Peer")
        .StaticFunction<&UtilMd5>("md5")
        .StaticFunction<&UtilMd5File>("md5file")
        .StaticFunction<&UtilClearChild>("ClearChild")
        .StaticFunction<&UtilClearMemory>("ClearMemory")
        .StaticFunction<&UtilRelativePath>("GetRelativePath")
        .StaticFunction<&UtilFileText>("GetFileText")
        .StaticFunction<&UtilContentPath>("AppContentPath")
        .StaticFunction<&UtilLog>("Log")
        .StaticFunction<&UtilLogWarning>("LogWarning")
        .StaticFunction<&UtilLogError>("LogError")
        .StaticFunction<&UtilReadAssetTxtFile>("ReadAssetTxtFile")
        .StaticFunction<&UtilCheckRuntimeFile>("CheckRuntimeFile")
        .StaticFunction<&UtilCheckEnvironment>("CheckEnvironment")
        .StaticReadOnly<&UtilDataPath>("DataPath")
        .StaticReadOnly<&UtilNetAvailable>("NetAvailable")
        .StaticReadOnly<&UtilIsWifi>("IsWifi")
        .StaticProperty<&UtilLuaPaths, &UtilSetLuaPaths>("luaPaths");
    PushRaw(L, "Util", "CallMethod", UtilCallMethod);
    PushRaw(L, "Util", "Random", UtilRandom);

    lua::LuaClass<LBC>(L, "LBC")
        .Base<engine::Behaviour>()
        .Method<&AddClick>("AddClick")
        .Field<&LBC::ProxyLua>("ProxyLua")
        .Field<&LBC::LuaName>("LuaName")
        .Field<&LBC::Property>("Property")
        .Field<&LBC::GameProperty>("GameProperty");

    lua::LuaClass<ThreadFuncObject>(L, "ThreadFuncObject")
        .Base<engine::Behaviour>()
        .Property<&ConfTimeout, &SetConfTimeout>("confTimeout")
        .Property<&Callback, &SetCallback>("callback")
        .Property<&TimeoutCallback, &SetTimeoutCallback>("timeoutCallback");

    lua::LuaClass<SoundManager>(L, "SoundManager")
        .Base<Manager>()
        .Method<&LoadAudioClip>("LoadAudioClip")
        .Method<&CanPlayBackSound>("CanPlayBackSound")
        .Method<&PlayBacksound>("PlayBacksound")
        .Method<&CanPlaySoundEffect>("CanPlaySoundEffect")
        .Method<&Play>("Play");

    lua::LuaClass<TimerInfo>(L, "TimerInfo")
        .Constructor<std::string, std::shared_ptr<engine::Object>>()
        .Field<&TimerInfo::tick>("tick")
        .Field<&TimerInfo::stop>("stop")
        .Property<&TimerDelete, &SetTimerDelete>("delete")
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
