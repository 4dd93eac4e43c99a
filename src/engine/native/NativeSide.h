// NativeSide: the platform's native code (the Android activity and its helper classes,
// the iOS application code) as the shell reaches it: calls by method name with positional
// arguments (texts and numbers). Native code answers by sending text messages to a named
// scene object (engine::NativeMessages), never through a return value.
//
// One implementation is installed per process: a device build would bridge to the
// platform; the headless host installs DesktopNative, which records every call and lets
// the host (or a test) answer calls the way a device's native code would. Until something
// else is installed, Current() answers a DesktopNative. Frame thread only, except that
// answers may be sent from any thread through NativeMessages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// One argument of a native call.
using NativeArg = std::variant<std::string, std::int64_t, double, bool>;
// The argument as text ("12", "1.5", "true"), for logs and records.
std::string NativeArgText(const NativeArg& arg);

class NativeSide {
public:
    enum class Target {
        Activity,        // an instance method of the current activity
        ActivityStatic,  // a static method of the activity's class
        Helper,          // an instance method of a helper object of a named class
        HelperStatic,    // a static method of a helper class
        ObjectiveC,      // an iOS call by name
    };

    virtual ~NativeSide() = default;

    // Whether an activity (or the iOS application) is there to call.
    virtual bool HasActivity() const = 0;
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
