// Runs extract7z on arbitrary bytes written to a scratch file, extracting into a scratch
// directory that is wiped after every input. Whatever happens, extract7z must answer a
// result code, and nothing may appear outside the target directory.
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

// libarchive sizes some of its buffers from header fields (entry and stream counts, which it
// accepts up to 10^8, and the LZMA dictionary, up to 4 GiB), so a crafted header makes it
// ask for absurd amounts; on a device such a request fails and extract7z reports a damaged
// archive. Let the sanitizer answer null the same way, and let large requests through the
// fuzzer's malloc limit (they are reserved, hardly touched); the resident-memory limit
// (-rss_limit_mb, 2 GiB by default) still catches memory that is really used.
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
    static char limit[] = "-malloc_limit_mb=16384";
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string archive = g_scratch + "/in.7z";
    const std::string target = g_scratch + "/out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(target);
    std::int64_t last = -1;
    const std::int32_t result = package::Extract7z(
        archive, target,
        [&last](std::int32_t cur, std::int32_t total) {
            if (cur < 0 || total < 0 || cur > total || cur < last) {
                __builtin_trap();
            }
            last = cur;
        },
        nullptr, MAX_OUTPUT);
    if (result < UN7Z_OK || result > UN7Z_WRITE_FAILED) {
        __builtin_trap();
    }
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
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::remove(archive, ignored);
    return 0;
}
