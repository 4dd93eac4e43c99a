// Fuzzes the native file's reader with bytes in memory. A file is accepted or refused
// with FormatError, nothing else; every answer it accepts fills for calls with zero to
// nine arguments (raising ArgumentError only for a placeholder past the arguments), an
// object answer always fills to a JSON object, and a message always fills.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/native/DesktopAnswers.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "native file: %s (%s)\n", what, detail.c_str());
    std::abort();
}

void CheckFill(const engine::NativeAnswer& answer, const std::vector<engine::NativeArg>& args,
               bool mayLackArguments) {
    std::string text;
    try {
        text = engine::DesktopAnswers::Fill(answer, args);
    } catch (const engine::ArgumentError& error) {
        if (!mayLackArguments) {
            Fail("a fill failed", error.what());
        }
        return;
    }
    if (answer.text && answer.isObject) {
        const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!value.is_object()) {
            Fail("an object answer did not fill to a JSON object", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::DesktopAnswers set;
    try {
        set = engine::DesktopAnswers::FromText(text, engine::RuntimePlatform::Android, "fuzz");
    } catch (const engine::FormatError&) {
        return 0;
    }
    std::vector<engine::NativeArg> args;
    const std::vector<engine::NativeArg> values = {std::string("a\"b\\"),
                                                   std::int64_t{-3},
                                                   0.5,
                                                   true,
                                                   std::monostate{},
                                                   std::string("\xff\xfe"),
                                                   std::string("$1"),
                                                   std::string(),
                                                   std::int64_t{1} << 62};
    for (std::size_t n = 0; n <= values.size(); ++n) {
        for (const auto& [method, answer] : set.Answers()) {
            if (method.empty()) {
                Fail("an empty method name was accepted", method);
            }
            CheckFill(answer, args, /*mayLackArguments=*/n < 9);
        }
        if (n < values.size()) {
            args.push_back(values[n]);
        }
    }
    for (const engine::NativeAnswer& message : set.Messages()) {
        if (!message.text || message.delay.kind == engine::NativeDelay::Kind::Never) {
            Fail("a message without text or with \"never\" was accepted", message.method);
        }
        CheckFill(message, {}, /*mayLackArguments=*/false);
    }
    return 0;
}
