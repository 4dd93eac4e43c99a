#include "engine/web/AssetBundleCache.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_HASH_DIGITS = 128;

std::string& ChosenDirectory() {
    static std::string directory;
    return directory;
}

// Two FNV-1a digests (of the address, and of the address reversed): 32 hexadecimal digits
// that name the address's folder.
std::string KeyOf(std::string_view url) {
    std::uint64_t a = 14695981039346656037ULL;
    std::uint64_t b = a;
    for (std::size_t i = 0; i < url.size(); ++i) {
        a = (a ^ static_cast<unsigned char>(url[i])) * 1099511628211ULL;
        b = (b ^ static_cast<unsigned char>(url[url.size() - 1 - i])) * 1099511628211ULL;
    }
    return fmt::format("{:016x}{:016x}", a, b);
}

std::string EntryName(std::string_view hash, std::uint32_t version) {
    if (!AssetBundleCache::IsCacheableHash(hash)) {
        throw ArgumentError("'" + std::string(hash) + "' cannot key an asset bundle cache entry");
    }
    return std::string(hash) + "." + std::to_string(version);
}

}  // namespace

void AssetBundleCache::SetDirectory(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    ChosenDirectory() = std::move(directory);
}

std::string AssetBundleCache::Directory() {
    if (!ChosenDirectory().empty()) {
        return ChosenDirectory();
    }
    const std::string& temporary = Application::TemporaryCachePath();
    return temporary.empty() ? std::string() : temporary + "/AssetBundles";
}

bool AssetBundleCache::IsCacheableHash(std::string_view hash) {
    return !hash.empty() && hash.size() <= MAX_HASH_DIGITS &&
           std::all_of(hash.begin(), hash.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> AssetBundleCache::Find(std::string_view url, std::string_view hash,
                                                  std::uint32_t version) {
    const std::string directory = Directory();
    if (directory.empty()) {
        return std::nullopt;
    }
    const std::string path = directory + "/" + KeyOf(url) + "/" + EntryName(hash, version);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

void AssetBundleCache::Store(std::string_view url, std::string_view hash, std::uint32_t version,
                             std::span<const std::uint8_t> bytes) {
    const std::string directory = Directory();
    if (directory.empty()) {
        return;
    }
    const std::string entry = EntryName(hash, version);
    const std::string folder = directory + "/" + KeyOf(url);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw IOError("cannot create the asset bundle cache folder " + folder + ": " +
                      error.message());
    }
    WriteFileAtomically(
        folder + "/" + entry,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (const auto& other : fs::directory_iterator(folder, error)) {
        if (other.path().filename() != entry) {
            std::error_code ignored;
            fs::remove(other.path(), ignored);
        }
    }
}

void AssetBundleCache::Remove(std::string_view url, std::string_view hash, std::uint32_t version) {
    const std::string directory = Directory();
    if (directory.empty()) {
        return;
    }
    std::error_code error;
    fs::remove(directory + "/" + KeyOf(url) + "/" + EntryName(hash, version), error);
}

void AssetBundleCache::Clear() {
    const std::string directory = Directory();
    if (directory.empty()) {
        return;
    }
    std::error_code error;
    fs::remove_all(directory, error);
}

}  // namespace engine
