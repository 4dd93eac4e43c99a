// BundleContainer: reads and writes the container layout of asset bundles — the UPK
// archive layout (docs/bundle_format.md): a little-endian 32-bit entry count, the entry
// headers (id, data offset, data size, path length, UTF-8 path), then the entries'
// bytes.
//
// `ReadIndex` checks everything against the data before anything is used: the count
// against the space the headers need, every header and path against the end of the data,
// every data range against the space after the headers, ids and paths for duplicates,
// paths for UTF-8 and for being plain relative paths. Corrupt or truncated input is
// refused with a reason; nothing outside the data is read. Internal to the bundle
// library; any thread (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class BundleContainer {
public:
    struct Entry {
        std::int32_t id = 0;
        std::string path;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    // Offsets and sizes are signed 32-bit: a container stays below 2 GiB.
    static constexpr std::uint64_t MAX_SIZE = 0x7FFFFFFFULL;

    // The entries in header order, or nullopt with `reason` set.
    static std::optional<std::vector<Entry>> ReadIndex(std::span<const std::uint8_t> data,
                                                       std::string& reason);

    // Lays out `entries` (path, bytes) in the given order, ids 0, 1, 2 ... and data without
    // gaps. Raises ArgumentError for a path that ReadIndex would refuse, for duplicate
    // paths and for a container of 2 GiB or more.
    static std::vector<std::uint8_t> Write(
        const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries);

    // Whether `path` is acceptable as an entry path (non-empty UTF-8, no NUL, no "\", not
    // absolute, no empty, "." or ".." segment); `reason` says why not.
    static bool ValidPath(const std::string& path, std::string& reason);
};

}  // namespace engine
