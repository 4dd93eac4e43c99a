// AppNotices: what the platform tells a running application about its life — it is
// paused and resumed, it loses and gains the focus, it is asked to quit — sent to the
// running app on the desktop, where no operating system sends them. Tests, the host's
// signal polling (HostSignals) and scripted hosts call these.
//
// Pause, Resume, LoseFocus and GainFocus reach every alive behaviour at once
// (OnApplicationPause / OnApplicationFocus); Quit asks the frame loop to deliver
// OnApplicationQuit at the end of the current (or next) frame and stop. GoToBackground
// and ComeToForeground send the pair a phone sends when the player leaves the game and
// comes back: the focus goes first and comes back last.
//
// Frame thread only (a signal handler must not call these: see HostSignals).
#pragma once

namespace engine {

class AppNotices {
public:
    AppNotices() = delete;

    static void Pause();
    static void Resume();
    static void LoseFocus();
    static void GainFocus();
    static void Quit();

    // LoseFocus, then Pause.
    static void GoToBackground();
    // Resume, then GainFocus.
    static void ComeToForeground();
};

}  // namespace engine
