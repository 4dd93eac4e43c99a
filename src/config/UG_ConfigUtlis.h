// UG_ConfigUtlis: the store of one INI-style configuration file.
//
// GameConfig.ini, the copy of it shipped in the installer (read by the extraction
// pipeline) and the copy fetched from the update server all go through this class. It
// reads a text file of sections and key=value lines into memory, infers each value's
// type from how it is written, hands out typed reads with defaults, and writes the whole
// file back after every effective change.
//
// File syntax. UTF-8 text; each line is trimmed of white space and then is, in this
// order of tests: empty (ignored); a comment when it begins with '#'; a section header
// when it contains '[' or ']' anywhere (the section is the line with every '[' and ']'
// removed, so "[ Net ]" names " Net " and "a=[1]" names "a=1"); otherwise a key line
// split at its first '=' (the key is the trimmed text before it, the value text all of
// the text after it; no '=' gives the empty value text). Keys before any header belong to
// the section "Default". A section exists once it holds a key; a repeated key keeps the
// later value; a repeated header continues its section.
//
// Value tags, inferred from the value text (GetValueType), first match wins: exactly two
// '"' -> String (the text without its first and last character); one or three or more
// '"' -> Invalid (an absent value); exactly one '.' -> Float; "true"/"false" in any case
// -> Bool; anything else -> Int (32-bit). Numbers accept white space around them and a
// leading sign. A value text that its tag cannot parse ("k=abc", "k=", a line without
// '=', "k=1.2.3", an integer out of range) makes Init fail with engine::FormatError
// naming the file and the line; the keys before that line stay in the content. The String
// rule drops the first and last character whatever they are, so `k=say "hi"` reads as
// `ay "hi`: a text with quotes is written, and read back, only between two '"' at its
// ends.
//
// After an Init that did not finish (a format error, a file that could not be read), the
// store refuses every write: setters, Delete and Save raise engine::InvalidOperationError
// and change nothing, since what was read is only a part of the file and saving it would
// drop the rest. The next Init that finishes lifts the refusal; Init of empty bytes for a
// path starts a new file there on purpose.
//
// Written form (Save): per section in insertion order a line "[name]", then per key in
// insertion order "key=value" (integers in decimal, bools "True"/"False", floats in plain
// decimal with up to 7 significant digits, whole ones without a point; text between two
// '"'), then an empty line; absent values are not written; LF line ends, no byte-order
// mark. Comments and blank lines of the file read are not kept. The file is replaced
// atomically (engine::WriteFileAtomically), so a crash during a save leaves the old or the new
// file. To keep that form readable back, the setters refuse (engine::ArgumentError) names and texts
// it cannot carry: line breaks anywhere, '[' or ']' in sections, keys and texts,
// '"' in texts, '=' in keys, keys beginning with '#' or with white space around them, and
// non-finite floats.
//
// Typed reads and writes must match the stored tag (engine::TypeMismatchError
// otherwise, nothing changed): numbers and bools read or write only their own tag; text
// reads and writes accept a text or an absent value. A missing section or key reads as 0,
// false, 0.0 or no text.
//
// A pooled record (UG_ComponentPool); Clear() keeps the content. All operations run on
// the caller's thread and complete synchronously; one thread at a time per instance.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/OrderedMap.h"
#include "script/UG_IComponent.h"

class UG_ConfigUtlis : public UG_IComponent {
public:
    // The tag that the parser infers from a value's text.
    enum class ValueType : std::int32_t {
        Invalid = 0,
        String = 1,
        Int = 2,
        Bool = 3,
        Float = 4,
    };

    // A stored value; its alternative index is its ValueType (monostate: absent).
    using Value = std::variant<std::monostate, std::string, std::int32_t, bool, float>;
    // Key -> value of one section, in insertion order.
    using Section = config::OrderedMap<std::string, Value>;
    // Section name -> section, in insertion order.
    using Content = config::OrderedMap<std::string, Section>;

    static constexpr std::string_view DEFAULT_SECTION = "Default";

    UG_ConfigUtlis() = default;

    // Loads `configName`. With `absolute` the name is the path. Otherwise, outside the
    // editor, the persistent data directory's copy when it exists, else the shipped-files
    // directory's (UG_Tools::GetPlatformPath). A missing file is created empty. Replaces
    // the content and the raw lines; the dirty flag is not changed. IOError for the file
    // system (a path that names no regular file, such as a FIFO, is refused without
    // waiting on it), FormatError for a bad value.
    void Init(const std::string& configName, bool absolute);
    // Loads `configName` from the shipped-files directory (creating it when missing); the
    // flag has no effect.
    void Init(bool isEditor, const std::string& configName);
    // Parses bytes already in memory, decoded as a file's bytes are (UTF-8; a byte-order
    // mark selects UTF-8 or UTF-16) and split at every CR and every LF, and takes `path`
    // as the file to save to; on success the store is dirty, so a later Save writes the
    // content. FormatError for a bad value (the store is then not dirty).
    void Init(const std::vector<std::uint8_t>& content, const std::string& path);

