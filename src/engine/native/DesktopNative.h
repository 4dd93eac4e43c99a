// DesktopNative: the native side of the headless host. It has an "activity" (so that the
// shell's calls go through as on a device), records every call in order, and answers the
// calls for which a responder was set — a responder typically sends a native message back,
// as a device's native code would. Calls without a responder are only recorded.
//
// Frame thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/native/NativeSide.h"

namespace engine {

class DesktopNative : public NativeSide {
public:
    struct Record {
        Target target;
        std::string className;
        std::string method;
        std::vector<NativeArg> args;
    };
    using Responder = std::function<void(const Record& call)>;

    bool HasActivity() const override { return m_hasActivity; }
    void SetHasActivity(bool has) { m_hasActivity = has; }
    void Call(Target target, const std::string& className, const std::string& method,
              const std::vector<NativeArg>& args) override;

    // Answers every later call of `method` (any target) with `responder`.
    void SetResponder(const std::string& method, Responder responder);
    const std::vector<Record>& Calls() const { return m_calls; }
    // The calls of `method`, in order.
    std::vector<Record> CallsOf(const std::string& method) const;
    void ClearCalls() { m_calls.clear(); }

private:
    bool m_hasActivity = true;
    std::vector<Record> m_calls;
    std::map<std::string, Responder> m_responders;
};

}  // namespace engine
