// AssetBundleWebRequest: an asset bundle fetched from an address ("http://", "https://",
// "file://" or an absolute path, as WebRequest takes them) and loaded, optionally through
// the bundle cache (AssetBundleCache) keyed by the bundle's content hash.
//
// `Get(url)` always fetches; `Get(url, hash, version)` first looks for the cache entry of
// (url, hash, version): when it is there the bundle is read from it on a later frame
// without any transfer (`FromCache()`), and when it is missing (or the cached file no
// longer reads as a bundle, in which case it is removed) the address is fetched and, once
// it loaded as a bundle, stored in the cache. A hash that cannot key a cache entry (empty,
// for one) fetches without caching.
//
// Outcome, once `IsDone()`: `GetAssetBundle()` is the bundle, or null after a network
// error, an HTTP error (both as WebRequest reports them; `Error()` describes them), or when
// the bytes are not an asset bundle or a bundle of that name is already loaded (`Error()`
// says which). A cache entry that cannot be written is logged as a warning and the bundle
// is still answered.
//
// Routines may yield it. Operations advance in a frame hook of the web library that runs
// right after the transfers' own; they are held there until done, so an operation runs to
// its end even when its creator drops it. Engine::Reset aborts the running ones. Frame
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Routine.h"
#include "engine/web/WebRequest.h"

namespace engine {

class AssetBundleWebRequest : public AsyncOperation,
                              public std::enable_shared_from_this<AssetBundleWebRequest> {
    struct Passkey {};

public:
    // Starts at once. ArgumentError for an empty address.
    static std::shared_ptr<AssetBundleWebRequest> Get(std::string url);
    static std::shared_ptr<AssetBundleWebRequest> Get(std::string url, std::string hash,
                                                      std::uint32_t version);

    AssetBundleWebRequest(Passkey, std::string url, std::string hash, std::uint32_t version,
                          bool cached);

    bool IsDone() const override { return m_done; }
    float Progress() const override;
    const std::string& Url() const { return m_url; }

    const std::shared_ptr<AssetBundle>& GetAssetBundle() const { return m_bundle; }
    bool IsNetworkError() const { return m_networkError; }
    bool IsHttpError() const { return m_httpError; }
    // HTTP status of the fetch; 0 when served from the cache or for local files.
    long ResponseCode() const { return m_responseCode; }
    // Empty on success.
    const std::string& Error() const { return m_error; }
    // Whether the bundle came from the cache without a transfer.
    bool FromCache() const { return m_fromCache; }

    // Ends the operation as a network error ("Request aborted"); nothing once done.
    void Abort();

    // Operations not done yet.
    static int RunningCount();

private:
    friend class AssetBundleWebRequests;
    // One step in the frame hook; answers true once done.
    bool Poll();
    void StartFetch();
    void Finish(std::shared_ptr<AssetBundle> bundle, std::string error);

    std::string m_url;
    std::string m_hash;
    std::uint32_t m_version = 0;
    bool m_cached = false;
    std::shared_ptr<WebRequest> m_request;
    std::string m_cachePath;  // the entry to read on the next step, when found
    bool m_done = false;
    bool m_networkError = false;
    bool m_httpError = false;
    bool m_fromCache = false;
    long m_responseCode = 0;
    std::string m_error;
    std::shared_ptr<AssetBundle> m_bundle;
};

}  // namespace engine
