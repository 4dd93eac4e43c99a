#include "update/UG_AppDownloadManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "config/UG_LuaData.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "events/UG_EventManager.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "script/UG_ComponentPool.h"
#include "update/AppConfigText.h"
#include "update/Downloader.h"
#include "update/UG_Tools.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr std::int32_t CHANNEL = 1;
constexpr std::uint64_t MAX_DESCRIPTION_BYTES = 1 << 20;
constexpr std::size_t JOIN_STEP = 8 << 20;

const UG_GameConfig& Names() {
    return UG_GameConfig::Instance();
}

void NotifyDone(bool success, const std::string& url) {
    UG_LuaData data;
    data.isSuccess = success;
    data.url = url;
    UG_ToLuaDelegateEvents::Invoke("DownAppSuccess", data.ToJson());
}

void IgnoreRequest(const std::string&) {}

}  // namespace

UG_AppDownloadManager::UG_AppDownloadManager() {
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.AddListener(this, &UG_AppDownloadManager::OnDownloadProgressEvent, CHANNEL);
    bus.AddListener(this, &UG_AppDownloadManager::OnDownloadStatuesEvent, CHANNEL);
    UG_ToLuaDelegateEvents::AddEvent("ContinueDownApp", VoidDelegate::FromFunction(&IgnoreRequest));
    m_frameHook = engine::Engine::AddFrameHook([this] { OnFrame(); });
}

UG_AppDownloadManager::~UG_AppDownloadManager() {
    engine::Engine::RemoveFrameHook(m_frameHook);
    UG_ToLuaDelegateEvents::RemoveEvent("ContinueDownApp",
                                        VoidDelegate::FromFunction(&IgnoreRequest));
    if (UG_EventManager::HasInstance()) {
        UG_EventManager& bus = UG_EventManager::Instance();
        bus.RemoveListener(this, &UG_AppDownloadManager::OnDownloadProgressEvent, CHANNEL);
        bus.RemoveListener(this, &UG_AppDownloadManager::OnDownloadStatuesEvent, CHANNEL);
    }
    DropJobs();
    Drop(m_appconfig);
    Drop(m_appDownloader);
}

std::shared_ptr<VexelCore::Downloader> UG_AppDownloadManager::StartDownloader(
    const std::string& url, const std::string& savePath, const std::string& mode) {
    std::shared_ptr<engine::GameObject> object = engine::GameObject::Create("DownLoader");
    engine::Object::DontDestroyOnLoad(object.get());
    std::shared_ptr<VexelCore::Downloader> downloader =
        object->AddComponent<VexelCore::Downloader>();
    downloader->url = url;
    downloader->savePath = savePath;
    downloader->mode = mode;
    return downloader;
}

void UG_AppDownloadManager::Drop(std::shared_ptr<VexelCore::Downloader>& downloader) {
    if (!downloader) {
        return;
    }
    if (engine::GameObject* object = downloader->GetGameObject();
        object != nullptr && object->IsAlive() && !object->IsDestroyPending()) {
        engine::Object::Destroy(object);
    }
    downloader.reset();
}

void UG_AppDownloadManager::DropJobs() {
    // A job still running is left to end on its own; its record is its own.
    m_check = {};
    m_join = {};
}

void UG_AppDownloadManager::Init(const std::string& url, const std::string& savePath) {
    std::string address = url;
    std::replace(address.begin(), address.end(), '\\', '/');
    const std::size_t slash = address.rfind('/');
    if (address.empty() || savePath.empty() || slash == std::string::npos) {
        throw engine::ArgumentError("UG_AppDownloadManager.Init: the installer address \"" + url +
                                    "\" or its save path \"" + savePath + "\" cannot be used");
    }
    const UG_GameConfig& n = Names();
    m_url = url;
    m_isCombine = false;
    m_savePath = savePath;
    m_topUrl = address.substr(0, slash);
    m_configUrl = m_topUrl + "/" + n.AppConfigName;
    m_configSavePath = n.PersistentPath + n.AppConfigName;
    m_fetches.clear();
    m_pieceUrl.clear();
    DropJobs();
    Drop(m_appconfig);
    m_appconfig = StartDownloader(m_configUrl, m_configSavePath, "thread");
    Drop(m_appDownloader);
}

void UG_AppDownloadManager::Clear() {
    Drop(m_appconfig);
    Drop(m_appDownloader);
    DropJobs();
    if (!m_configSavePath.empty()) {
        UG_Tools::DeleteFile(m_configSavePath);
    }
    for (const std::shared_ptr<UG_AppData>& piece : m_downloadApps) {
        if (!piece->savePath.empty()) {
            UG_Tools::DeleteFile(piece->savePath);
        }
    }
    ReleasePieces();
    m_configUrl.clear();
    m_configSavePath.clear();
    m_topUrl.clear();
    m_maxSize = 0;
    m_currSize = 0;
    m_savePath.clear();
    m_url.clear();
    m_isCombine = false;
    m_fetches.clear();
    m_pieceUrl.clear();
}

