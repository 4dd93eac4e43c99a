// UCWebRequest: asynchronous web requests for the scripts on the engine's web requests — GET,
// multipart and JSON POSTs, a PUT upload, and downloads to a file, of a texture (PNG or
// JPEG), of an asset bundle and of a sound clip.
//
// Each operation starts a routine on the component it is called on and returns at once;
// the routine sends the request, waits for the exchange to end and calls the callback (if
// given) on the frame thread. `Instance()` is the shared component, on a scene object named
// "WebRequest" made when there is no live one; it goes with its scene like any object, and
// the next `Instance()` makes a new one. Destroying the component ends its routines and
// aborts their transfers; their callbacks are not called. "WebRequest OnDestroy" is logged.
//
// Outcomes (network error: the server was not reached or the transfer did not complete;
// HTTP error: an answer with an error status):
//   Get, Post, PostJson, DownloadFile  the finished request (released once the callback
//                                     returns); a request that could not be made (an empty
//                                     address) arrives as a finished network error
//   GetTexture                         the texture, or none after an error or when the body
//                                     is no PNG or JPEG
//   GetAssetBundle                     the bundle, or none; after a network or HTTP error
//                                     "GetAssetBundle isNetworkError or isHttpError url: " +
//                                     url is logged
//   GetAudioClip                       the clip; after a network or HTTP error the callback
//                                     is not called; none when the body is not of the format
//   PostJsonEa                         the error text after an error, else the body as text
//   UploadByPut                        whether the exchange ended without error
// JSON posts send the text as UTF-8 with "Content-Type: application/json;charset=utf-8" and
// log the response code as a bare number. DownloadFile writes through a temporary file and
// replaces the target only after a successful exchange (engine::WebFileDownload). Nothing
// raises to the caller; a callback's error is logged by the engine's routine runner.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/AudioClip.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Texture2D.h"
#include "engine/web/WebDownloads.h"
#include "engine/web/WebRequest.h"

class UCWebRequest : public engine::Behaviour {
public:
    using RequestCallback = std::function<void(const std::shared_ptr<engine::WebRequest>&)>;
    using Bytes = std::vector<std::uint8_t>;

    static inline std::shared_ptr<UCWebRequest> instance;
    static std::shared_ptr<UCWebRequest> Instance();

    void Get(const std::string& url, RequestCallback actionResult);
    void DownloadFile(const std::string& url, const std::string& downloadFilePathAndName,
                      RequestCallback actionResult);
    void GetTexture(const std::string& url,
                    std::function<void(std::shared_ptr<engine::Texture2D>)> actionResult);
    void GetAssetBundle(const std::string& url,
                        std::function<void(std::shared_ptr<engine::AssetBundle>)> actionResult);
    void GetAudioClip(const std::string& url,
                      std::function<void(std::shared_ptr<engine::AudioClip>)> actionResult,
                      engine::AudioType audioType);
    void Post(const std::string& serverURL,
              const std::vector<engine::MultipartFormSection>& lstformData,
              RequestCallback actionResult);
    void PostJson(const std::string& serverURL, const std::string& jsonData,
                  RequestCallback actionResult);
    void PostJsonEa(const std::string& serverURL, const std::string& jsonData,
                    std::function<void(const std::string&)> actionResult);
    void UploadByPut(const std::string& url, Bytes contentBytes,
                     std::function<void(bool)> actionResult);

    // Transfers of this component's routines still running.
    int Running() const;

protected:
    void OnDestroy() override;

private:
    // Sends the request made by `make` (a finished network error when it raises) and keeps
    // it for OnDestroy.
    std::shared_ptr<engine::WebRequest> Send(
        const std::string& url, const std::function<std::shared_ptr<engine::WebRequest>()>& make);
    void Forget(const std::shared_ptr<engine::WebRequest>& request);

    engine::Generator RequestRoutine(std::shared_ptr<engine::WebRequest> request,
                                     RequestCallback actionResult, bool logCode);
    engine::Generator FileRoutine(std::shared_ptr<engine::WebRequest> request,
                                  std::shared_ptr<engine::WebFileDownload> download,
                                  RequestCallback actionResult);
    engine::Generator TextureRoutine(std::shared_ptr<engine::WebRequest> request,
                                     std::function<void(std::shared_ptr<engine::Texture2D>)> done);
    engine::Generator BundleRoutine(std::string url,
                                    std::function<void(std::shared_ptr<engine::AssetBundle>)> done);
    engine::Generator ClipRoutine(std::shared_ptr<engine::WebRequest> request,
                                  std::function<void(std::shared_ptr<engine::AudioClip>)> done,
                                  engine::AudioType type);
    engine::Generator JsonTextRoutine(std::shared_ptr<engine::WebRequest> request,
                                      std::function<void(const std::string&)> done);
    engine::Generator PutRoutine(std::shared_ptr<engine::WebRequest> request,
                                 std::function<void(bool)> done);

    std::vector<std::shared_ptr<engine::WebRequest>> m_requests;
};
