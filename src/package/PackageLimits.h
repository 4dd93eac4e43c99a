// PackageLimits: the caps on what one package may make the shell do, a process-wide
// setting.
//
// Packages come from the installer and from the update server, and both may be damaged
// or hostile; the formats alone let a few kilobytes announce millions of entries or
// gigabytes of output. Two caps bound the work of one package, whatever it holds:
//
// - maxEntries: the entries of its 7z archive, and the entries of its UPK archive (each
//   counted on its own). Default engine::UPK_DEFAULT_MAX_ENTRIES (200000).
// - maxExtractedBytes: the bytes its 7z entries hold in all, and the bytes its UPK's
//   entries hold in all. Default engine::UPK_MAX_SIZE (2 GiB - 1, the UPK format's own
//   limit, so the default refuses no valid package).
//
// From maxEntries follows a third: the 7z header (the list of entries) may take 16 MiB
// plus 256 bytes per allowed entry (MaxSevenZipHeaderBytes).
//
// The host sets them once at start-up, before any extraction, when its game needs other
// values (SetCurrent); docs/upk_format.md lists them. The extraction pipeline copies the
// current values into each worker; UG_UPKFolder, extract7z, LZMABridge and brannic-pack
// read them once per call. Any thread.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/core/UpkFormat.h"

namespace package {

struct PackageLimits {
    std::int64_t maxEntries = engine::UPK_DEFAULT_MAX_ENTRIES;
    std::int64_t maxExtractedBytes = engine::UPK_MAX_SIZE;

    // The current setting (the defaults until SetCurrent).
    static PackageLimits Current();
    // ArgumentError for a cap below 1.
    static void SetCurrent(const PackageLimits& limits);

    engine::UpkLimits ForUpk() const { return {maxEntries, maxExtractedBytes}; }
    std::int64_t MaxSevenZipHeaderBytes() const {
        constexpr std::int64_t BASE = 16 << 20;
        constexpr std::int64_t MOST = std::numeric_limits<std::int64_t>::max();
        return maxEntries > (MOST - BASE) / 256 ? MOST : BASE + 256 * maxEntries;
    }
};

// Sets the limits for the scope's length and restores the earlier ones; for tests and
// tools.
class ScopedPackageLimits {
public:
    explicit ScopedPackageLimits(const PackageLimits& limits)
        : m_previous(PackageLimits::Current()) {
        PackageLimits::SetCurrent(limits);
    }
    ~ScopedPackageLimits() { PackageLimits::SetCurrent(m_previous); }
    ScopedPackageLimits(const ScopedPackageLimits&) = delete;
    ScopedPackageLimits& operator=(const ScopedPackageLimits&) = delete;

private:
    PackageLimits m_previous;
};

}  // namespace package
