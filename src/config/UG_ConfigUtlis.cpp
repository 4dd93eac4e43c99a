#include "config/UG_ConfigUtlis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "config/NumberText.h"
#include "config/UG_PlatformPathType.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "update/UG_Tools.h"

namespace {

// A configuration file larger than this is refused rather than loaded.
constexpr std::uint64_t MAX_FILE_SIZE = 64 * 1024 * 1024;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Decodes UTF-8, replacing every invalid byte with U+FFFD.
std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = engine::Utf8SequenceLength(text, i);
        if (length == 0) {
            out.append(REPLACEMENT);
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// UTF-16 (after its byte-order mark) to UTF-8; unpaired surrogates become U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                engine::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            out.append(REPLACEMENT);
        } else {
            engine::AppendUtf8(out, u);
        }
    }
    if (i < bytes.size()) {
        out.append(REPLACEMENT);  // a lone last byte
    }
    return out;
}

// The text of a file's bytes: a byte-order mark selects UTF-8 or UTF-16; without one
// the bytes are UTF-8.
std::string DecodeFileText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return SanitizeUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return DecodeUtf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return DecodeUtf16(bytes.substr(2), true);
    }
    return SanitizeUtf8(bytes);
}

// The text without its first and its last code point.
std::string StripFirstAndLast(std::string_view s) {
    const std::size_t first = std::max<std::size_t>(engine::Utf8SequenceLength(s, 0), 1);
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) {
        --last;
    }
    if (last < first) {
        return std::string();
    }
    return std::string(s.substr(first, last - first));
}

std::string Shown(std::string_view text) {
    constexpr std::size_t MAX = 64;
    return text.size() <= MAX ? std::string(text) : std::string(text.substr(0, MAX)) + "...";
}

const char* TagName(UG_ConfigUtlis::ValueType tag) {
    switch (tag) {
        case UG_ConfigUtlis::ValueType::Invalid:
            return "an absent value";
        case UG_ConfigUtlis::ValueType::String:
            return "String";
        case UG_ConfigUtlis::ValueType::Int:
            return "Int";
        case UG_ConfigUtlis::ValueType::Bool:
            return "Bool";
        case UG_ConfigUtlis::ValueType::Float:
            return "Float";
    }
    return "?";
}

UG_ConfigUtlis::ValueType TagOf(const UG_ConfigUtlis::Value& value) {
    return static_cast<UG_ConfigUtlis::ValueType>(value.index());
}

// Splits at CR, LF and CR LF; a break at the very end adds no empty line.
std::vector<std::string> SplitFileLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Splits at every CR and every LF (CR LF gives an extra empty piece). `numbers` gets each
// piece's line number in the text.
std::vector<std::string> SplitEveryBreak(const std::string& text, std::vector<int>& numbers) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    int line = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            pieces.push_back(text.substr(start, i - start));
            numbers.push_back(line);
            if (i < text.size() &&
                !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                ++line;
            }
            start = i + 1;
        }
    }
    return pieces;
}

void CheckName(std::string_view what, std::string_view name, bool isKey) {
    const char* bad = isKey ? "\r\n[]=" : "\r\n[]";
    if (name.find_first_of(bad) != std::string_view::npos ||
        (isKey &&
         (name.starts_with('#') || engine::TrimUnicodeWhitespace(name).size() != name.size()))) {
        throw engine::ArgumentError(std::string("UG_ConfigUtlis: the ") + std::string(what) +
                                    " \"" + Shown(name) +
                                    "\" cannot be written to a configuration file");
    }
}

}  // namespace

void UG_ConfigUtlis::Init(const std::string& configName, bool absolute) {
    Load([&] {
        if (absolute) {
            m_path = configName;
        } else {
            const std::string persistent =
                UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath, configName);
            std::error_code error;
            if (!engine::Application::IsEditor() &&
                std::filesystem::is_regular_file(persistent, error)) {
                m_path = persistent;
            } else {
                m_path = UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_FileStreamingPath,
                                                   configName);
            }
        }
        LoadFile();
    });
}

void UG_ConfigUtlis::Init(bool /*isEditor*/, const std::string& configName) {
    Load([&] {
        m_path = UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_FileStreamingPath, configName);
        LoadFile();
    });
}

