#include "engine/web/WebDownloads.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/core/Asset.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {

const char* ExtensionOf(AudioType type, std::string_view url) {
    switch (type) {
        case AudioType::WAV:
            return ".wav";
        case AudioType::OGGVORBIS:
            return ".ogg";
        case AudioType::MPEG:
            return ".mp3";
        case AudioType::UNKNOWN:
            break;
    }
    const std::string extension = Asset::ExtensionOf(url.substr(0, url.find_first_of("?#")));
    if (extension == ".wav") {
        return ".wav";
    }
    if (extension == ".ogg") {
        return ".ogg";
    }
    if (extension == ".mp3") {
        return ".mp3";
    }
    return "";
}

}  // namespace

std::string WebDownloads::AssetNameOf(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    return Asset::StemOf(url);
}

std::shared_ptr<Texture2D> WebDownloads::TextureOf(const WebRequest& request, std::string& error) {
    auto texture = Texture2D::Create(AssetNameOf(request.Url()), 0, 0);
    try {
        texture->LoadImage(request.ReceivedData(), request.Url());
    } catch (const FormatError& e) {
        error = e.what();
        return nullptr;
    }
    return texture;
}

std::shared_ptr<AudioClip> WebDownloads::AudioClipOf(const WebRequest& request, AudioType type,
                                                     std::string& error) {
    const char* extension = ExtensionOf(type, request.Url());
    if (*extension == '\0') {
        error = request.Url() + ": the sound format is not known (give WAV, OGGVORBIS or MPEG)";
        return nullptr;
    }
    const std::vector<std::uint8_t>& body = request.ReceivedData();
    try {
        return engine::AudioClip::FromFileData(AssetNameOf(request.Url()), extension, body,
                                               body.size(), nullptr, request.Url());
    } catch (const FormatError& e) {
        error = e.what();
        return nullptr;
    }
}

WebFileDownload::WebFileDownload(std::shared_ptr<WebRequest> request, std::string path)
    : m_request(std::move(request)), m_path(std::move(path)) {
    if (m_path.empty()) {
        throw ArgumentError("a file download needs a file name");
    }
    m_request->SetReceiveBufferLimit(WebDownloads::FILE_BUFFER_BYTES);
    m_temporary = m_path + ".download-XXXXXX";
    const int fd = ::mkstemp(m_temporary.data());
    if (fd < 0) {
        throw PosixError("cannot create " + m_temporary, errno);
    }
    m_fd.Reset(fd);
    ::fchmod(fd, 0644);  // as a file the program writes itself, not mkstemp's 0600
}

WebFileDownload::~WebFileDownload() {
    if (!m_finished) {
        Discard();
    }
}

void WebFileDownload::Discard() {
    m_fd.Reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

bool WebFileDownload::Pump() {
    if (m_finished) {
        return true;
    }
    const bool done = m_request->IsDone();
    if (m_request->IsSent()) {
        m_request->TakeReceivedData(m_buffer);
        if (!m_buffer.empty() && !m_request->IsNetworkError() && !m_request->IsHttpError()) {
            try {
                WriteFully(m_fd.Get(), m_buffer.data(), m_buffer.size(), m_temporary);
            } catch (const IOError& e) {
                m_request->Fail(e.what());
            }
        }
    }
    if (!done && !m_request->IsDone()) {
        return false;
    }
    m_finished = true;
    if (!m_request->IsSuccess()) {
        Discard();
        return true;
    }
    try {
        SyncFile(m_fd.Get(), m_temporary);
        m_fd.CloseChecked(m_temporary);
        if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            throw PosixError("cannot create " + m_path, errno);
        }
        m_written = true;
    } catch (const IOError& e) {
        Discard();
        m_request->Fail(e.what());
    }
    return true;
}

}  // namespace engine