void UG_AppDownloadManager::ReleasePieces() {
    std::vector<std::shared_ptr<UG_AppData>> pieces;
    pieces.swap(m_downloadApps);
    for (std::shared_ptr<UG_AppData>& piece : pieces) {
        UG_ComponentPool::Release(std::move(piece));
    }
}

void UG_AppDownloadManager::CreateDownload(const std::string& url, const std::string& savePath,
                                           const std::string& mode) {
    Drop(m_appDownloader);
    m_appDownloader = StartDownloader(url, savePath, mode);
    m_pieceUrl = url;
    ++m_fetches[url];
}

// --- Events ---

void UG_AppDownloadManager::OnDownloadStatuesEvent(const UG_DownloadStatuesEvent& e) {
    Config(e);
    ZipConfig(e);
}

void UG_AppDownloadManager::OnDownloadProgressEvent(const UG_DownloadProgressEvent& e) {
    const std::string url(e.Url());
    const bool description = m_appconfig && url == m_configUrl;
    const bool piece = m_appDownloader && url == m_pieceUrl;
    if (!description && !piece) {
        return;  // another producer's download on this channel
    }
    for (const std::shared_ptr<UG_AppData>& item : m_downloadApps) {
        if (item->downloadUrl == url) {
            SetProgress(*item, e.Progress());
            return;
        }
    }
}

void UG_AppDownloadManager::SetProgress(UG_AppData& piece, float percent) {
    piece.progress = percent;
    m_currSize = 0;
    for (const std::shared_ptr<UG_AppData>& item : m_downloadApps) {
        m_currSize += item->size * static_cast<std::int64_t>(item->progress);
    }
    if (piece.downloadUrl == m_configUrl) {
        return;
    }
    UG_LuaData data;
    data.progress = m_maxSize > 0 ? static_cast<std::int32_t>(m_currSize / m_maxSize) : 0;
    data.url = m_url;
    UG_ToLuaDelegateEvents::Invoke("DownloadProgress", data.ToJson());
}

// --- B. The description ---

void UG_AppDownloadManager::Config(const UG_DownloadStatuesEvent& e) {
    if (!m_appconfig || e.url != m_configUrl) {
        return;
    }
    if (!e.isOk) {
        Fail("AppConfig.txt cannot be downloaded from " + m_configUrl + ": " +
             m_appconfig->GetErrorMessage());
        return;
    }
    ReleasePieces();
    Drop(m_appconfig);
    const UG_GameConfig& n = Names();
    std::vector<update::AppPiece> pieces;
    try {
        pieces = update::AppConfigText::Parse(
            engine::ReadWholeFile(m_configSavePath, MAX_DESCRIPTION_BYTES), m_configUrl,
            n.AppConfigName);
    } catch (const engine::Error& error) {
        Fail(error.what());
        return;
    }
    if (pieces.empty()) {
        Fail(m_configUrl + " lists no piece of the installer");
        return;
    }
    const std::string installerName = fs::path(m_savePath).filename().string();
    m_maxSize = 0;
    for (const update::AppPiece& item : pieces) {
        if (item.name == installerName) {
            Fail(m_configUrl + ": a piece may not be named as the installer (" + item.name + ")");
            return;
        }
    }
    for (const update::AppPiece& item : pieces) {
        std::shared_ptr<UG_AppData> piece = UG_ComponentPool::Acquire<UG_AppData>();
        piece->downloadUrl = m_topUrl + "/" + item.name;
        piece->savePath = n.PersistentPath + item.name;
        piece->md5 = item.md5;
        piece->size = item.size;
        piece->isDown = false;
        piece->progress = 0.0f;
        m_maxSize += item.size;
        m_downloadApps.push_back(std::move(piece));
    }
    Update();
}

// --- C. A piece ends ---

void UG_AppDownloadManager::ZipConfig(const UG_DownloadStatuesEvent& e) {
    if (!m_appDownloader || e.url == m_configUrl || e.url != m_pieceUrl) {
        return;
    }
    if (!e.isOk) {
        Fail("the piece " + e.url + " cannot be downloaded: " + m_appDownloader->GetErrorMessage());
        return;
    }
    Drop(m_appDownloader);
    m_pieceUrl.clear();
    for (std::size_t i = m_downloadApps.size(); i-- > 0;) {
        UG_AppData& piece = *m_downloadApps[i];
        if (!piece.isDown && piece.downloadUrl == e.url) {
            StartCheck(i, CheckKind::Downloaded);
            return;
        }
    }
}

// --- D. The next piece ---

