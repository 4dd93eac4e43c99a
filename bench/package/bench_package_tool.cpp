// bench_package_tool: the brannic side of the package benchmarks (bench/package/run.sh).
//
//   bench_package_tool tree DIR FILES BYTES random|text   write FILES files of BYTES in all
//   bench_package_tool unpack IN.upk OUTDIR                UG_UPKFolder::UnPackFolder
//   bench_package_tool extract IN.pkg OUTDIR               extract7z
//
// unpack and extract print "VmHWM <kB>" (the process's peak resident memory) when done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "engine/core/Log.h"
#include "package/UG_UPKFolder.h"
#include "package/un7z/Un7z.h"

namespace fs = std::filesystem;

namespace {

class QuietSink : public engine::ILogSink {
public:
    void Write(engine::LogLevel level, std::string_view message) override {
        if (level != engine::LogLevel::Info) {
            std::cerr << message << '\n';
        }
    }
};

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Words of a small vocabulary with numbers: text that LZMA compresses several times.
void FillText(std::string& buffer, std::mt19937_64& random) {
    static const char* const WORDS[] = {"sprite", "atlas",  "panel", "button", "texture",
                                        "shader", "prefab", "scene", "bundle", "lua",
                                        "hero",   "skill",  "level", "reward", "config"};
    std::size_t i = 0;
    while (i < buffer.size()) {
        std::string word = WORDS[random() % 15];
        word += random() % 4 == 0 ? "\n" : " ";
        if (random() % 3 == 0) {
            word = std::to_string(random() % 10000) + word;
        }
        for (char c : word) {
            if (i == buffer.size()) {
                break;
            }
            buffer[i++] = c;
        }
    }
}

int Tree(const std::string& dir, long files, long long bytes, bool text) {
    std::mt19937_64 random(42);
    const long long per = bytes / files;
    std::string buffer;
    for (long i = 0; i < files; ++i) {
        const std::string sub = dir + "/d" + std::to_string(i % 20) + "/s" + std::to_string(i % 7);
        fs::create_directories(sub);
        long long size = per;
        if (i == files - 1) {
            size = bytes - per * (files - 1);
        }
        buffer.resize(static_cast<std::size_t>(size));
        if (text) {
            FillText(buffer, random);
        } else {
            for (std::size_t k = 0; k + 8 <= buffer.size(); k += 8) {
                const std::uint64_t v = random();
                std::memcpy(&buffer[k], &v, 8);
            }
        }
        std::ofstream out(sub + "/f" + std::to_string(i) + ".bin", std::ios::binary);
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!out) {
            std::cerr << "cannot write below " << sub << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    engine::Log::AddSink(std::make_shared<QuietSink>());
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "tree" && argc == 6) {
            return Tree(argv[2], std::atol(argv[3]), std::atoll(argv[4]),
                        std::string(argv[5]) == "text");
        }
        if (command == "unpack" && argc == 4) {
            std::string out = argv[3];
            fs::create_directories(out);
            if (!out.ends_with('/')) {
                out += '/';
            }
            Compress::UPK::UG_UPKFolder::UnPackFolder(argv[2], out, {});
            std::printf("VmHWM %ld\n", PeakResidentKb());
            return 0;
        }
        if (command == "extract" && argc == 4) {
            fs::create_directories(argv[3]);
            std::string error;
            const int result = package::Extract7z(argv[2], argv[3], {}, &error);
            if (result != 0) {
                std::cerr << "extract7z " << result << ": " << error << '\n';
                return 1;
            }
            std::printf("VmHWM %ld\n", PeakResidentKb());
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: bench_package_tool tree DIR FILES BYTES random|text\n"
                 "       bench_package_tool unpack IN.upk OUTDIR\n"
                 "       bench_package_tool extract IN.pkg OUTDIR\n";
    return 2;
}