void UG_ConfigUtlis::Init(const std::vector<std::uint8_t>& content, const std::string& path) {
    Load([&] {
        m_path = path;
        m_content.Clear();
        const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
        // The same decoding as a file's: a byte-order mark selects UTF-8 or UTF-16 (left
        // in, a mark would become part of the first line and turn "[GameData]" into
        // another section); then the text is split at every break.
        std::vector<int> numbers;
        std::vector<std::string> lines = SplitEveryBreak(DecodeFileText(bytes), numbers);
        LoadLines(std::move(lines), &numbers);
        m_bDirty = true;
    });
}

void UG_ConfigUtlis::Load(const std::function<void()>& load) {
    m_loadFailure = "its loading did not finish";
    try {
        load();
    } catch (const std::exception& error) {
        m_loadFailure = error.what();
        throw;
    }
    m_loadFailure.clear();
}

void UG_ConfigUtlis::RefuseIfNotLoaded(const std::string& operation) const {
    if (m_loadFailure.empty()) {
        return;
    }
    throw engine::InvalidOperationError(
        "UG_ConfigUtlis: cannot " + operation + ": " +
        (m_path.empty() ? std::string("the content") : m_path) +
        " was not read completely, and saving what was read would drop the rest (" +
        Shown(m_loadFailure) + "); load it again, or start a new file from empty bytes");
}

void UG_ConfigUtlis::LoadFile() {
    engine::UniqueFd fd = engine::OpenRegularFile(m_path, O_RDONLY | O_CREAT);
    const std::uint64_t size = engine::RegularFileSize(fd.Get(), m_path);
    if (size > MAX_FILE_SIZE) {
        throw engine::PosixError("cannot read " + m_path, EFBIG);
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    bytes.resize(engine::ReadFully(fd.Get(), bytes.data(), bytes.size(), m_path));
    m_content.Clear();
    LoadLines(SplitFileLines(DecodeFileText(bytes)), nullptr);
}

void UG_ConfigUtlis::LoadLines(std::vector<std::string> lines,
                               const std::vector<int>* lineNumbers) {
    m_allLines = std::move(lines);
    ParseLines(m_allLines, lineNumbers);
}

void UG_ConfigUtlis::ParseContent(const std::vector<std::string>& lines) {
    ParseLines(lines, nullptr);
}

void UG_ConfigUtlis::ParseLines(const std::vector<std::string>& lines,
                                const std::vector<int>* lineNumbers) {
    std::string section(DEFAULT_SECTION);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = engine::TrimUnicodeWhitespace(lines[i]);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.find_first_of("[]") != std::string_view::npos) {
            section.clear();
            for (char c : line) {
                if (c != '[' && c != ']') {
                    section.push_back(c);
                }
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        const std::string key(engine::TrimUnicodeWhitespace(line.substr(0, eq)));
        const std::string_view text =
            eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);

        Value value;
        const ValueType tag = GetValueType(text);
        bool parsed = true;
        switch (tag) {
            case ValueType::String:
                value = StripFirstAndLast(text);
                break;
            case ValueType::Invalid:
                break;
            case ValueType::Float:
                if (auto number = config::NumberText::ParseFloat(text)) {
                    value = *number;
                } else {
                    parsed = false;
                }
                break;
            case ValueType::Bool:
                value = engine::AsciiLower(text) == "true";
                break;
            case ValueType::Int:
                if (auto number = config::NumberText::ParseInt32(text)) {
                    value = *number;
                } else {
                    parsed = false;
                }
                break;
        }
        if (!parsed) {
            const int lineNumber =
                lineNumbers != nullptr ? (*lineNumbers)[i] : static_cast<int>(i) + 1;
            std::string where = m_path.empty() ? std::string() : m_path + ": ";
            throw engine::FormatError(where + "line " + std::to_string(lineNumber) +
                                      ": the value \"" + Shown(text) + "\" of key \"" + Shown(key) +
                                      "\" in section [" + Shown(section) + "] is not a valid " +
                                      TagName(tag));
        }
        m_content.GetOrAdd(section).InsertOrAssign(key, std::move(value));
    }
}

