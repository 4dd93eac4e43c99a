#include "update/lua/UpdateBinding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/web/WebRequest.h"
#include "lua/LuaClass.h"
#include "update/Downloader.h"
#include "update/UG_AppData.h"
#include "update/UG_AppDownloadInfo.h"
#include "update/UG_AppDownloadManager.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_FileData.h"
#include "update/UG_Tools.h"
#include "update/UG_UpdateData.h"
#include "update/UG_UpdateManager.h"

namespace {

using Manager = UG_DownLoadManager;
using TextList = std::optional<std::vector<std::string>>;

// The setter of a read-only static property (an assignment would otherwise hide it).
void RefuseWrite(const lua::Any&) {
    throw engine::InvalidOperationError("the property is read-only");
}

// --- UG_DownLoadManager ---

// What a requester may read of a finished request, copied: the manager releases the
// request as soon as its callbacks return. Nil when the request could not be started.
lua::Any RequestCopy(const engine::WebRequest* request) {
    if (request == nullptr) {
        return lua::Any();
    }
    const std::vector<std::uint8_t>& body = request->ReceivedData();
    return lua::Any(lua::Any::Table{
        {lua::Any("url"), lua::Any(request->FinalUrl())},
        {lua::Any("responseCode"), lua::Any(static_cast<double>(request->ResponseCode()))},
        {lua::Any("error"), lua::Any(request->Error())},
        {lua::Any("isNetworkError"), lua::Any(request->IsNetworkError())},
        {lua::Any("isHttpError"), lua::Any(request->IsHttpError())},
        {lua::Any("data"), lua::Any(std::string(body.begin(), body.end()))},
    });
}

// callback(request, isDone) is called once when the task ends (an error it raises is
// logged by the manager). Without a callback the request still runs.
void RequestUWRFile(Manager& manager, const std::string& url,
                    std::shared_ptr<lua::LuaFunction> callback,
                    const std::optional<std::string>& savePath) {
    Manager::DownloadCompleteCallback complete;
    if (callback) {
        complete = [callback = std::move(callback)](engine::WebRequest* request, bool isDone) {
            callback->Call({RequestCopy(request), lua::Any(isDone)});
        };
    }
    manager.RequestUWRFile(url, std::move(complete), savePath.value_or(std::string()));
}

void RegisterManager(lua_State* L) {
    lua::LuaClass<Manager>(L, "UG_DownLoadManager")
        .StaticProperty<&Manager::Instance, &RefuseWrite>("Instance")
        .Method<&RequestUWRFile>("RequestUWRFile")
        .Method<&Manager::Update>("Update")
        .Method<&Manager::IsBackGround>("IsBackGround")
        .Method<&Manager::ClearAllDoanload>("ClearAllDoanload")
        .Method<&Manager::GetDownLoadProgress>("GetDownLoadProgress")
        .Method<&Manager::RemoveDownLoadTask>("RemoveDownLoadTask")
        .Method<&Manager::StopDownLoadTask>("StopDownLoadTask")
        .Method<&Manager::TaskCount>("TaskCount")
        .Field<&Manager::DownloadMax>("DownloadMax")
        .ReadOnlyField<&Manager::currCount>("currCount");
}

// --- UG_UpdateManager ---

void CheckUpdate(UG_UpdateManager& manager, const std::optional<std::string>& json,
                 const std::optional<std::string>& key, std::optional<bool> isBackGround) {
    manager.CheckUpdate(json.value_or(std::string()), key.value_or(std::string()),
                        isBackGround.value_or(false));
}

void OnLimit(UG_UpdateManager& manager, const std::optional<std::string>& msg) {
    manager.OnLimit(msg.value_or(std::string()));
}

void OnContinueDownload(UG_UpdateManager& manager, const std::string& msg) {
    manager.OnContinueDownloadEvent(msg);
}

// The phase as its name, for scripts that show where a check is.
std::string PhaseName(const UG_UpdateManager& manager) {
    switch (manager.CurrentPhase()) {
        case UG_UpdateManager::Phase::Idle:
            return "Idle";
        case UG_UpdateManager::Phase::FindingServer:
            return "FindingServer";
        case UG_UpdateManager::Phase::Walking:
            return "Walking";
        case UG_UpdateManager::Phase::WaitingForConsent:
            return "WaitingForConsent";
        case UG_UpdateManager::Phase::Downloading:
            return "Downloading";
        case UG_UpdateManager::Phase::RoundDone:
            return "RoundDone";
        case UG_UpdateManager::Phase::Extracting:
            return "Extracting";
    }
    return "Idle";
}

void RegisterUpdateManager(lua_State* L) {
    using M = UG_UpdateManager;
    lua::LuaClass<M>(L, "UG_UpdateManager")
        .StaticProperty<&M::Instance, &RefuseWrite>("Instance")
        .Method<&CheckUpdate>("CheckUpdate")
        .Method<&M::Compress>("Compress")
        .Method<&M::IsAllNew>("IsAllNew")
        .Method<&M::SetLocalUpdateDic>("SetLocalUpdateDic")
        .Method<&OnLimit>("OnLimit")
        .Method<&OnContinueDownload>("OnContinueDownloadEvent")
        .ReadOnly<&PhaseName>("phase")
        .ReadOnlyField<&M::m_isOK>("m_isOK")
        .ReadOnlyField<&M::m_url>("m_url")
        .ReadOnlyField<&M::m_currSize>("m_currSize")
        .ReadOnlyField<&M::m_maxSize>("m_maxSize")
        .ReadOnlyField<&M::m_currCount>("m_currCount")
        .ReadOnlyField<&M::m_maxCount>("m_maxCount")
        .ReadOnlyField<&M::m_pkgVersion>("m_pkgVersion")
        .ReadOnlyField<&M::m_resVersion>("m_resVersion")
        .ReadOnlyField<&M::m_connectCount>("m_connectCount")
        .ReadOnlyField<&M::m_key>("m_key")
        .ReadOnlyField<&M::m_isSpecial>("m_isSpecial")
        .ReadOnlyField<&M::m_addPath>("m_addPath");
}

// --- Downloader and the installer download ---

// A downloader on a new scene object `name` (default "Downloader"); it starts on the next
// frame with the fields set by then.
VexelCore::Downloader* NewDownloader(const std::optional<std::string>& name) {
    std::shared_ptr<engine::GameObject> object =
        engine::GameObject::Create(name.value_or("Downloader"));
    return object->AddComponent<VexelCore::Downloader>().get();
}

void RegisterDownloads(lua_State* L) {
    using D = VexelCore::Downloader;
    lua::LuaClass<D>(L, "Downloader")
        .Base<engine::Behaviour>()
        .StaticFunction<&NewDownloader>("New")
        .Field<&D::url>("url")
        .Field<&D::savePath>("savePath")
        .Field<&D::userData>("userData")
        .Field<&D::mode>("mode")
        .Method<&D::StartThreadDownload>("StartThreadDownload")
        .Method<&D::StartWWWDownload>("StartWWWDownload")
        .Method<&D::StopThreadDownload>("StopThreadDownload")
        .Method<&D::StopWWWDownload>("StopWWWDownload")
        .Method<&D::GetProgressPercentage>("GetProgressPercentage")
        .Method<&D::GetProgressCount>("GetProgressCount")
        .Method<&D::GetProgressTotal>("GetProgressTotal")
        .Method<&D::GetErrorMessage>("GetErrorMessage")
        .Method<&D::GetWWWText>("GetWWWText")
        .Method<&D::IsDownloading>("IsDownloading")
        .Method<&D::IsFinish>("IsFinish")
        .Method<&D::IsError>("IsError")
        .ReadOnly<&D::Stat>("stat")
        .StaticFunction<&D::LocalLog>("LocalLog");

    using A = UG_AppDownloadManager;
    lua::LuaClass<A>(L, "UG_AppDownloadManager")
        .StaticProperty<&A::Instance, &RefuseWrite>("Instance")
        .Method<&A::Init>("Init")
        .Method<&A::Clear>("Clear")
        .Method<&A::CreateDownload>("CreateDownload")
        .ReadOnlyField<&A::m_configUrl>("m_configUrl")
        .ReadOnlyField<&A::m_configSavePath>("m_configSavePath")
        .ReadOnlyField<&A::m_topUrl>("m_topUrl")
        .ReadOnlyField<&A::m_maxSize>("m_maxSize")
        .ReadOnlyField<&A::m_currSize>("m_currSize")
        .ReadOnlyField<&A::m_savePath>("m_savePath")
        .ReadOnlyField<&A::m_url>("m_url")
        .ReadOnlyField<&A::m_isCombine>("m_isCombine");
}

// --- Records ---

void RegisterRecords(lua_State* L) {
    lua::LuaClass<UG_FileData>(L, "UG_FileData")
        .Constructor<>()
        .Field<&UG_FileData::hash>("hash")
        .Field<&UG_FileData::length>("length")
        .Field<&UG_FileData::moduleIds>("moduleIds")
        .Method<&UG_FileData::Clear>("Clear")
        .Method<&UG_FileData::IsInModuleIDs>("IsInModuleIDs");

    lua::LuaClass<UG_UpdateData>(L, "UG_UpdateData")
        .Constructor<>()
        .Field<&UG_UpdateData::size>("size")
        .Field<&UG_UpdateData::progress>("progress")
        .Field<&UG_UpdateData::saveUrl>("saveUrl")
        .Field<&UG_UpdateData::downloadUrl>("downloadUrl")
        .Field<&UG_UpdateData::versionPath>("versionPath")
        .Field<&UG_UpdateData::fileName>("fileName")
        .Field<&UG_UpdateData::index>("index")
        .Field<&UG_UpdateData::md5>("md5")
        .Field<&UG_UpdateData::indexs>("indexs")
        .Method<&UG_UpdateData::Clear>("Clear");

    lua::LuaClass<UG_AppData>(L, "UG_AppData")
        .Constructor<>()
        .Field<&UG_AppData::downloadUrl>("downloadUrl")
        .Field<&UG_AppData::savePath>("savePath")
        .Field<&UG_AppData::md5>("md5")
        .Field<&UG_AppData::size>("size")
        .Field<&UG_AppData::isDown>("isDown")
        .Field<&UG_AppData::progress>("progress")
        .Method<&UG_AppData::Clear>("Clear");

    lua::LuaClass<UG_AppDownloadInfo>(L, "UG_AppDownloadInfo")
        .Constructor<>()
        .Field<&UG_AppDownloadInfo::url>("url")
        .Field<&UG_AppDownloadInfo::size>("size")
        .Field<&UG_AppDownloadInfo::version>("version")
        .Field<&UG_AppDownloadInfo::md5>("md5")
        .Method<&UG_AppDownloadInfo::Clear>("Clear");
}

// --- UG_Tools ---

void RegisterTools(lua_State* L) {
    // GetMD5Hash takes a file name: a Lua string cannot tell a name from bytes, and the
    // callers hash files (Util.md5 hashes text).
    lua::LuaClass<UG_Tools>(L, "UG_Tools")
        .StaticFunction<static_cast<std::string (*)(const std::string&)>(&UG_Tools::GetMD5Hash)>(
            "GetMD5Hash")
        .StaticFunction<&UG_Tools::GetPlatformBuildPath>("GetPlatformBuildPath")
        .StaticFunction<&UG_Tools::CopyByteToFile>("CopyByteToFile")
        .StaticFunction<&UG_Tools::CopyFolder>("CopyFolder")
        .StaticFunction<&UG_Tools::DelectDir>("DelectDir")
        .StaticFunction<&UG_Tools::DeleteFile>("DeleteFile")
        .StaticFunction<&UG_Tools::ReadFile>("ReadFile")
        .StaticFunction<&UG_Tools::Readbytes>("Readbytes")
        .StaticFunction<static_cast<bool (*)(const TextList&, const TextList&)>(
            &UG_Tools::EqualList)>("EqualList");
}

}  // namespace

void RegisterUpdateBinding(lua_State* L) {
    lua::StackCheck check(L);
    RegisterTools(L);
    RegisterRecords(L);
    RegisterManager(L);
    RegisterUpdateManager(L);
    RegisterDownloads(L);
}
