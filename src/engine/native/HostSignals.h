// HostSignals: the desktop host's process signals as the notices a phone sends a game.
//
//   SIGTSTP (Ctrl-Z in a terminal)  the app goes to the background (AppNotices::GoToBackground),
//                                   then the process stops itself (SIGSTOP) unless told not to
//   SIGCONT (fg, kill -CONT)        the app comes back to the foreground (ComeToForeground),
//                                   if it went to the background
//   SIGTERM                         the app is asked to quit (AppNotices::Quit); a second
//                                   SIGTERM ends the process as if no handler were there
//
// A signal handler may do almost nothing safely, so the handlers only set atomic flags;
// Poll, on the frame thread, turns the flags into notices. The host polls once per frame
// (Install adds a frame hook that does, at the start of every frame), so a signal takes
// effect at the next frame. Notices of one Poll come in the order suspend, continue,
// quit. Install and Uninstall are called on the frame thread (the host's main thread).
#pragma once

namespace engine {

class HostSignals {
public:
    struct Options {
        // Stop the process after the background notices, as a terminal's Ctrl-Z
        // expects; tests that raise SIGTSTP themselves turn this off.
        bool stopWhenSuspended = true;
    };

    HostSignals() = delete;

    // Installs the three handlers (again: only the options change). Raises IOError when
    // the system refuses a handler; nothing is installed then.
    static void Install(Options options);
    static void Install() { Install(Options{}); }
    // Restores the handlers found by Install and forgets flags not polled yet.
    static void Uninstall();
    static bool Installed();

    // Sends the notices for the signals that arrived since the last Poll.
    static void Poll();
};

}  // namespace engine