UG_ConfigUtlis::ValueType UG_ConfigUtlis::GetValueType(std::string_view text) {
    std::size_t quotes = 0;
    std::size_t points = 0;
    for (char c : text) {
        quotes += c == '"';
        points += c == '.';
    }
    if (quotes == 2) {
        return ValueType::String;
    }
    if (quotes > 0) {
        return ValueType::Invalid;
    }
    if (points == 1) {
        return ValueType::Float;
    }
    const std::string lower = engine::AsciiLower(text);
    if (lower == "true" || lower == "false") {
        return ValueType::Bool;
    }
    return ValueType::Int;
}

const UG_ConfigUtlis::Value* UG_ConfigUtlis::FindValue(const std::string& section,
                                                       const std::string& key) const {
    const Section* found = m_content.Find(section);
    return found != nullptr ? found->Find(key) : nullptr;
}

void UG_ConfigUtlis::FailMismatch(const std::string& section, const std::string& key,
                                  const Value& stored, ValueType wanted) const {
    std::string where = m_path.empty() ? std::string() : m_path + ": ";
    throw engine::TypeMismatchError(where + "[" + Shown(section) + "] " + Shown(key) + " holds " +
                                    TagName(TagOf(stored)) + ", not " + TagName(wanted));
}

template <typename T>
T UG_ConfigUtlis::GetNumber(const std::string& section, const std::string& key,
                            ValueType tag) const {
    const Value* value = FindValue(section, key);
    if (value == nullptr) {
        return T{};
    }
    if (const T* typed = std::get_if<T>(value)) {
        return *typed;
    }
    FailMismatch(section, key, *value, tag);
}

std::int32_t UG_ConfigUtlis::GetInt(const std::string& section, const std::string& key) const {
    return GetNumber<std::int32_t>(section, key, ValueType::Int);
}
std::int32_t UG_ConfigUtlis::GetInt(const std::string& key) const {
    return GetInt(m_defaultSection, key);
}
bool UG_ConfigUtlis::GetBool(const std::string& section, const std::string& key) const {
    return GetNumber<bool>(section, key, ValueType::Bool);
}
bool UG_ConfigUtlis::GetBool(const std::string& key) const {
    return GetBool(m_defaultSection, key);
}
float UG_ConfigUtlis::GetFloat(const std::string& section, const std::string& key) const {
    return GetNumber<float>(section, key, ValueType::Float);
}
float UG_ConfigUtlis::GetFloat(const std::string& key) const {
    return GetFloat(m_defaultSection, key);
}

std::optional<std::string> UG_ConfigUtlis::GetString(const std::string& section,
                                                     const std::string& key) const {
    const Value* value = FindValue(section, key);
    if (value == nullptr || std::holds_alternative<std::monostate>(*value)) {
        return std::nullopt;
    }
    if (const std::string* text = std::get_if<std::string>(value)) {
        return *text;
    }
    FailMismatch(section, key, *value, ValueType::String);
}
std::optional<std::string> UG_ConfigUtlis::GetString(const std::string& key) const {
    return GetString(m_defaultSection, key);
}

template <typename T>
void UG_ConfigUtlis::SetValue(const std::string& section, const std::string& key, T value,
                              ValueType tag) {
    CheckName("section", section, false);
    CheckName("key", key, true);
    RefuseIfNotLoaded("set [" + Shown(section) + "] " + Shown(key));
    if (const Value* stored = FindValue(section, key)) {
        const bool sameTag =
            std::holds_alternative<T>(*stored) ||
            (tag == ValueType::String && std::holds_alternative<std::monostate>(*stored));
        if (!sameTag) {
            FailMismatch(section, key, *stored, tag);
        }
        if (const T* typed = std::get_if<T>(stored); typed != nullptr && *typed == value) {
            return;
        }
    }
    m_content.GetOrAdd(section).InsertOrAssign(key, Value(std::move(value)));
    m_bDirty = true;
    Save(std::string(), false);
}

