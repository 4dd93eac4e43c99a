#include "package/un7z/LZMABridge.h"

#include "package/un7z/Un7z.h"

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

}  // namespace

std::int32_t LZMABridge::lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                     const Callback& callback) {
    CallbackScope scope(&callback);
    return extract7z(srcPath.c_str(), dstPath.c_str(), callback ? &Trampoline : nullptr);
}
