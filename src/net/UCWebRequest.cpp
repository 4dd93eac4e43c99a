#include "net/UCWebRequest.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/web/AssetBundleWebRequest.h"
#include "net/HttpText.h"

namespace {

constexpr const char* JSON_CONTENT_TYPE = "application/json;charset=utf-8";

std::vector<std::uint8_t> Utf8Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

std::shared_ptr<UCWebRequest> UCWebRequest::Instance() {
    if (!engine::Object::IsValid(instance)) {
        auto object = engine::GameObject::Create("WebRequest");
        instance = object->AddComponent<UCWebRequest>();
    }
    return instance;
}

void UCWebRequest::OnDestroy() {
    if (instance.get() == this) {
        instance.reset();
    }
    engine::Log::Info("WebRequest OnDestroy");
    auto requests = std::move(m_requests);
    m_requests.clear();
    for (const auto& request : requests) {
        request->Release();
    }
}

int UCWebRequest::Running() const {
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [](const auto& r) { return r->IsRunning(); }));
}

std::shared_ptr<engine::WebRequest> UCWebRequest::Send(
    const std::string& url, const std::function<std::shared_ptr<engine::WebRequest>()>& make) {
    std::shared_ptr<engine::WebRequest> request;
    try {
        request = make();
        request->Send();
    } catch (const engine::Error& e) {
        // Send leaves a refused request done as a network error; one that could not be
        // made at all becomes such a request.
        if (!request || !request->IsDone()) {
            return engine::WebRequest::Failed(url, e.what());
        }
        return request;
    }
    m_requests.push_back(request);
    return request;
}

void UCWebRequest::Forget(const std::shared_ptr<engine::WebRequest>& request) {
    std::erase(m_requests, request);
}

// --- routines ---

engine::Generator UCWebRequest::RequestRoutine(std::shared_ptr<engine::WebRequest> request,
                                               RequestCallback actionResult, bool logCode) {
    co_yield request;
    Forget(request);
    if (logCode) {
        engine::Log::Info(std::to_string(request->ResponseCode()));
    }
    if (actionResult) {
        actionResult(request);
    }
}

engine::Generator UCWebRequest::FileRoutine(std::shared_ptr<engine::WebRequest> request,
                                            std::shared_ptr<engine::WebFileDownload> download,
                                            RequestCallback actionResult) {
    while (!download->Pump()) {
        co_yield nullptr;  // drains what arrived every frame
    }
    Forget(request);
    if (actionResult) {
        actionResult(request);
    }
}

engine::Generator UCWebRequest::TextureRoutine(
    std::shared_ptr<engine::WebRequest> request,
    std::function<void(std::shared_ptr<engine::Texture2D>)> done) {
    co_yield request;
    Forget(request);
    std::shared_ptr<engine::Texture2D> texture;
    if (request->IsSuccess()) {
        std::string error;
        texture = engine::WebDownloads::TextureOf(*request, error);
        if (!texture) {
            engine::Log::WarningFormat("GetTexture: {0}", error);
        }
    }
    request->Release();
    if (done) {
        done(std::move(texture));
    }
}

engine::Generator UCWebRequest::BundleRoutine(
    std::string url, std::function<void(std::shared_ptr<engine::AssetBundle>)> done) {
    std::shared_ptr<engine::AssetBundleWebRequest> fetch;
    try {
        fetch = engine::AssetBundleWebRequest::Get(url);
    } catch (const engine::Error&) {
        engine::Log::Error("GetAssetBundle isNetworkError or isHttpError url: " + url);
        if (done) {
            done(nullptr);
        }
        co_return;
    }
    // Stopped with the component: its fetch goes too.
    struct AbortUnlessDone {
        std::shared_ptr<engine::AssetBundleWebRequest> fetch;
        ~AbortUnlessDone() { fetch->Abort(); }
    } abortGuard{fetch};
    co_yield fetch;
    if (fetch->IsNetworkError() || fetch->IsHttpError()) {
        engine::Log::Error("GetAssetBundle isNetworkError or isHttpError url: " + url);
    } else if (!fetch->GetAssetBundle()) {
        engine::Log::WarningFormat("GetAssetBundle: {0}", fetch->Error());
    }
    if (done) {
        done(fetch->GetAssetBundle());
    }
}

