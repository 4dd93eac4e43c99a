// un7z: the native extraction library of the shell, one C function, `extract7z`.
//
// extract7z decompresses a 7z archive (LZMA, LZMA2 and the other methods libarchive
// reads) into a destination directory. The extraction pipeline calls it through
// LZMABridge on its worker thread to turn a `.pkg` package into the UPK file it holds.
//
// The archive is outside input. Before libarchive reads it, its layout is checked
// (SevenZipLayout.h: the header lies inside the file and is not too large). It is then
// read twice: a first pass reads every entry header and rejects the archive before
// anything is written when an entry is not a plain file or directory (symbolic links,
// hard links and devices are refused), is encrypted, has a name that is not text (a lone
// UTF-16 surrogate) or a path engine::CheckRelativePath refuses (empty, absolute, a `..`
// segment, a control character), when two entries clash (the same file twice, a file
// that another entry needs as its directory), or when the archive holds more entries or
// bytes than the caps allow. The second pass writes each file below the destination
// only: directories are walked without following symbolic links, and a file is written
// under a temporary name beside its target and renamed over it once complete, so a
// failed extraction leaves no partial file under a final name. Every byte is checked
// against the archive's CRC: a mismatch fails the extraction (UN7Z_BAD_ARCHIVE); the CRC
// is the only integrity check a package has. Files completed before a failure stay.
//
// Progress: `callback(cur, total)` on the calling thread after each block written, with
// the bytes written so far and the total size of all files written (both scaled down
// together when the total does not fit 32 bits); the callback may be null. Any thread
// may call extract7z; each call is independent. Names in messages are printed with
// engine::PrintableText.
#pragma once

#include <cstdint>

extern "C" {

// Progress callback: bytes written so far and in all.
typedef void (*Un7zProgressCallback)(std::int32_t cur, std::int32_t total);

// Result codes; 0 is success, everything else a failure.
enum Un7zResult : std::int32_t {
    UN7Z_OK = 0,
    UN7Z_BAD_ARGUMENT = 1,  // a null or empty path
    UN7Z_BAD_ARCHIVE = 2,   // cannot open, not a 7z archive, damaged (a CRC mismatch, for
                            // one), unsupported method, larger than the caps
    UN7Z_UNSAFE_ENTRY = 3,  // an entry the rules above refuse; nothing was written
    UN7Z_WRITE_FAILED = 4,  // the destination cannot be written
    UN7Z_STOPPED = 5,       // the caller asked the extraction to stop
};

// Extracts `source` into the existing directory `destination` (both null-terminated
// UTF-8 paths) within the caps of package::PackageLimits::Current(). Answers UN7Z_OK or
// one of the failure codes above.
std::int32_t extract7z(const char* source, const char* destination, Un7zProgressCallback callback);
}

#include <functional>
#include <string>
#include <vector>

#include "engine/core/UpkFormat.h"

namespace package {

// How one extraction runs.
struct Un7zOptions {
    // With 0 or more: an archive whose entries hold more bytes in all is refused before
    // anything is written (UN7Z_BAD_ARCHIVE), and so is an entry that turns out longer
    // than its header says.
    std::int64_t maxBytes = -1;
    // With 0 or more: an archive of more entries is refused before anything is written.
    // It also sets how large the 7z header may be (PackageLimits::MaxSevenZipHeaderBytes);
    // without it, the header may take 64 MiB.
    std::int64_t maxEntries = -1;
    // When set, only the package's UPK archive is extracted and written as `upkName` in
    // the destination: the root file of that name, or else the archive's only root file
    // ending in ".upk" (no such file: UN7Z_BAD_ARCHIVE). Every other entry is skipped with
    // a warning in the log; a package cannot write anything else.
    std::string upkName;
    // Asked before every entry and every block of data; once it answers true the
    // extraction ends with UN7Z_STOPPED (the file in work is not written).
    std::function<bool()> stopRequested;
};

// The extraction with a C++ callback, the reason for a failure in `error` (when given)
// and the options above.
std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t cur, std::int32_t total)>& callback,
                       std::string* error, const Un7zOptions& options);

// The same with only a byte cap (see Un7zOptions::maxBytes).
std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t cur, std::int32_t total)>& callback,
                       std::string* error = nullptr, std::int64_t maxBytes = -1);

// What the shell reads from a package, found without writing anything: its 7z entries,
// the entry it takes as the UPK archive (as Un7zOptions::upkName says) and that archive's
// table of contents, decompressing only as far as the end of the table.
struct PackageContents {
    struct Item {
        std::string path;
        std::int64_t size = 0;
        bool directory = false;
    };
    std::vector<Item> entries;
    std::string upkEntry;
    engine::UpkToc toc;
};

// Fills `contents` for the package `source` under the same checks and caps as the
// extraction (`options`, whose upkName must be set; `limits` for the UPK archive).
// Answers UN7Z_OK or the failure code, with the reason in `error`; a UPK archive the
// table reader refuses is UN7Z_BAD_ARCHIVE.
std::int32_t InspectPackage(const std::string& source, const Un7zOptions& options,
                            const engine::UpkLimits& limits, PackageContents* contents,
                            std::string* error);

}  // namespace package
