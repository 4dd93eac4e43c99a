// What a web request's body becomes besides bytes: a texture, a sound clip, or a file.
//
// `TextureOf` and `AudioClipOf` read the body of a finished request (any outcome: callers
// decide whether an HTTP error's body is worth reading). Textures are decoded from PNG or
// JPEG (Texture2D::LoadImage) and always stay readable; clips are read as
// AudioClip::FromFileData does, in the format the caller names. Both are named after the
// last part of the request's address without its extension and query ("http://h/ui/a.png?v=2"
// gives "a"). A body that is not of the format answers null with the reason in `error`.
//
// `WebFileDownload` streams a request's body into a file: the caller sends the request
// (its receive buffer limited, so that the body never sits whole in memory) and calls
// `Pump()` every frame; the bytes go to a temporary file beside the target, which replaces
// the target only when the request succeeded, so a failed or refused download (network or
// HTTP error, a disk that refuses the bytes) leaves an earlier file as it was. A write
// error fails the request with the error's text (WebRequest::Fail).
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/AudioClip.h"
#include "engine/core/File.h"
#include "engine/core/Texture2D.h"
#include "engine/web/WebRequest.h"

namespace engine {

// Sound formats a download can be read as. UNKNOWN takes the format from the address's
// extension.
enum class AudioType { UNKNOWN = 0, WAV = 1, OGGVORBIS = 2, MPEG = 3 };

class WebDownloads {
public:
    WebDownloads() = delete;

    // The receive buffer limit that WebFileDownload's requests are sent with.
    static constexpr std::size_t FILE_BUFFER_BYTES = 256 * 1024;

    // The name an asset downloaded from `url` gets.
    static std::string AssetNameOf(std::string_view url);

    static std::shared_ptr<Texture2D> TextureOf(const WebRequest& request, std::string& error);
    static std::shared_ptr<engine::AudioClip> AudioClipOf(const WebRequest& request, AudioType type,
                                                          std::string& error);
};

class WebFileDownload {
public:
    // Prepares the download of `request` (not sent yet) into `path`: limits its receive
    // buffer and creates the temporary file. IOError when the file cannot be created.
    WebFileDownload(std::shared_ptr<WebRequest> request, std::string path);
    ~WebFileDownload();
    WebFileDownload(const WebFileDownload&) = delete;
    WebFileDownload& operator=(const WebFileDownload&) = delete;

    // Writes what arrived; once the request is done, finishes the file (replacing the
    // target on success, removing the temporary file otherwise). Answers true once
    // finished.
    bool Pump();
    // Whether the target was replaced.
    bool Written() const { return m_written; }

private:
    void Discard();

    std::shared_ptr<WebRequest> m_request;
    std::string m_path;
    std::string m_temporary;
    UniqueFd m_fd;
    std::vector<std::uint8_t> m_buffer;
    bool m_finished = false;
    bool m_written = false;
};

}  // namespace engine
