// Runs extract7z on arbitrary bytes written to a scratch file, extracting into a scratch
// directory that is wiped after every input: the whole archive, then only the package's
// UPK archive (as the extraction pipeline does), then the package inspection of
// `brannic-pack pkg info`. Whatever happens, each must answer a result code, nothing may
// appear outside the target directory, and the UPK-only form writes at most the one file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "package/un7z/Un7z.h"

namespace fs = std::filesystem;

namespace {

class NullSink : public engine::ILogSink {
public:
    void Write(engine::LogLevel, std::string_view) override {}
};

std::string g_scratch;

// Crafted headers may announce gigabytes; the target refuses archives above this.
constexpr std::int64_t MAX_OUTPUT = 64 * 1024 * 1024;

}  // namespace

// libarchive sizes some of its buffers from header fields. extract7z bounds the header
// itself before libarchive reads it (SevenZipLayout), so entry and stream counts and
// property sizes are bounded by the file or by the header cap; what remains is the LZMA
// dictionary, which a header may set to 4 GiB and which liblzma reserves in one piece
// (hardly touched). On a device such a request fails and extract7z reports a damaged
// archive: let the sanitizer answer null the same way, and let requests up to a little
// more than a dictionary through the fuzzer's malloc limit; anything larger is a finding.
// The resident-memory limit (-rss_limit_mb, 2 GiB by default) still catches memory that
// is really used.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    bool limitGiven = false;
    for (int i = 0; i < *argc; ++i) {
        args.push_back((*argv)[i]);
        limitGiven = limitGiven || std::string((*argv)[i]).rfind("-malloc_limit_mb=", 0) == 0;
    }
    static char limit[] = "-malloc_limit_mb=4608";
    if (!limitGiven) {
        args.insert(args.begin() + 1, limit);
    }
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();

    engine::Log::AddSink(std::make_shared<NullSink>());
    std::string pattern = (fs::temp_directory_path() / "fuzz-un7z-XXXXXX").string();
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

void CheckScratch(const std::string& target) {
    for (const auto& entry : fs::directory_iterator(g_scratch)) {
        const std::string name = entry.path().filename().string();
        if (name != "in.7z" && name != "out") {
            __builtin_trap();
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
        if (entry.is_symlink()) {
            __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string archive = g_scratch + "/in.7z";
    const std::string target = g_scratch + "/out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(target);
    std::int64_t last = -1;
    const auto progress = [&last](std::int32_t cur, std::int32_t total) {
        if (cur < 0 || total < 0 || cur > total || cur < last) {
            __builtin_trap();
        }
        last = cur;
    };
    package::Un7zOptions options;
    options.maxBytes = MAX_OUTPUT;
    options.maxEntries = 10000;
    std::int32_t result = package::Extract7z(archive, target, progress, nullptr, options);
    if (result < UN7Z_OK || result > UN7Z_STOPPED) {
        __builtin_trap();
    }
    CheckScratch(target);
    std::error_code ignored;
    fs::remove_all(target, ignored);

    fs::create_directories(target);
    last = -1;
    options.upkName = "brannic0.upk";
    result = package::Extract7z(archive, target, progress, nullptr, options);
    if (result < UN7Z_OK || result > UN7Z_STOPPED) {
        __builtin_trap();
    }
    CheckScratch(target);
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(target)) {
        if (entry.path().filename() != "brannic0.upk" || ++written > 1) {
            __builtin_trap();
        }
    }
    if (result == UN7Z_OK && written != 1) {
        __builtin_trap();
    }
    fs::remove_all(target, ignored);

    package::PackageContents contents;
    result = package::InspectPackage(archive, options, {}, &contents, nullptr);
    if (result < UN7Z_OK || result > UN7Z_STOPPED) {
        __builtin_trap();
    }
    fs::remove(archive, ignored);
    return 0;
}
