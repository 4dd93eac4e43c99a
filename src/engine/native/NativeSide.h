// NativeSide: the platform's native code (the Android activity and its helper classes,
// the iOS application code) as the shell reaches it: calls by method name with positional
// arguments (texts, numbers, booleans and none), static object fields of a native class,
// helper objects made with their parameterless constructor, and tasks posted to the
// native UI thread. Native code answers by sending text messages to a named scene object
// (engine::NativeMessages), never through a return value.
//
// One implementation is installed per process: a device build would bridge to the
// platform; the headless host installs DesktopNative, which records every call and lets
// the host (or a test) answer calls the way a device's native code would. Until something
// else is installed, Current() answers a DesktopNative. Frame thread only, except that
// answers may be sent from any thread through NativeMessages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// One argument of a native call; std::monostate is "none" (a null object).
using NativeArg = std::variant<std::string, std::int64_t, double, bool, std::monostate>;
// The argument as text ("12", "1.5", "true", "null"), for logs, records and answers.
std::string NativeArgText(const NativeArg& arg);

// A native object held by the shell (the activity, a helper object); 0 is none.
using NativeHandle = std::int64_t;

class NativeSide {
public:
    enum class Target {
        Activity,        // an instance method of the current activity
        ActivityStatic,  // a static method of the activity's class
        Helper,          // an instance method of a helper object of a named class
        HelperStatic,    // a static method of a helper class
        ObjectiveC,      // an iOS call by name
    };

    // The engine's Android player class; its static field CURRENT_ACTIVITY_FIELD holds
    // the current activity.
    static constexpr const char* PLAYER_CLASS = "com.vexel3d.player.VexelPlayerActivity";
    static constexpr const char* CURRENT_ACTIVITY_FIELD = "currentActivity";

    virtual ~NativeSide() = default;

    // Whether an activity (or the iOS application) is there to call.
    virtual bool HasActivity() const = 0;
    // Reads the static object field `field` of the native class `className`: the
    // object, or none when the field holds no object. Raises KeyNotFoundError when the
    // class or the field does not exist (on a platform without Java, no class exists).
    virtual std::optional<NativeHandle> GetStaticObjectField(const std::string& className,
                                                             const std::string& field) = 0;
    // Makes an object of `className` with its parameterless constructor. Raises
    // KeyNotFoundError when there is no such class.
    virtual NativeHandle NewObject(const std::string& className) = 0;
    // Posts `task` to the activity's UI thread; it runs later, there. Raises
    // InvalidOperationError when there is no activity to post to. Errors inside the task
    // are the native side's business: nobody in the shell catches them.
    virtual void RunOnUiThread(std::function<void()> task) = 0;
    // Calls `method` of `target`; `className` names the helper class for the helper
    // targets and is empty otherwise. Errors of the native side raise engine errors.
    virtual void Call(Target target, const std::string& className, const std::string& method,
                      const std::vector<NativeArg>& args) = 0;

    // The installed native side.
    static NativeSide& Current();
    // Installs `side` (null reinstalls the default DesktopNative); answers the previous.
    static std::unique_ptr<NativeSide> Install(std::unique_ptr<NativeSide> side);
};

}  // namespace engine
