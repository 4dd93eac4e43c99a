#include "engine/bundle/BundleContainer.h"

#include "engine/core/Errors.h"
#include "engine/core/UpkFormat.h"

namespace engine {

std::optional<std::vector<BundleContainer::Entry>> BundleContainer::ReadIndex(
    std::span<const std::uint8_t> data, std::string& reason) {
    if (data.size() > MAX_SIZE) {
        reason = "larger than 2 GiB";
        return std::nullopt;
    }
    MemoryByteSource source(data.data(), data.size());
    UpkToc toc;
    try {
        toc = UpkToc::DecodeFrom(source);
    } catch (const FormatError& error) {
        reason = error.what();
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(toc.entries.size());
    for (UpkEntry& e : toc.entries) {
        entries.push_back({e.id, std::move(e.path), static_cast<std::uint32_t>(e.startPos),
                           static_cast<std::uint32_t>(e.size)});
    }
    return entries;
}

std::vector<std::uint8_t> BundleContainer::Write(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    std::vector<std::pair<std::string, std::int64_t>> files;
    files.reserve(entries.size());
    for (const auto& [path, bytes] : entries) {
        files.emplace_back(path, static_cast<std::int64_t>(bytes.size()));
    }
    UpkToc toc;
    try {
        toc = UpkToc::LayOut(files);
    } catch (const ArgumentError& error) {
        throw ArgumentError(std::string("cannot write an asset bundle: ") + error.what());
    }
    std::string headers;
    headers.reserve(static_cast<std::size_t>(toc.headersEnd));
    toc.EncodeTo(&headers);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(toc.archiveSize));
    out.insert(out.end(), headers.begin(), headers.end());
    for (const auto& [path, bytes] : entries) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace engine