void UG_ConfigUtlis::SetInt(const std::string& section, const std::string& key,
                            std::int32_t value) {
    SetValue<std::int32_t>(section, key, value, ValueType::Int);
}
void UG_ConfigUtlis::SetInt(const std::string& key, std::int32_t value) {
    SetInt(m_defaultSection, key, value);
}
void UG_ConfigUtlis::SetBool(const std::string& section, const std::string& key, bool value) {
    SetValue<bool>(section, key, value, ValueType::Bool);
}
void UG_ConfigUtlis::SetBool(const std::string& key, bool value) {
    SetBool(m_defaultSection, key, value);
}
void UG_ConfigUtlis::SetFloat(const std::string& section, const std::string& key, float value) {
    if (!std::isfinite(value)) {
        throw engine::ArgumentError("UG_ConfigUtlis: the float value of \"" + Shown(key) +
                                    "\" is not finite and cannot be written");
    }
    SetValue<float>(section, key, value, ValueType::Float);
}
void UG_ConfigUtlis::SetFloat(const std::string& key, float value) {
    SetFloat(m_defaultSection, key, value);
}
void UG_ConfigUtlis::SetString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    // A '"' inside the text would give the written line more than two quotes, which
    // reads back as an absent value.
    if (value->find_first_of("\r\n[]\"") != std::string::npos) {
        throw engine::ArgumentError("UG_ConfigUtlis: the text of \"" + Shown(key) +
                                    "\" holds a line break, '[', ']' or '\"' and cannot be "
                                    "written");
    }
    SetValue<std::string>(section, key, *value, ValueType::String);
}
void UG_ConfigUtlis::SetString(const std::string& key, const std::optional<std::string>& value) {
    SetString(m_defaultSection, key, value);
}

void UG_ConfigUtlis::Save(const std::string& savePath, bool isForce) {
    if (!m_bDirty && !isForce) {
        return;
    }
    const std::string& target = savePath.empty() ? m_path : savePath;
    if (target.empty()) {
        m_bDirty = false;
        return;
    }
    RefuseIfNotLoaded("save " + target);
    m_bDirty = false;
    try {
        engine::WriteFileAtomically(target, ToText());
    } catch (...) {
        m_bDirty = true;
        throw;
    }
}

std::string UG_ConfigUtlis::ToText() const {
    std::string text;
    for (const auto& [name, section] : m_content) {
        text += '[';
        text += name;
        text += "]\n";
        for (const auto& [key, value] : section) {
            switch (TagOf(value)) {
                case ValueType::Invalid:
                    continue;
                case ValueType::String:
                    text += key + "=\"" + std::get<std::string>(value) + "\"\n";
                    break;
                case ValueType::Int:
                    text += key + "=" + std::to_string(std::get<std::int32_t>(value)) + "\n";
                    break;
                case ValueType::Bool:
                    text += key + (std::get<bool>(value) ? "=True\n" : "=False\n");
                    break;
                case ValueType::Float:
                    text +=
                        key + "=" + config::NumberText::FormatFloat(std::get<float>(value)) + "\n";
                    break;
            }
        }
        text += '\n';
    }
    return text;
}

void UG_ConfigUtlis::Delete(const std::string& section, const std::string& key) {
    Section* found = m_content.Find(section);
    if (found == nullptr || found->Find(key) == nullptr) {
        return;
    }
    RefuseIfNotLoaded("delete [" + Shown(section) + "] " + Shown(key));
    found->Erase(key);
    if (found->Empty()) {
        m_content.Erase(section);
    }
    Save(std::string(), true);
}

void UG_ConfigUtlis::Delete(const std::string& key) {
    Delete(m_defaultSection, key);
}

const UG_ConfigUtlis::Section* UG_ConfigUtlis::GetSection(const std::string& section) const {
    return m_content.Find(section);
}

std::vector<std::string> UG_ConfigUtlis::GetSectionLines(const std::string& section) const {
    const std::string header = "[" + section + "]";
    std::vector<std::string> lines;
    bool inSection = false;
    for (const std::string& line : m_allLines) {
        if (!inSection) {
            inSection = line.find(header) != std::string::npos;
            continue;
        }
        if (line.find_first_of("[]") != std::string::npos) {
            break;
        }
        lines.emplace_back(engine::TrimUnicodeWhitespace(line));
    }
    return lines;
}
