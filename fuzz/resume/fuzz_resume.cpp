// Fuzzes the resume record's parser. The parser takes exactly the written form, so a text
// that parses must be that form again when the record is written, and a record's validator
// must be a value a request header may carry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "update/ResumeRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = update::ResumeRecord::Parse(text);
    if (!record) {
        return 0;
    }
    if (record->Format() != text) {
        std::fprintf(stderr, "a parsed record is not written as it was read\n");
        std::abort();
    }
    if (record->length <= 0 || record->etag.empty() == record->lastModified.empty() ||
        record->Validator().find_first_of("\r\n") != std::string_view::npos) {
        std::fprintf(stderr, "a parsed record is not a usable record\n");
        std::abort();
    }
    return 0;
}