    // Adds the lines to the content, starting in section "Default".
    void ParseContent(const std::vector<std::string>& lines);
    // The tag of a value text.
    static ValueType GetValueType(std::string_view text);

    // Typed reads; the one-argument forms read section "Default".
    std::int32_t GetInt(const std::string& section, const std::string& key) const;
    std::int32_t GetInt(const std::string& key) const;
    bool GetBool(const std::string& section, const std::string& key) const;
    bool GetBool(const std::string& key) const;
    float GetFloat(const std::string& section, const std::string& key) const;
    float GetFloat(const std::string& key) const;
    // No text for a missing key or an absent value.
    std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
    std::optional<std::string> GetString(const std::string& key) const;

    // Typed writes. A value equal to the stored one changes nothing; otherwise the value
    // is stored (creating the section) and the file saved at once. InvalidOperationError
    // after an Init that did not finish (see above).
    void SetInt(const std::string& section, const std::string& key, std::int32_t value);
    void SetInt(const std::string& key, std::int32_t value);
    void SetBool(const std::string& section, const std::string& key, bool value);
    void SetBool(const std::string& key, bool value);
    void SetFloat(const std::string& section, const std::string& key, float value);
    void SetFloat(const std::string& key, float value);
    // No text does nothing.
    void SetString(const std::string& section, const std::string& key,
                   const std::optional<std::string>& value);
    void SetString(const std::string& key, const std::optional<std::string>& value);

    // Writes the content when dirty or forced: to `savePath`, or to the loaded path when
    // `savePath` is empty; with neither, nothing is written. The dirty flag is lowered;
    // it is raised again when the write fails (IOError), since the file then still
    // differs from memory. After an Init that did not finish nothing is written and nothing
    // changes (InvalidOperationError).
    void Save(const std::string& savePath = std::string(), bool isForce = false);

    // Removes the key (and its section once empty) and saves, when both exist;
    // InvalidOperationError, nothing removed, after an Init that did not finish.
    void Delete(const std::string& section, const std::string& key);
    void Delete(const std::string& key);

    // The live section, or null. The pointer stays valid until the section is removed
    // or the store is loaded again.
    const Section* GetSection(const std::string& section) const;
    // The raw lines of the last Init.
    const std::vector<std::string>& GetAllLines() const { return m_allLines; }
    // The trimmed raw lines after the first line containing "[" + section + "]", up to
    // the next line containing '[' or ']'.
    std::vector<std::string> GetSectionLines(const std::string& section) const;

    // Keeps the content (a reused store is always loaded again before use).
    void Clear() override {}

    // The content in the written form that Save puts in the file.
    std::string ToText() const;

    const std::string& Path() const { return m_path; }
    bool IsDirty() const { return m_bDirty; }
    const std::string& DefaultSection() const { return m_defaultSection; }
    const Content& GetContent() const { return m_content; }

private:
    // Replaces the raw lines and parses them; `lineNumbers` (same size) gives each line's
    // number in the file for error messages, or null for consecutive numbers.
    void LoadLines(std::vector<std::string> lines, const std::vector<int>* lineNumbers);
    void ParseLines(const std::vector<std::string>& lines, const std::vector<int>* lineNumbers);
    void LoadFile();
    // Runs one Init's work: while it runs, and after it failed, the store refuses to write
    // (RefuseIfNotLoaded); a load that finishes lifts that.
    void Load(const std::function<void()>& load);
    // InvalidOperationError naming `operation` when the last Init did not finish.
    void RefuseIfNotLoaded(const std::string& operation) const;

    const Value* FindValue(const std::string& section, const std::string& key) const;
    template <typename T>
    T GetNumber(const std::string& section, const std::string& key, ValueType tag) const;
    template <typename T>
    void SetValue(const std::string& section, const std::string& key, T value, ValueType tag);
    [[noreturn]] void FailMismatch(const std::string& section, const std::string& key,
                                   const Value& stored, ValueType wanted) const;

    std::string m_path;
    Content m_content;
    bool m_bDirty = false;
    std::string m_defaultSection{DEFAULT_SECTION};
    std::vector<std::string> m_allLines;
    // Why the last Init did not finish; empty when it did (or none ran).
    std::string m_loadFailure;
};
