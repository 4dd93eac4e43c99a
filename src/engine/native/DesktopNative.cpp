#include "engine/native/DesktopNative.h"

#include <fmt/format.h>

#include <memory>
#include <type_traits>

namespace engine {

namespace {

std::unique_ptr<NativeSide>& Installed() {
    static std::unique_ptr<NativeSide> side = std::make_unique<DesktopNative>();
    return side;
}

}  // namespace

std::string NativeArgText(const NativeArg& arg) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else {
                return fmt::format("{}", v);
            }
        },
        arg);
}

NativeSide& NativeSide::Current() {
    return *Installed();
}

std::unique_ptr<NativeSide> NativeSide::Install(std::unique_ptr<NativeSide> side) {
    std::unique_ptr<NativeSide> previous = std::move(Installed());
    Installed() = side ? std::move(side) : std::make_unique<DesktopNative>();
    return previous;
}

void DesktopNative::Call(Target target, const std::string& className, const std::string& method,
                         const std::vector<NativeArg>& args) {
    m_calls.push_back({target, className, method, args});
    auto it = m_responders.find(method);
    if (it != m_responders.end()) {
        const Record call = m_calls.back();
        Responder responder = it->second;  // a responder may replace itself
        responder(call);
    }
}

void DesktopNative::SetResponder(const std::string& method, Responder responder) {
    if (responder) {
        m_responders[method] = std::move(responder);
    } else {
        m_responders.erase(method);
    }
}

std::vector<DesktopNative::Record> DesktopNative::CallsOf(const std::string& method) const {
    std::vector<Record> out;
    for (const Record& r : m_calls) {
        if (r.method == method) {
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace engine
