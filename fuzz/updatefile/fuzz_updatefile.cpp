// Fuzzes the UpdateFile.xml reader. A list that reads must be writable (its entries that
// have a hash), into a new file and over the input document, and read back to the same
// entries in the same order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "update/UG_Tools.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "round trip broke (%s) at \"%s\"\n", what, name.c_str());
    std::abort();
}

// Keeps the reader's and writer's log lines out of the fuzzer's output.
struct QuietLog : engine::ILogSink {
    void Write(engine::LogLevel, std::string_view) override {}
};

const bool s_quiet = [] {
    engine::Log::AddSink(std::make_shared<QuietLog>());
    return true;
}();

void CheckSame(const UG_FileDataMap& written, const UG_FileDataMap& back) {
    if (back.Count() != written.Count()) {
        Fail("entry count", "");
    }
    auto it = back.begin();
    for (const auto& [name, record] : written) {
        if (it->first != name) {
            Fail("name or order", name);
        }
        const UG_FileData& other = *it->second;
        if (other.hash != record->hash || other.length != record->length) {
            Fail("hash or size", name);
        }
        // No module ids are written as the empty text, which reads as one empty id.
        const bool noIds = record->moduleIds.empty() ||
                           (record->moduleIds.size() == 1 && record->moduleIds[0].empty());
        const bool otherNoIds = other.moduleIds.size() == 1 && other.moduleIds[0].empty();
        if (noIds ? !otherNoIds : other.moduleIds != record->moduleIds) {
            Fail("module ids", name);
        }
        ++it;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)s_quiet;
    UG_FileDataMap list;
    try {
        list = UG_Tools::ReadUpdateData(std::vector<std::uint8_t>(data, data + size));
    } catch (const engine::FormatError&) {
        return 0;
    }
    UG_FileDataMap writable;
    for (const auto& [name, record] : list) {
        if (!record->hash.empty()) {
            writable.TryAdd(name, record);
        }
    }
    if (writable.Empty()) {
        return 0;
    }
    const std::string path = "/tmp/fuzz_updatefile_" + std::to_string(::getpid()) + ".xml";
    // Written into a new file, and over a file holding the input itself (the writer keeps
    // that document and replaces the entries of its UpdateFile element).
    for (bool overInput : {false, true}) {
        std::remove(path.c_str());
        if (overInput) {
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) {
                return 0;
            }
            std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
        UG_FileDataMap back;
        try {
            UG_Tools::SaveUpdateData(writable, path);
            UG_Tools::ReadUpdateData(path, back);
        } catch (const engine::Error& error) {
            std::fprintf(stderr, "written list does not read back: %s\n", error.what());
            std::abort();
        }
        CheckSame(writable, back);
    }
    return 0;
}
