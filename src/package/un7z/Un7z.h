// un7z: the native extraction library of the shell, one C function, `extract7z`.
//
// extract7z decompresses a 7z archive (LZMA, LZMA2 and the other methods libarchive
// reads) into a destination directory. The extraction pipeline calls it through
// LZMABridge on its worker thread to turn a `.pkg` package into the UPK file it holds.
//
// The archive is outside input. It is read twice: a first pass reads every entry header
// and rejects the archive before anything is written when an entry is not a plain file
// or directory (symbolic links, hard links and devices are refused), is encrypted, or has
// a path that is empty, absolute or holds a `..` segment. The second pass writes each
// file below the destination only: directories are walked without following symbolic
// links, and a file is written under a temporary name beside its target and renamed over
// it once complete, so a failed extraction leaves no partial file under a final name.
// Files completed before a failure stay.
//
// Progress: `callback(cur, total)` on the calling thread after each block written, with
// the bytes written so far and the total size of all files (both scaled down together
// when the total does not fit 32 bits); the callback may be null. Any thread may call
// extract7z; each call is independent.
#pragma once

#include <cstdint>

extern "C" {

// Progress callback: bytes written so far and in all.
typedef void (*Un7zProgressCallback)(std::int32_t cur, std::int32_t total);

// Result codes; 0 is success, everything else a failure.
enum Un7zResult : std::int32_t {
    UN7Z_OK = 0,
    UN7Z_BAD_ARGUMENT = 1,  // a null or empty path
    UN7Z_BAD_ARCHIVE = 2,   // cannot open, not a 7z archive, damaged, unsupported method
    UN7Z_UNSAFE_ENTRY = 3,  // an entry the rules above refuse; nothing was written
    UN7Z_WRITE_FAILED = 4,  // the destination cannot be written
};

// Extracts `source` into the existing directory `destination` (both null-terminated
// UTF-8 paths). Answers UN7Z_OK or one of the failure codes above.
std::int32_t extract7z(const char* source, const char* destination, Un7zProgressCallback callback);
}

#include <functional>
#include <string>

namespace package {

// The same extraction with a C++ callback and the reason for a failure in `error`
// (when given). With `maxBytes` of 0 or more, an archive whose files hold more bytes in
// all is refused before anything is written (UN7Z_BAD_ARCHIVE), and so is an entry that
// turns out longer than its header says.
std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t cur, std::int32_t total)>& callback,
                       std::string* error = nullptr, std::int64_t maxBytes = -1);

}  // namespace package
