// LZMABridge: the shell's entry to the native extraction library "un7z".
//
// `lzmaExtract` calls extract7z with the source package, the destination directory and
// the callback, which it hands to the library as a plain native function pointer: a
// trampoline that forwards to the delegate installed for the duration of the call on the
// calling thread. extract7z works within the caps of package::PackageLimits::Current().
// Scripts call it (a path holding a NUL byte, which the C call would cut short, is refused
// as UN7Z_BAD_ARGUMENT, and so is an empty one). The extraction pipeline calls the second
// form from its worker thread with its UnCompressCB, its caps, its stop flag and the name
// of the package's UPK archive, so that a package writes nothing but that archive; the
// callback runs on the calling thread, while the library works.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Delegate.h"
#include "package/un7z/Un7z.h"

class LZMABridge {
public:
    using Callback = engine::Delegate<void(std::int32_t cur, std::int32_t total)>;

    LZMABridge() = delete;

    // Extracts the 7z archive `srcPath` into the directory `dstPath`; answers extract7z's
    // result: 0 on success, any other value on failure. An empty callback passes none.
    static std::int32_t lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                    const Callback& callback);
    // The same with `options` (package::Extract7z); a failure is logged as extract7z logs it.
    static std::int32_t lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                    const Callback& callback, const package::Un7zOptions& options);
};
