#include "engine/render/ScreenCapture.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/PngFormat.h"
#include "engine/core/Time.h"
#include "engine/render/FrameRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdateRegistry.h"

namespace engine {

namespace {

struct Request {
    std::string path;
    std::int64_t frame;  // -1: the end of the current frame
};

struct State {
    std::vector<Request> requests;
    int interval = 0;
    std::string directory;
    bool installed = false;
    std::uint64_t written = 0;
};

State& S() {
    static State state;
    return state;
}

std::string EveryPath(const std::string& directory, std::int64_t frame) {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    return directory + "/" + name;
}

void Write(const RenderTarget& frame, const std::string& path) {
    const auto png = PngFormat::Encode(frame.Width(), frame.Height(), frame.ToImage());
    WriteFileAtomically(path,
                        std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    ++S().written;
}

void EndOfFrame() {
    State& s = S();
    const std::int64_t frame = Time::FrameCount();
    std::vector<std::string> due;
    auto it = std::stable_partition(s.requests.begin(), s.requests.end(), [&](const Request& r) {
        return !(r.frame < 0 || r.frame == frame);
    });
    for (auto d = it; d != s.requests.end(); ++d) {
        due.push_back(d->path);
    }
    s.requests.erase(it, s.requests.end());
    // Requests for frames already gone will never be due.
    std::erase_if(s.requests, [&](const Request& r) { return r.frame >= 0 && r.frame < frame; });
    if (s.interval > 0 && frame % s.interval == 0) {
        due.push_back(EveryPath(s.directory, frame));
    }
    if (due.empty() || Screen::Width() <= 0 || Screen::Height() <= 0) {
        return;
    }
    const RenderTarget image = FrameRenderer::Render();
    for (const std::string& path : due) {
        GuardedCall("screenshot " + path, [&] { Write(image, path); });
    }
}

void Install() {
    State& s = S();
    if (s.installed) {
        return;
    }
    s.installed = true;
    // The canvas update's hook first, so the screenshot sees this frame's rebuilds.
    CanvasUpdateRegistry::EnsureInstalled();
    Engine::AddFrameHook(EndOfFrame, Engine::FrameStage::EndOfFrame);
    Engine::AddResetHook([] { ScreenCapture::Clear(); });
}

}  // namespace

void ScreenCapture::CaptureScreenshot(const std::string& path) {
    if (!Engine::InFrame()) {
        Canvas::ForceUpdateCanvases();
        WriteScreenshot(path);
        return;
    }
    Install();
    S().requests.push_back({path, -1});
}

void ScreenCapture::CaptureAtFrame(const std::string& path, std::int64_t frame) {
    if (!Engine::InFrame() && frame == Time::FrameCount() && frame > 0) {
        Canvas::ForceUpdateCanvases();
        WriteScreenshot(path);
        return;
    }
    Install();
    S().requests.push_back({path, frame});
}

void ScreenCapture::CaptureEvery(int interval, const std::string& directory) {
    if (interval < 0) {
        throw ArgumentError("CaptureEvery needs an interval of 0 or more frames");
    }
    Install();
    S().interval = interval;
    S().directory = directory;
}

void ScreenCapture::WriteScreenshot(const std::string& path) {
    if (Screen::Width() <= 0 || Screen::Height() <= 0) {
        throw InvalidOperationError("a screenshot needs a screen of at least one pixel");
    }
    Write(FrameRenderer::Render(), path);
}

std::uint64_t ScreenCapture::WrittenCount() {
    return S().written;
}

void ScreenCapture::Clear() {
    State& s = S();
    s.requests.clear();
    s.interval = 0;
    s.directory.clear();
}

}  // namespace engine
