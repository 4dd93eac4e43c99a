#include "engine/native/HostSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/native/AppNotices.h"

namespace engine {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

std::atomic<int> g_suspended{0};
std::atomic<int> g_continued{0};
std::atomic<int> g_terminated{0};

struct State {
    bool installed = false;
    bool inBackground = false;
    bool hooked = false;
    HostSignals::Options options;
    struct sigaction previousTstp {};
    struct sigaction previousCont {};
    struct sigaction previousTerm {};
};

State& S() {
    static State state;
    return state;
}

extern "C" void OnSuspend(int) {
    g_suspended.store(1, std::memory_order_relaxed);
}
extern "C" void OnContinue(int) {
    g_continued.store(1, std::memory_order_relaxed);
}
extern "C" void OnTerminate(int) {
    g_terminated.store(1, std::memory_order_relaxed);
}

void Handle(int signal, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | flags;
    if (sigaction(signal, &action, previous) != 0) {
        throw IOError("cannot install a signal handler: " + ErrnoText(errno));
    }
}

}  // namespace

void HostSignals::Install(Options options) {
    State& s = S();
    s.options = options;
    if (s.installed) {
        return;
    }
    int done = 0;
    try {
        Handle(SIGTSTP, &OnSuspend, 0, &s.previousTstp);
        ++done;
        Handle(SIGCONT, &OnContinue, 0, &s.previousCont);
        ++done;
        Handle(SIGTERM, &OnTerminate, SA_RESETHAND, &s.previousTerm);
    } catch (...) {
        if (done > 1) {
            sigaction(SIGCONT, &s.previousCont, nullptr);
        }
        if (done > 0) {
            sigaction(SIGTSTP, &s.previousTstp, nullptr);
        }
        throw;
    }
    s.installed = true;
    s.inBackground = false;
    if (!s.hooked) {
        s.hooked = true;
        Engine::AddFrameHook([] {
            if (S().installed) {
                Poll();
            }
        });
    }
}

void HostSignals::Uninstall() {
    State& s = S();
    if (!s.installed) {
        return;
    }
    sigaction(SIGTSTP, &s.previousTstp, nullptr);
    sigaction(SIGCONT, &s.previousCont, nullptr);
    sigaction(SIGTERM, &s.previousTerm, nullptr);
    s.installed = false;
    s.inBackground = false;
    g_suspended.store(0);
    g_continued.store(0);
    g_terminated.store(0);
}

bool HostSignals::Installed() {
    return S().installed;
}

void HostSignals::Poll() {
    State& s = S();
    if (g_suspended.exchange(0) != 0 && !s.inBackground) {
        Log::Info("host: suspended (SIGTSTP), the app goes to the background");
        s.inBackground = true;
        AppNotices::GoToBackground();
        if (s.options.stopWhenSuspended) {
            raise(SIGSTOP);  // returns once the process is continued
        }
    }
    if (g_continued.exchange(0) != 0 && s.inBackground) {
        Log::Info("host: continued (SIGCONT), the app comes back to the foreground");
        s.inBackground = false;
        AppNotices::ComeToForeground();
    }
    if (g_terminated.exchange(0) != 0) {
        Log::Info("host: asked to end (SIGTERM), the app quits");
        AppNotices::Quit();
    }
}

}  // namespace engine
