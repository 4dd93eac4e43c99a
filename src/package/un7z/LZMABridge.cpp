#include "package/un7z/LZMABridge.h"

#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"

namespace {

// The delegate of the lzmaExtract call running on this thread.
thread_local const LZMABridge::Callback* t_callback = nullptr;

void Trampoline(std::int32_t cur, std::int32_t total) {
    if (t_callback != nullptr && *t_callback) {
        (*t_callback)(cur, total);
    }
}

// Installs a callback for one call and restores the one of an enclosing call.
class CallbackScope {
public:
    explicit CallbackScope(const LZMABridge::Callback* callback) : m_previous(t_callback) {
        t_callback = callback;
    }
    ~CallbackScope() { t_callback = m_previous; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const LZMABridge::Callback* m_previous;
};

// Why the C library cannot take these paths, or the empty text.
std::string PathProblem(const std::string& srcPath, const std::string& dstPath) {
    for (const std::string* path : {&srcPath, &dstPath}) {
        if (path->empty()) {
            return "lzmaExtract needs a source and a destination";
        }
        if (path->find('\0') != std::string::npos) {
            return "lzmaExtract: the path '" + engine::PrintableText(*path) + "' holds a NUL byte";
        }
    }
    return {};
}

}  // namespace

std::int32_t LZMABridge::lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                     const Callback& callback) {
    if (const std::string problem = PathProblem(srcPath, dstPath); !problem.empty()) {
        engine::Log::Error(problem);
        return UN7Z_BAD_ARGUMENT;
    }
    CallbackScope scope(&callback);
    return extract7z(srcPath.c_str(), dstPath.c_str(), callback ? &Trampoline : nullptr);
}

std::int32_t LZMABridge::lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                     const Callback& callback,
                                     const package::Un7zOptions& options) {
    if (const std::string problem = PathProblem(srcPath, dstPath); !problem.empty()) {
        engine::Log::Error(problem);
        return UN7Z_BAD_ARGUMENT;
    }
    std::function<void(std::int32_t, std::int32_t)> forward;
    if (callback) {
        forward = [&callback](std::int32_t cur, std::int32_t total) { callback(cur, total); };
    }
    std::string error;
    const std::int32_t result = package::Extract7z(srcPath, dstPath, forward, &error, options);
    if (result != UN7Z_OK) {
        engine::Log::ErrorFormat("extract7z {0}: {1}", result, error);
    }
    return result;
}
