// LZMABridge: the shell's entry to the native extraction library "un7z".
//
// `lzmaExtract` calls extract7z with the source package, the destination directory and
// the callback, which it hands to the library as a plain native function pointer: a
// trampoline that forwards to the delegate installed for the duration of the call on the
// calling thread. The extraction pipeline calls it from its worker thread with its
// UnCompressCB; the callback runs on that same thread, while extract7z works.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Delegate.h"

class LZMABridge {
public:
    using Callback = engine::Delegate<void(std::int32_t cur, std::int32_t total)>;

    LZMABridge() = delete;

    // Extracts the 7z archive `srcPath` into the directory `dstPath`; answers extract7z's
    // result: 0 on success, any other value on failure. An empty callback passes none.
    static std::int32_t lzmaExtract(const std::string& srcPath, const std::string& dstPath,
                                    const Callback& callback);
};
