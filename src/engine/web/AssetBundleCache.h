// AssetBundleCache: downloaded asset bundles kept on disk, keyed by their address and their
// content hash, so that a bundle whose hash has not changed loads from the disk instead of
// being fetched again (AssetBundleWebRequest with a hash).
//
// An entry is the file <Directory()>/<key of the address>/<hash>.<version>, where the key
// is a fixed-width hexadecimal digest of the address, so nothing of the address reaches
// the file system. Storing an entry replaces the file atomically and removes the other
// entries of the same address (a new hash supersedes the old one), so the cache holds at
// most one bundle per address. Hashes are 1 to 128 hexadecimal digits (lower case, as the
// manifest keeps them); anything else is not cacheable and ArgumentError.
//
// The directory is `Application::TemporaryCachePath()` + "/AssetBundles" unless a host or
// test sets another; with neither, nothing is cached (Find answers nothing, Store does
// nothing). Frame thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class AssetBundleCache {
public:
    AssetBundleCache() = delete;

    // "" goes back to the default directory.
    static void SetDirectory(std::string directory);
    // The directory in use; empty when there is none (caching off).
    static std::string Directory();

    // Whether `hash` can key an entry (1 to 128 lower-case hexadecimal digits).
    static bool IsCacheableHash(std::string_view hash);

    // The path of the entry, when it exists.
    static std::optional<std::string> Find(std::string_view url, std::string_view hash,
                                           std::uint32_t version);
    // Writes the entry (IOError when the disk refuses; the earlier entries are then kept).
    static void Store(std::string_view url, std::string_view hash, std::uint32_t version,
                      std::span<const std::uint8_t> bytes);
    // Removes the entry, if any (a damaged file, for one).
    static void Remove(std::string_view url, std::string_view hash, std::uint32_t version);
    // Removes every entry.
    static void Clear();
};

}  // namespace engine
