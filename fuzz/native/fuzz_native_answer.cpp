// Fuzzes the reading of the native side's answers (the texts sent to CallKernoFunc and
// CallPureKernoFunc): a text gives the member's text or raises FormatError, nothing else,
// and a member found is a member the text holds.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot/platform/KernoAnswer.h"
#include "engine/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* member : {"EventName", "LuaName", "MethodName", "Result"}) {
        std::string value;
        try {
            value = platform::AnswerMember(text, member, "fuzz");
        } catch (const engine::FormatError&) {
            continue;
        }
        const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object() || !parsed.contains(member) || parsed[member] != value) {
            std::fprintf(stderr, "answer member %s read as '%s' from '%s'\n", member, value.c_str(),
                         text.c_str());
            std::abort();
        }
    }
    return 0;
}
