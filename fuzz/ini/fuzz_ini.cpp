// Fuzzes the configuration store's parser with bytes in memory and, when the first byte
// is odd, with the same bytes read from a file (byte-order marks, UTF-16, line breaks).
// Whatever parses must be written in a form that parses back to the same content: the
// same sections and keys in the same order, texts without '"' unchanged, texts with '"'
// absent, floats within their seven written digits (whole ones as integers), and keys of
// absent values not written at all.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "config/UG_ConfigUtlis.h"
#include "engine/core/Errors.h"

namespace {

using Value = UG_ConfigUtlis::Value;

[[noreturn]] void Fail(const char* what, const std::string& section, const std::string& key) {
    std::fprintf(stderr, "round trip broke (%s) at [%s] %s\n", what, section.c_str(), key.c_str());
    std::abort();
}

bool SameFloat(float a, float b) {
    const float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= std::fmax(scale * 2e-6f, 1e-44f);
}

// `second` holds what `first` became after a save and a load.
void CheckValue(const Value& first, const Value* second, const std::string& section,
                const std::string& key) {
    if (std::holds_alternative<std::monostate>(first)) {
        if (second != nullptr) {
            Fail("absent value was written", section, key);
        }
        return;
    }
    if (second == nullptr) {
        Fail("value lost", section, key);
    }
    if (const auto* text = std::get_if<std::string>(&first)) {
        if (text->find('"') != std::string::npos) {
            if (!std::holds_alternative<std::monostate>(*second)) {
                Fail("text with a quote did not read back as absent", section, key);
            }
        } else if (*second != first) {
            Fail("text changed", section, key);
        }
        return;
    }
    if (const auto* number = std::get_if<float>(&first)) {
        float back = 0.0f;
        if (const auto* f = std::get_if<float>(second)) {
            back = *f;
        } else if (const auto* i = std::get_if<std::int32_t>(second)) {
            back = static_cast<float>(*i);
        } else {
            Fail("float became another type", section, key);
        }
        if (!SameFloat(*number, back)) {
            Fail("float changed", section, key);
        }
        return;
    }
    if (*second != first) {
        Fail("value changed", section, key);
    }
}

void CheckRoundTrip(const UG_ConfigUtlis& first) {
    const std::string text = first.ToText();
    UG_ConfigUtlis second;
    try {
        second.Init(std::vector<std::uint8_t>(text.begin(), text.end()), "");
    } catch (const engine::Error& error) {
        std::fprintf(stderr, "written form does not parse: %s\n", error.what());
        std::abort();
    }
    // Sections keep their order, minus those that held only absent values.
    auto next = second.GetContent().begin();
    for (const auto& [name, section] : first.GetContent()) {
        bool written = false;
        for (const auto& [key, value] : section) {
            written = written || !std::holds_alternative<std::monostate>(value);
        }
        if (!written) {
            if (second.GetSection(name) != nullptr) {
                Fail("empty section appeared", name, "");
            }
            continue;
        }
        if (next == second.GetContent().end() || next->first != name) {
            Fail("section order", name, "");
        }
        for (const auto& [key, value] : section) {
            CheckValue(value, next->second.Find(key), name, key);
        }
        ++next;
    }
    if (next != second.GetContent().end()) {
        Fail("extra section", next->first, "");
    }
}

// Typed reads answer or raise a type mismatch; nothing else.
void ReadEverything(const UG_ConfigUtlis& store) {
    for (const auto& [name, section] : store.GetContent()) {
        for (const auto& [key, value] : section) {
            try {
                (void)store.GetInt(name, key);
            } catch (const engine::TypeMismatchError&) {
            }
            try {
                (void)store.GetString(name, key);
            } catch (const engine::TypeMismatchError&) {
            }
        }
        (void)store.GetSectionLines(name);
    }
}

std::string TempPath() {
    return "/tmp/fuzz_ini_" + std::to_string(::getpid()) + ".ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool fromFile = (data[0] & 1) != 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    UG_ConfigUtlis store;
    try {
        if (fromFile) {
            const std::string path = TempPath();
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) {
                return 0;
            }
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            store.Init(path, true);
        } else {
            store.Init(bytes, "");
        }
    } catch (const engine::FormatError&) {
        ReadEverything(store);  // the part before the bad line stays usable
        return 0;
    }
    ReadEverything(store);
    CheckRoundTrip(store);
    return 0;
}
