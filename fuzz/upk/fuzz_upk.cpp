// Feeds arbitrary bytes to the UPK table-of-contents reader. Whatever it accepts must
// satisfy the rules the unpacker relies on, and is then unpacked for real into a scratch
// directory (wiped after every input): the unpacker must write nothing outside it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "engine/core/UpkFormat.h"
#include "package/SafeTree.h"
#include "package/UG_UPKFolder.h"

namespace fs = std::filesystem;

namespace {

class NullSink : public engine::ILogSink {
public:
    void Write(engine::LogLevel, std::string_view) override {}
};

std::string g_scratch;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void Unpack(const std::uint8_t* data, std::size_t size) {
    const std::string archive = g_scratch + "/in.upk";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(g_scratch + "/out");
    try {
        Compress::UPK::UG_UPKFolder::UnPackFolder(archive, g_scratch + "/out/", {});
    } catch (const engine::Error&) {
        // A name the file system refuses: failures the headers cannot show.
    }
    // Only the archive and the target exist in the scratch directory.
    for (const auto& entry : fs::directory_iterator(g_scratch)) {
        const std::string name = entry.path().filename().string();
        Check(name == "in.upk" || name == "out");
    }
    std::error_code ignored;
    fs::remove_all(g_scratch + "/out", ignored);
    fs::remove(archive, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::AddSink(std::make_shared<NullSink>());
    std::string pattern = (fs::temp_directory_path() / "fuzz-upk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    g_scratch = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::MemoryByteSource source(data, size);
    engine::UpkToc toc;
    try {
        toc = engine::UpkToc::DecodeFrom(source);
    } catch (const engine::FormatError&) {
        return 0;
    }
    std::int64_t total = 0;
    std::unordered_set<std::int32_t> ids;
    for (const engine::UpkEntry& entry : toc.entries) {
        Check(entry.startPos >= 0 && entry.size >= 0);
        Check(static_cast<std::int64_t>(entry.startPos) + entry.size <= toc.archiveSize);
        Check(entry.pathLength == static_cast<std::int32_t>(entry.path.size()));
        Check(engine::CheckRelativePath(entry.path).empty());
        Check(engine::IsValidUtf8(entry.path));
        Check(ids.insert(entry.id).second);
        total += entry.size;
    }
    Check(total == toc.totalSize);
    Check(toc.headersEnd <= toc.archiveSize);
    Check(total <= toc.archiveSize - toc.headersEnd);
    Check(toc.count > 0 || toc.archiveSize == 4);
    Check(static_cast<std::int64_t>(toc.entries.size()) <= engine::UPK_DEFAULT_MAX_ENTRIES);
    // No two entries share a byte.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const engine::UpkEntry& entry : toc.entries) {
        if (entry.size > 0) {
            ranges.emplace_back(entry.startPos,
                                entry.startPos + static_cast<std::int64_t>(entry.size));
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        Check(ranges[i].first >= ranges[i - 1].second);
    }
    // No path is another's directory or itself again, whichever separator it uses.
    Check(!engine::FindTreeClash(toc.entries.size(), [&](std::size_t i) {
               return engine::TreeName{toc.entries[i].path, false};
           }).has_value());
    if (!toc.entries.empty()) {
        Unpack(data, size);
    }
    return 0;
}
