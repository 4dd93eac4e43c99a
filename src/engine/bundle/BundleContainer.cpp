#include "engine/bundle/BundleContainer.h"

#include <string_view>
#include <unordered_set>

#include "engine/core/Errors.h"

namespace engine {

namespace {

std::uint32_t ReadLe32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void WriteLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}

bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t MIN_FOR_LENGTH[] = {0, 0x80, 0x800, 0x10000};
        if (cp < MIN_FOR_LENGTH[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool BundleContainer::ValidPath(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "an entry has an empty path";
        return false;
    }
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
        reason = "an entry path contains NUL or \"\\\"";
        return false;
    }
    if (!ValidUtf8(path)) {
        reason = "an entry path is not UTF-8";
        return false;
    }
    std::size_t start = 0;
    while (true) {
        auto end = path.find('/', start);
        std::string_view part = std::string_view(path).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            reason = "the entry path '" + path + "' is not a plain relative path";
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<BundleContainer::Entry>> BundleContainer::ReadIndex(
    std::span<const std::uint8_t> data, std::string& reason) {
    const std::uint64_t total = data.size();
    if (total < 4) {
        reason = "shorter than the entry count";
        return std::nullopt;
    }
    if (total > MAX_SIZE) {
        reason = "larger than 2 GiB";
        return std::nullopt;
    }
    const auto count = static_cast<std::int32_t>(ReadLe32(data, 0));
    if (count < 0) {
        reason = "negative entry count";
        return std::nullopt;
    }
    // Every header takes at least 16 bytes.
    if (static_cast<std::uint64_t>(count) > (total - 4) / 16) {
        reason = "the entry count exceeds the data";
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::unordered_set<std::int32_t> ids;
    std::unordered_set<std::string> paths;
    std::uint64_t pos = 4;
    for (std::int32_t i = 0; i < count; ++i) {
        if (pos + 16 > total) {
            reason = "entry header " + std::to_string(i) + " is cut off";
            return std::nullopt;
        }
        const auto at = static_cast<std::size_t>(pos);
        const auto id = static_cast<std::int32_t>(ReadLe32(data, at));
        const auto start = static_cast<std::int32_t>(ReadLe32(data, at + 4));
        const auto size = static_cast<std::int32_t>(ReadLe32(data, at + 8));
        const auto pathLength = static_cast<std::int32_t>(ReadLe32(data, at + 12));
        if (id < 0 || start < 0 || size < 0 || pathLength < 0) {
            reason = "entry header " + std::to_string(i) + " has a negative field";
            return std::nullopt;
        }
        pos += 16;
        if (pos + static_cast<std::uint64_t>(pathLength) > total) {
            reason = "the path of entry " + std::to_string(i) + " is cut off";
            return std::nullopt;
        }
        Entry e;
        e.id = id;
        e.offset = static_cast<std::uint32_t>(start);
        e.size = static_cast<std::uint32_t>(size);
        e.path.assign(reinterpret_cast<const char*>(data.data() + pos),
                      static_cast<std::size_t>(pathLength));
        pos += static_cast<std::uint64_t>(pathLength);
        if (!ValidPath(e.path, reason)) {
            return std::nullopt;
        }
        if (!ids.insert(id).second) {
            reason = "two entries have the id " + std::to_string(id);
            return std::nullopt;
        }
        if (!paths.insert(e.path).second) {
            reason = "two entries have the path '" + e.path + "'";
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    const std::uint64_t headersEnd = pos;
    for (const auto& e : entries) {
        if (e.offset < headersEnd ||
            static_cast<std::uint64_t>(e.offset) + static_cast<std::uint64_t>(e.size) > total) {
            reason = "the data of entry '" + e.path + "' lies outside the data area";
            return std::nullopt;
        }
    }
    return entries;
}

std::vector<std::uint8_t> BundleContainer::Write(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    std::uint64_t headers = 4;
    std::uint64_t dataSize = 0;
    std::unordered_set<std::string> paths;
    for (const auto& [path, bytes] : entries) {
        std::string reason;
        if (!ValidPath(path, reason)) {
            throw ArgumentError(reason);
        }
        if (!paths.insert(path).second) {
            throw ArgumentError("two entries have the path '" + path + "'");
        }
        headers += 16 + path.size();
        dataSize += bytes.size();
    }
    if (headers + dataSize > MAX_SIZE) {
        throw ArgumentError("an asset bundle must stay below 2 GiB");
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(headers + dataSize));
    WriteLe32(out, static_cast<std::uint32_t>(entries.size()));
    auto offset = static_cast<std::uint32_t>(headers);
    std::uint32_t id = 0;
    for (const auto& [path, bytes] : entries) {
        WriteLe32(out, id++);
        WriteLe32(out, offset);
        WriteLe32(out, static_cast<std::uint32_t>(bytes.size()));
        WriteLe32(out, static_cast<std::uint32_t>(path.size()));
        out.insert(out.end(), path.begin(), path.end());
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& [path, bytes] : entries) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace engine
