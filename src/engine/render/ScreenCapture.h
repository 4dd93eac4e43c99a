// ScreenCapture: PNG screenshots of the frame as the software renderer draws it.
//
// Requests are kept until due and served by one end-of-frame hook installed after the
// canvas update's, so a screenshot shows the frame's UI after its layout and mesh
// rebuilds. A frame for which nothing is due draws nothing. Every requested file is
// written whole (the file layer's atomic write); a failed write is logged and the other
// requests go on. The image is what a display shows: the colour over black, opaque.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class ScreenCapture {
public:
    ScreenCapture() = delete;

    // At the end of the current frame; called between frames (outside Engine::Step), the
    // canvases are brought up to date and the screenshot is written at once.
    static void CaptureScreenshot(const std::string& path);
    // At the end of the frame whose Time::FrameCount() is `frame` (at once when called
    // between frames and that frame is the last one run).
    static void CaptureAtFrame(const std::string& path, std::int64_t frame);
    // At the end of every frame whose count is a multiple of `interval` (above 0), as
    // `directory`/frame_000030.png; 0 stops it.
    static void CaptureEvery(int interval, const std::string& directory);
    // Draws the screen now and writes the PNG; IOError when the file cannot be written.
    static void WriteScreenshot(const std::string& path);

    // Screenshots written so far.
    static std::uint64_t WrittenCount();
    // Forgets every request (Engine::Reset does too).
    static void Clear();
};

}  // namespace engine
