// BundleContainer: the container of asset bundles, which is the UPK archive layout
// (docs/bundle_format.md) read and written through the one UPK codec
// (engine/core/UpkFormat.h), so that bundles and packages follow one policy for counts,
// entry paths and data ranges.
//
// `ReadIndex` checks everything against the data before anything is used; corrupt or
// truncated input is refused with a reason and nothing outside the data is read. Internal
// to the bundle library; any thread (no shared state).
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
};

}  // namespace engine
