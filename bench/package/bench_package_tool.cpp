// bench_package_tool: the brannic side of the package benchmarks (bench/package/run.sh).
//
//   bench_package_tool tree DIR FILES BYTES random|text   write FILES files of BYTES in all
//   bench_package_tool unpack IN.upk OUTDIR                UG_UPKFolder::UnPackFolder
//   bench_package_tool extract IN.pkg OUTDIR               extract7z as the pipeline calls it
//   bench_package_tool hostile DIR                         write the hostile UPK archives:
//       DIR/empties.upk   200 000 empty entries (the default entry cap) in one directory
//       DIR/deep.upk      10 000 empty entries alternating between two directories 2000
//                         levels deep
//       DIR/many.upk      5 000 000 empty entries (above the cap: refused at once)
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
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/UpkFormat.h"
#include "package/PackageLimits.h"
#include "package/PackageWriter.h"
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

// Writes a UPK archive of empty entries with these paths.
void WriteEmpties(const std::string& path, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::int64_t>> files;
    files.reserve(names.size());
    for (const std::string& name : names) {
        files.emplace_back(name, 0);
    }
    engine::UpkLimits unlimited;
    unlimited.maxEntries = static_cast<std::int64_t>(names.size());
    std::string bytes;
    engine::UpkToc::LayOut(files, unlimited).EncodeTo(&bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int Hostile(const std::string& dir) {
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < 200000; ++i) {
        names.push_back("e/" + std::to_string(i));
    }
    WriteEmpties(dir + "/empties.upk", names);
    std::string deepA = "a";
    std::string deepB = "b";
    for (int level = 1; level < 2000; ++level) {
        deepA += "/a";
        deepB += "/b";
    }
    names.clear();
    for (int i = 0; i < 10000; ++i) {
        names.push_back((i % 2 == 0 ? deepA : deepB) + "/" + std::to_string(i));
    }
    WriteEmpties(dir + "/deep.upk", names);
    names.clear();
    for (int i = 0; i < 5000000; ++i) {
        names.push_back(std::to_string(i));
    }
    WriteEmpties(dir + "/many.upk", names);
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
        if (command == "hostile" && argc == 3) {
            return Hostile(argv[2]);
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
            // As the extraction pipeline does: only the package's UPK archive, within the caps.
            const package::PackageLimits limits = package::PackageLimits::Current();
            package::Un7zOptions options;
            options.maxBytes = limits.maxExtractedBytes;
            options.maxEntries = limits.maxEntries;
            options.upkName = package::UpkNameForPackage(argv[2]);
            const int result = package::Extract7z(argv[2], argv[3], {}, &error, options);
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
                 "       bench_package_tool extract IN.pkg OUTDIR\n"
                 "       bench_package_tool hostile DIR\n";
    return 2;
}
