// AndroidPlatform: the shell's side of the bridge to the Android activity. The boot
// controller asks it for the permissions, the crash-report bridge for the channel, the
// extraction screen sends its progress reports through it, and scripts call any activity,
// helper-class or static method by name. The native side answers with JSON texts sent to
// the scene object "AndroidPlatform" — this component's object — naming the message
// handlers CallKernoFunc (to a Lua function) and CallPureKernoFunc (to the messenger).
//
// One instance (Instance) lives on its own object, which survives scene loads. Activity
// calls run at once, on the calling thread; helper calls (CallJavaFunc,
// CallJavaStaticFunc) are posted to the activity's UI thread and run there later, where
// the cache of helper objects is kept. Without an activity (Init found none, or the
// platform is not Android) activity calls are skipped silently and helper calls log
// their error. Native errors of an activity call are logged and swallowed.
//
// Frame thread only, but for the posted helper calls (the native UI thread; on the
// desktop that is the frame thread again, at the start of the next frame).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/native/NativeSide.h"

class AndroidPlatform : public engine::Behaviour {
public:
    using Args = std::vector<engine::NativeArg>;

    // The engine's Android player class; its static field "currentActivity" is the
    // activity.
    static inline const std::string JAVA_CLASS_Name = engine::NativeSide::PLAYER_CLASS;

    // The single instance: made on first use on a new object named "AndroidPlatform",
    // which then runs Init and is kept across scene loads. Made again after it was
    // destroyed.
    static std::shared_ptr<AndroidPlatform> Instance();

    // Reads the current activity into `_activity`; an error is logged as
    // "AndroidPlatform Init error:" + message and leaves it absent.
    void Init();

    // Posts to the activity's UI thread: make the helper object of `javaClassName` if
    // there is none yet, then call its instance method (CallJavaFunc) or the class's
    // static method (CallJavaStaticFunc). An error while posting is logged with the
    // operation's name ("CallJavaFunc error:" + message).
    void CallJavaFunc(const std::string& javaClassName, const std::string& javaFuncName,
                      const Args& args);
    void CallJavaStaticFunc(const std::string& javaClassName, const std::string& javaFuncName,
                            const Args& args);
    // Calls an instance or static method of the activity now; nothing without an
    // activity. A native error is logged ("CallJavaActivityFunc error:" + message).
    void CallJavaActivityFunc(const std::string& javaFuncName, const Args& args);
    void CallJavaActivityStaticFunc(const std::string& javaFuncName, const Args& args);
    // Does nothing.
    void CallJavaFuncTest(const std::string& javaClassName, const std::string& javaFuncName,
                          const Args& args);

    // The native side's entry points (see boot/platform/KernoAnswer.h).
    void CallKernoFunc(const std::string& data);
    void CallPureKernoFunc(const std::string& data);

    // The current activity; absent when it is unavailable.
    const std::optional<engine::NativeHandle>& activity() const { return _activity; }
    // The helper objects made so far, by class name.
    const std::map<std::string, engine::NativeHandle>& delegates() const { return _delegate; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void PostHelperCall(const char* operation, engine::NativeSide::Target target,
                        const std::string& javaClassName, const std::string& javaFuncName,
                        const Args& args);
    void CallActivity(const char* operation, engine::NativeSide::Target target,
                      const std::string& javaFuncName, const Args& args);
    // The UI-thread part of a helper call.
    void RunHelperCall(engine::NativeSide::Target target, const std::string& javaClassName,
                       const std::string& javaFuncName, const Args& args);

    static inline std::weak_ptr<AndroidPlatform> instance;
    std::optional<engine::NativeHandle> _activity;
    std::map<std::string, engine::NativeHandle> _delegate;
};
