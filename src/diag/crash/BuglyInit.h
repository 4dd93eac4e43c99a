// BuglyInit: sets up the crash-report agent at start. The game manager calls Init once
// when the build profile asks for crash reports (AppOneKeySupport::BuglyKernoInit). Init
// listens on the broadcast messenger for "bugly_appChannel" and asks the Android activity
// for the distribution channel ("getChannelNo_Kerno"); the native side answers by
// broadcasting a JSON object whose "Result" is the channel, and only then is the agent
// configured and initialised (GameBuglyInit) with the build profile's BuglyAppId. If the
// native side never answers, the agent is never initialised.
//
// Frame thread only.
#pragma once

#include <string>

#include "diag/crash/CrashAgent.h"

class BuglyInit {
public:
    BuglyInit() = delete;

    // The distribution channel the native side reported; empty until it answers.
    static inline std::string m_channel;

    // Listens for the channel and asks the native side for it.
    static void Init();
    // The native side's answer: takes its "Result" as the channel, then sets the agent
    // up. An answer that is not a JSON object with a text "Result" raises FormatError
    // (the messenger logs it) and changes nothing.
    static void _GetAppChannel(const std::string& data);
    // Logs "BuglyInit.GameBuglyInit==" + appId; configures the agent (debug mode off,
    // channel m_channel without version or user and no delay, automatic reports from
    // error level up, no quitting after a report), initialises it with `appId`, enables
    // its exception handler and installs ReportExtras as its extras handler.
    static void GameBuglyInit(const std::string& appId);

    // What every report carries beside the error: the screen size as "{0}x{1}"
    // ("ScreenSolution"), the device's model, name, type and identifier, the graphics
    // device's id, name, vendor, version and vendor id, the graphics and system memory
    // sizes and the engine's version ("VexelVersion"), all as text.
    static CrashAgent::Extras ReportExtras();
};