engine::Generator UCWebRequest::ClipRoutine(
    std::shared_ptr<engine::WebRequest> request,
    std::function<void(std::shared_ptr<engine::AudioClip>)> done, engine::AudioType type) {
    co_yield request;
    Forget(request);
    if (!request->IsSuccess()) {
        request->Release();
        co_return;  // a failure is reported by not calling back
    }
    std::string error;
    std::shared_ptr<engine::AudioClip> clip =
        engine::WebDownloads::AudioClipOf(*request, type, error);
    if (!clip) {
        engine::Log::WarningFormat("GetAudioClip: {0}", error);
    }
    request->Release();
    if (done) {
        done(std::move(clip));
    }
}

engine::Generator UCWebRequest::JsonTextRoutine(std::shared_ptr<engine::WebRequest> request,
                                                std::function<void(const std::string&)> done) {
    co_yield request;
    Forget(request);
    engine::Log::Info(std::to_string(request->ResponseCode()));
    const std::string text = request->IsSuccess()
                                 ? net::HttpText::DecodeBody(request->ReceivedData())
                                 : request->Error();
    request->Release();
    if (done) {
        done(text);
    }
}

engine::Generator UCWebRequest::PutRoutine(std::shared_ptr<engine::WebRequest> request,
                                           std::function<void(bool)> done) {
    co_yield request;
    Forget(request);
    const bool success = request->IsSuccess();
    request->Release();
    if (done) {
        done(success);
    }
}

// --- operations ---

void UCWebRequest::Get(const std::string& url, RequestCallback actionResult) {
    auto request = Send(url, [&] { return engine::WebRequest::Get(url); });
    StartCoroutine(RequestRoutine(
        request,
        [actionResult = std::move(actionResult)](const std::shared_ptr<engine::WebRequest>& r) {
            if (actionResult) {
                actionResult(r);
            }
            r->Release();
        },
        false));
}

void UCWebRequest::DownloadFile(const std::string& url, const std::string& downloadFilePathAndName,
                                RequestCallback actionResult) {
    std::shared_ptr<engine::WebFileDownload> download;
    auto request = Send(url, [&] {
        auto r = engine::WebRequest::Get(url);
        download = std::make_shared<engine::WebFileDownload>(r, downloadFilePathAndName);
        return r;
    });
    if (!download || request->IsDone()) {
        StartCoroutine(RequestRoutine(request, std::move(actionResult), false));
        return;
    }
    StartCoroutine(FileRoutine(request, std::move(download), std::move(actionResult)));
}

void UCWebRequest::GetTexture(
    const std::string& url, std::function<void(std::shared_ptr<engine::Texture2D>)> actionResult) {
    auto request = Send(url, [&] { return engine::WebRequest::Get(url); });
    StartCoroutine(TextureRoutine(request, std::move(actionResult)));
}

void UCWebRequest::GetAssetBundle(
    const std::string& url,
    std::function<void(std::shared_ptr<engine::AssetBundle>)> actionResult) {
    StartCoroutine(BundleRoutine(url, std::move(actionResult)));
}

void UCWebRequest::GetAudioClip(
    const std::string& url, std::function<void(std::shared_ptr<engine::AudioClip>)> actionResult,
    engine::AudioType audioType) {
    auto request = Send(url, [&] { return engine::WebRequest::Get(url); });
    StartCoroutine(ClipRoutine(request, std::move(actionResult), audioType));
}

void UCWebRequest::Post(const std::string& serverURL,
                        const std::vector<engine::MultipartFormSection>& lstformData,
                        RequestCallback actionResult) {
    auto request =
        Send(serverURL, [&] { return engine::WebRequest::PostForm(serverURL, lstformData); });
    StartCoroutine(RequestRoutine(request, std::move(actionResult), false));
}

void UCWebRequest::PostJson(const std::string& serverURL, const std::string& jsonData,
                            RequestCallback actionResult) {
    auto request = Send(serverURL, [&] {
        return engine::WebRequest::Post(serverURL, Utf8Bytes(jsonData), JSON_CONTENT_TYPE);
    });
    StartCoroutine(RequestRoutine(request, std::move(actionResult), true));
}

void UCWebRequest::PostJsonEa(const std::string& serverURL, const std::string& jsonData,
                              std::function<void(const std::string&)> actionResult) {
    auto request = Send(serverURL, [&] {
        return engine::WebRequest::Post(serverURL, Utf8Bytes(jsonData), JSON_CONTENT_TYPE);
    });
    StartCoroutine(JsonTextRoutine(request, std::move(actionResult)));
}

void UCWebRequest::UploadByPut(const std::string& url, Bytes contentBytes,
                               std::function<void(bool)> actionResult) {
    auto request =
        Send(url, [&] { return engine::WebRequest::Put(url, std::move(contentBytes), ""); });
    StartCoroutine(PutRoutine(request, std::move(actionResult)));
}