void UG_AppDownloadManager::Update() {
    for (std::size_t i = m_downloadApps.size(); i-- > 0;) {
        UG_AppData& piece = *m_downloadApps[i];
        if (piece.isDown) {
            continue;
        }
        std::error_code error;
        if (fs::exists(piece.savePath, error)) {
            StartCheck(i, CheckKind::OnDisk);
            return;
        }
        CreateDownload(piece.downloadUrl, piece.savePath, "thread");
        return;
    }
    ZipCombine();
}

void UG_AppDownloadManager::StartCheck(std::size_t piece, CheckKind kind) {
    m_checkPiece = piece;
    m_checkKind = kind;
    Md5Job job;
    job.path = m_downloadApps[piece]->savePath;
    m_check = engine::BackgroundJobOf<Md5Job>::Start(
        "checking " + job.path, std::move(job), [](Md5Job& record, const auto&) {
            try {
                record.md5 = UG_Tools::GetMD5Hash(record.path);
            } catch (const engine::Error& error) {
                record.error = error.what();
            }
        });
}

void UG_AppDownloadManager::OnFrame() {
    if (m_check.Valid() && m_check.IsDone()) {
        OnChecked();
    }
    if (m_join.Valid() && m_join.IsDone()) {
        OnJoined();
    }
}

void UG_AppDownloadManager::OnChecked() {
    const engine::BackgroundJobOf<Md5Job> job = std::move(m_check);
    m_check = {};
    if (m_checkPiece >= m_downloadApps.size()) {
        return;
    }
    UG_AppData& piece = *m_downloadApps[m_checkPiece];
    const Md5Job& result = job.Result();
    if (result.error.empty() && result.md5 == piece.md5) {
        piece.isDown = true;
        SetProgress(piece, 100.0f);
        Update();
        return;
    }
    if (m_checkKind == CheckKind::Downloaded) {
        const int fetches = m_fetches[piece.downloadUrl];
        Log::WarningFormat("the piece {0} arrived with the MD5 {1}, {2} expected", piece.savePath,
                           result.error.empty() ? result.md5 : result.error, piece.md5);
        if (fetches > MAX_PIECE_RETRIES) {
            Fail("the piece " + piece.downloadUrl + " does not match its MD5 after " +
                 std::to_string(fetches) + " downloads");
            return;
        }
    }
    CreateDownload(piece.downloadUrl, piece.savePath, "thread");
}

// --- E. The join ---

void UG_AppDownloadManager::ZipCombine() {
    if (m_downloadApps.empty() || m_isCombine) {
        return;
    }
    m_isCombine = true;
    Drop(m_appDownloader);
    JoinJob job;
    for (const std::shared_ptr<UG_AppData>& piece : m_downloadApps) {
        job.pieces.push_back(piece->savePath);
    }
    job.target = m_savePath;
    m_join = engine::BackgroundJobOf<JoinJob>::Start(
        "joining " + m_savePath, std::move(job), [](JoinJob& record, const auto& control) {
            const std::string partial = record.target + ".joining";
            try {
                std::error_code error;
                fs::create_directories(fs::path(record.target).parent_path(), error);
                engine::UniqueFd out =
                    engine::OpenFile(partial, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                for (const std::string& piece : record.pieces) {
                    if (control.StopRequested()) {
                        throw engine::IOError("the join of " + record.target + " was stopped");
                    }
                    engine::UniqueFd in = engine::OpenRegularFile(piece, O_RDONLY);
                    const auto size =
                        static_cast<std::int64_t>(engine::RegularFileSize(in.Get(), piece));
                    engine::CopyFileRange(in.Get(), 0, size, out.Get(), JOIN_STEP, piece, partial,
                                          [](std::int64_t) {});
                }
                engine::SyncFile(out.Get(), partial);
                out.CloseChecked(partial);
                if (std::rename(partial.c_str(), record.target.c_str()) != 0) {
                    throw engine::PosixError("cannot rename " + partial + " to " + record.target,
                                             errno);
                }
            } catch (const engine::Error& error) {
                record.error = error.what();
                std::remove(partial.c_str());
            }
        });
}

void UG_AppDownloadManager::OnJoined() {
    const engine::BackgroundJobOf<JoinJob> job = std::move(m_join);
    m_join = {};
    const JoinJob& result = job.Result();
    if (!result.error.empty()) {
        Fail(result.error);
        return;
    }
    try {
        UG_Config::SetAppSize(m_maxSize);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("AppSize cannot be stored: {0}", error.what());
    }
    NotifyDone(true, m_savePath);
}

// --- F. Failure ---

void UG_AppDownloadManager::Fail(const std::string& reason) {
    Log::Error("the installer download failed: " + reason);
    Drop(m_appconfig);
    Drop(m_appDownloader);
    DropJobs();
    m_pieceUrl.clear();
    m_isCombine = false;
    NotifyDone(false, m_savePath);
}
