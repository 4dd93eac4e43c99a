#include "engine/web/AssetBundleWebRequest.h"

#include <algorithm>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/web/AssetBundleCache.h"

namespace engine {

// The running operations and the frame hook that advances them.
class AssetBundleWebRequests {
public:
    static AssetBundleWebRequests& Get() {
        static AssetBundleWebRequests* operations = new AssetBundleWebRequests();
        return *operations;
    }

    void Add(std::shared_ptr<AssetBundleWebRequest> operation) {
        m_running.push_back(std::move(operation));
    }
    int Count() const { return static_cast<int>(m_running.size()); }

private:
    AssetBundleWebRequests() {
        (void)WebRequest::RunningCount();  // the transfers' hook first: results the same frame
        Engine::AddFrameHook([this] { Pump(); });
        Engine::AddResetHook([this] {
            auto running = std::move(m_running);
            m_running.clear();
            for (const auto& operation : running) {
                operation->Abort();
            }
        });
    }

    void Pump() {
        if (m_running.empty()) {
            return;
        }
        auto running = std::move(m_running);
        m_running.clear();
        for (auto& operation : running) {
            if (!operation->m_done && !operation->Poll()) {
                m_running.push_back(std::move(operation));
            }
        }
    }

    std::vector<std::shared_ptr<AssetBundleWebRequest>> m_running;
};

AssetBundleWebRequest::AssetBundleWebRequest(Passkey, std::string url, std::string hash,
                                             std::uint32_t version, bool cached)
    : m_url(std::move(url)), m_hash(std::move(hash)), m_version(version), m_cached(cached) {}

std::shared_ptr<AssetBundleWebRequest> AssetBundleWebRequest::Get(std::string url) {
    return Get(std::move(url), std::string(), 0);
}

std::shared_ptr<AssetBundleWebRequest> AssetBundleWebRequest::Get(std::string url, std::string hash,
                                                                  std::uint32_t version) {
    if (url.empty()) {
        throw ArgumentError("An asset bundle request needs an address (url is empty)");
    }
    const bool cached = AssetBundleCache::IsCacheableHash(hash);
    auto operation = std::make_shared<AssetBundleWebRequest>(Passkey{}, std::move(url),
                                                             std::move(hash), version, cached);
    if (cached) {
        if (auto path = AssetBundleCache::Find(operation->m_url, operation->m_hash, version)) {
            operation->m_cachePath = std::move(*path);
        }
    }
    if (operation->m_cachePath.empty()) {
        operation->StartFetch();
    }
    if (!operation->m_done) {
        AssetBundleWebRequests::Get().Add(operation);
    }
    return operation;
}

void AssetBundleWebRequest::StartFetch() {
    m_request = WebRequest::Get(m_url);
    try {
        m_request->Send();
    } catch (const engine::Error&) {
        // The request is done as a network error; the next step reports it.
    }
}

float AssetBundleWebRequest::Progress() const {
    if (m_done) {
        return 1.0f;
    }
    return m_request ? m_request->DownloadProgress() : 0.0f;
}

bool AssetBundleWebRequest::Poll() {
    if (!m_cachePath.empty()) {
        const std::string path = std::exchange(m_cachePath, std::string());
        if (auto bundle = AssetBundle::LoadFromFile(path)) {
            m_fromCache = true;
            Finish(std::move(bundle), std::string());
            return true;
        }
        // A damaged entry (or a name clash, which the fetch meets again): fetch afresh.
        AssetBundleCache::Remove(m_url, m_hash, m_version);
        StartFetch();
    }
    if (!m_request || !m_request->IsDone()) {
        return false;
    }
    m_responseCode = m_request->ResponseCode();
    if (!m_request->IsSuccess()) {
        m_networkError = m_request->IsNetworkError();
        m_httpError = m_request->IsHttpError();
        const std::string error = m_request->Error();
        m_request->Release();
        Finish(nullptr, error);
        return true;
    }
    std::vector<std::uint8_t> bytes = m_request->TakeReceivedData();
    m_request->Release();
    // Stored before it is handed over (the bundle keeps its bytes), removed again when the
    // bytes are no bundle.
    bool stored = false;
    if (m_cached) {
        try {
            AssetBundleCache::Store(m_url, m_hash, m_version, bytes);
            stored = true;
        } catch (const engine::Error& e) {
            Log::WarningFormat("The asset bundle {0} is not cached: {1}", m_url, e.what());
        }
    }
    std::shared_ptr<AssetBundle> bundle = AssetBundle::LoadFromMemory(std::move(bytes));
    if (!bundle) {
        if (stored) {
            AssetBundleCache::Remove(m_url, m_hash, m_version);
        }
        Finish(nullptr, m_url + " is not an asset bundle, or a bundle of its name is loaded");
        return true;
    }
    Finish(std::move(bundle), std::string());
    return true;
}

void AssetBundleWebRequest::Finish(std::shared_ptr<AssetBundle> bundle, std::string error) {
    m_bundle = std::move(bundle);
    m_error = std::move(error);
    m_done = true;
}

void AssetBundleWebRequest::Abort() {
    if (m_done) {
        return;
    }
    m_cachePath.clear();
    if (m_request) {
        m_request->Release();
    }
    m_networkError = true;
    Finish(nullptr, "Request aborted");
}

int AssetBundleWebRequest::RunningCount() {
    return AssetBundleWebRequests::Get().Count();
}

}  // namespace engine
