// The XML files of UG_Tools: UpdateFile.xml and FileToBundleName.xml.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "config/NumberText.h"
#include "config/UG_GameConfig.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_Tools.h"

namespace {

constexpr const char* UPDATE_ROOT = "UpdateFile";
constexpr const char* BUNDLE_MAP_ROOT = "FileToBundleName";
constexpr const char* FILE_ELEMENT = "File";

std::string Shown(std::string_view text) {
    constexpr std::size_t MAX = 80;
    return text.size() <= MAX ? std::string(text) : std::string(text.substr(0, MAX)) + "...";
}

// A document nested deeper than this is not edited in place when it is rewritten: the XML
// library removes children recursively, and a hostile depth would exhaust the stack. The
// files the shell writes are three levels deep.
constexpr std::size_t MAX_REWRITE_DEPTH = 64;

// The largest old file read to be rewritten in place; a larger one is replaced.
constexpr std::uint64_t MAX_REWRITE_BYTES = 256 * 1024 * 1024;

[[noreturn]] void ParseFail(const std::string& what, const pugi::xml_parse_result& result) {
    throw engine::FormatError(what + ": not well-formed XML: " + result.description() +
                              " at offset " + std::to_string(result.offset));
}

[[noreturn]] void Malformed(const std::string& what, const std::string& why) {
    throw engine::FormatError(what + ": not well-formed XML: " + why);
}

// Whether `c` may stand in an XML document (the Char production of XML 1.0).
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The value of one reference ("amp", "#65", "#x41"), or nothing when it is not one XML
// defines without a document type: the five predefined entities and character
// references to characters a document may hold (never NUL).
std::optional<char32_t> ReferenceValue(std::string_view name) {
    if (name == "amp") {
        return U'&';
    }
    if (name == "lt") {
        return U'<';
    }
    if (name == "gt") {
        return U'>';
    }
    if (name == "quot") {
        return U'"';
    }
    if (name == "apos") {
        return U'\'';
    }
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (!IsXmlChar(value)) {
        return std::nullopt;
    }
    return value;
}

bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The text of a raw attribute value or character data with its references replaced.
// Refuses (with `why`) a reference that is not defined, a '<' in an attribute value and
// control characters a document may not hold.
std::optional<std::string> DecodeText(std::string_view raw, bool isAttribute, std::string& why) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(c)) {
            why = "a control character (" + std::to_string(byte) + ") in \"" + Shown(raw) + "\"";
            return std::nullopt;
        }
        if (c == '<' && isAttribute) {
            why = "a '<' in the attribute value \"" + Shown(raw) + "\"";
            return std::nullopt;
        }
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        const std::size_t end = raw.find(';', i + 1);
        const std::string_view name =
            end == std::string_view::npos ? raw.substr(i + 1) : raw.substr(i + 1, end - i - 1);
        const std::optional<char32_t> value =
            end == std::string_view::npos ? std::nullopt : ReferenceValue(name);
        if (!value) {
            why = "the reference \"&" + Shown(name) + (end == std::string_view::npos ? "" : ";") +
                  "\" is not defined";
            return std::nullopt;
        }
        AppendUtf8(out, *value);
        i = end;
    }
    return out;
}

// Checks the raw text of an attribute value or of character data and replaces it with its
// decoded form; false with `why` when the text cannot stand in a well-formed document.
template <typename Node>
bool DecodeInPlace(Node node, bool isAttribute, std::string& why) {
    const std::string_view raw = node.value();
    const bool plain = std::none_of(raw.begin(), raw.end(), [isAttribute](char c) {
        return c == '&' || (c == '<' && isAttribute) || IsControl(c);
    });
    if (plain) {
        return true;
    }
    const std::optional<std::string> text = DecodeText(raw, isAttribute, why);
    return text && node.set_value(text->c_str());
}

struct ParsedFacts {
    std::size_t depth = 0;  // of the deepest element
};

// Parses `size` bytes as one well-formed document, as the readers take them: one root
// element, no text outside it, no reference but the predefined entities and character
// references (never to NUL), no '<' or control characters in values. Attribute values and
// character data are decoded in place. FormatError naming `what` otherwise. The walk is
// iterative, so any depth the parser takes is checked without recursion.
ParsedFacts ParseDocument(pugi::xml_document& doc, const void* data, std::size_t size,
                          const std::string& what) {
    // Top-level text is kept as nodes only in fragment mode; references are decoded here.
    const unsigned options = (pugi::parse_default | pugi::parse_fragment) & ~pugi::parse_escapes;
    const pugi::xml_parse_result result = doc.load_buffer(data, size, options);
    if (!result) {
        ParseFail(what, result);
    }
    std::size_t roots = 0;
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        switch (node.type()) {
            case pugi::node_element:
                ++roots;
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                // Only XML's white space (space, tab, CR, LF) may stand outside the root.
                if (std::string_view(node.value()).find_first_not_of(" \t\r\n") !=
                    std::string_view::npos) {
                    Malformed(what, "text outside the root element (\"" +
                                        Shown(engine::TrimAsciiWhitespace(node.value())) + "\")");
                }
                break;
            default:
                break;
        }
    }
    if (roots != 1) {
        Malformed(what, roots == 0 ? std::string("no root element")
                                   : std::to_string(roots) + " root elements");
    }
    ParsedFacts facts;
    std::string why;
    std::size_t depth = 0;
    pugi::xml_node node = doc.document_element();
    while (node) {
        if (node.type() == pugi::node_element) {
            facts.depth = std::max(facts.depth, depth + 1);
            for (pugi::xml_attribute attribute : node.attributes()) {
                if (!DecodeInPlace(attribute, true, why)) {
                    Malformed(what, why);
                }
            }
        } else if (node.type() == pugi::node_pcdata && !DecodeInPlace(node, false, why)) {
            Malformed(what, why);
        } else if (node.type() == pugi::node_cdata) {
            const std::string_view text = node.value();
            if (std::any_of(text.begin(), text.end(), IsControl)) {
                Malformed(what, "a control character in a CDATA section");
            }
        }
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node.type() == pugi::node_document) {
                node = pugi::xml_node();
                break;
            }
            --depth;
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    return facts;
}

// The first element named `name` in document order, or an empty node.
pugi::xml_node FirstElement(const pugi::xml_document& doc, const char* name) {
    return doc.find_node([name](pugi::xml_node node) {
        return node.type() == pugi::node_element && std::string_view(node.name()) == name;
    });
}

void RemoveChildren(pugi::xml_node node) {
    while (pugi::xml_node child = node.first_child()) {
        node.remove_child(child);
    }
}

std::vector<std::string> SplitModuleIds(std::string_view text) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('_', start);
        if (end == std::string_view::npos) {
            ids.emplace_back(text.substr(start));
            return ids;
        }
        ids.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string JoinModuleIds(const std::vector<std::string>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            text += '_';
        }
        text += ids[i];
    }
    return text;
}

// Reads the File entries of a parsed UpdateFile.xml. Every entry is checked before any
// record is taken, so a bad list raises without touching the pool.
UG_FileDataMap ReadUpdateList(const pugi::xml_document& doc, const std::string& what) {
    UG_FileDataMap list;
    const pugi::xml_node root = FirstElement(doc, UPDATE_ROOT);
    if (!root) {
        return list;
    }
    std::vector<std::int64_t> sizes;
    for (pugi::xml_node file : root.children(FILE_ELEMENT)) {
        const std::string_view name = file.attribute("BundleName").value();
        if (!engine::IsSafeRelativePath(name)) {
            throw engine::FormatError(what + ": the BundleName \"" + Shown(name) +
                                      "\" is not a safe relative path");
        }
        // Missing or not a number: 0. A negative number is no size at all.
        const std::string_view size = file.attribute("Size").value();
        const std::int64_t length = config::NumberText::ParseInt64(size).value_or(0);
        if (length < 0) {
            throw engine::FormatError(what + ": the Size \"" + Shown(size) + "\" of \"" +
                                      Shown(name) + "\" is negative");
        }
        sizes.push_back(length);
    }
    std::size_t index = 0;
    for (pugi::xml_node file : root.children(FILE_ELEMENT)) {
        const std::string name = file.attribute("BundleName").value();
        const std::int64_t length = sizes[index++];
        if (list.Contains(name)) {
            continue;  // the first entry of a name wins
        }
        std::shared_ptr<UG_FileData> record = UG_ComponentPool::Acquire<UG_FileData>();
        record->hash = file.attribute("Hash").value();
        record->length = length;
        record->moduleIds = SplitModuleIds(file.attribute("ModuleIDs").value());
        list.TryAdd(name, std::move(record));
    }
    return list;
}

// Collects the bytes pugixml writes.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

std::string Serialise(const pugi::xml_document& doc) {
    StringWriter writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.text;
}

void AddDeclaration(pugi::xml_document& doc) {
    pugi::xml_node declaration = doc.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
}

// Loads an existing file to rewrite it, keeping what it holds besides the entries. A file
// that is missing, cannot be read, is not well-formed or is nested too deeply to be edited
// gives an empty document (logged): the caller writes a new one.
bool LoadForRewrite(pugi::xml_document& doc, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    try {
        const std::vector<std::uint8_t> bytes = engine::ReadWholeFileBytes(path, MAX_REWRITE_BYTES);
        const ParsedFacts facts = ParseDocument(doc, bytes.data(), bytes.size(), path);
        if (facts.depth > MAX_REWRITE_DEPTH) {
            engine::Log::Warning(path + " is nested " + std::to_string(facts.depth) +
                                 " levels deep; writing a new document");
            doc.reset();
            return false;
        }
    } catch (const engine::Error& failure) {
        engine::Log::Warning(path + " is not readable XML (" + failure.what() +
                             "); writing a new document");
        doc.reset();
        return false;
    }
    // The loader keeps no declaration; the document is written as UTF-8 with a new one,
    // whatever encoding the old file declared.
    AddDeclaration(doc);
    return true;
}

// The element named `name` of a document being rewritten: the first one in document
// order, else a new one under the document element, else a new document element.
pugi::xml_node ElementForRewrite(pugi::xml_document& doc, const char* name) {
    pugi::xml_node element = FirstElement(doc, name);
    if (element) {
        return element;
    }
    if (pugi::xml_node root = doc.document_element()) {
        return root.append_child(name);
    }
    if (!doc.first_child()) {
        AddDeclaration(doc);
    }
    return doc.append_child(name);
}

}  // namespace

void UG_Tools::SaveUpdateData(const UG_FileDataMap& list, const std::string& path) {
    if (list.Empty()) {
        return;
    }
    for (const auto& [name, record] : list) {
        if (!engine::IsSafeRelativePath(name)) {
            throw engine::ArgumentError("SaveUpdateData: the BundleName \"" + Shown(name) +
                                        "\" is not a safe relative path");
        }
        if (record == nullptr || record->hash.empty()) {
            throw engine::ArgumentError("SaveUpdateData: the entry \"" + Shown(name) +
                                        "\" has no hash");
        }
    }
    pugi::xml_document doc;
    LoadForRewrite(doc, path);
    pugi::xml_node root = ElementForRewrite(doc, UPDATE_ROOT);
    RemoveChildren(root);
    for (const auto& [name, record] : list) {
        pugi::xml_node file = root.append_child(FILE_ELEMENT);
        file.append_attribute("BundleName") = name.c_str();
        file.append_attribute("Hash") = record->hash.c_str();
        file.append_attribute("Size") = std::to_string(record->length).c_str();
        file.append_attribute("ModuleIDs") = JoinModuleIds(record->moduleIds).c_str();
    }
    engine::WriteFileAtomically(path, Serialise(doc));
}

void UG_Tools::ReadUpdateData(const std::string& path, UG_FileDataMap& list) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        list.Clear();
        return;
    }
    std::vector<std::uint8_t> bytes = ReadFile(path);
    pugi::xml_document doc;
    const std::string what = "UpdateFile.xml " + path;
    ParseDocument(doc, bytes.data(), bytes.size(), what);
    list = ReadUpdateList(doc, what);
}

UG_FileDataMap UG_Tools::ReadUpdateData(const std::vector<std::uint8_t>& bytes) {
    pugi::xml_document doc;
    ParseDocument(doc, bytes.data(), bytes.size(), "UpdateFile.xml");
    return ReadUpdateList(doc, "UpdateFile.xml");
}

void UG_Tools::SaveFileToBundleName(const std::map<std::string, std::string>& map) {
    if (map.empty()) {
        return;
    }
    const UG_GameConfig& names = UG_GameConfig::Instance();
    const std::string directory = names.BuildBundlePath + "Android";
    const std::string path = directory + "/" + names.FileToBundleXmlName;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw engine::IOError("cannot create " + directory + ": " + error.message());
    }
    pugi::xml_document doc;
    LoadForRewrite(doc, path);
    pugi::xml_node root = doc.document_element();
    if (!root) {
        root = ElementForRewrite(doc, BUNDLE_MAP_ROOT);
    }
    RemoveChildren(root);
    for (const auto& [resource, bundle] : map) {
        pugi::xml_node file = root.append_child(FILE_ELEMENT);
        file.append_attribute("Path") = resource.c_str();
        file.append_attribute("Bundle") = bundle.c_str();
    }
    engine::WriteFileAtomically(path, Serialise(doc));
}

void UG_Tools::ReadFileToBundleName(std::map<std::string, std::string>& map) {
    const UG_GameConfig& names = UG_GameConfig::Instance();
    const std::string path = names.PersistentBundlePath + "/" + names.FileToBundleXmlName;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        map.clear();
        return;
    }
    std::vector<std::uint8_t> bytes = ReadFile(path);
    pugi::xml_document doc;
    const std::string what = names.FileToBundleXmlName + " " + path;
    ParseDocument(doc, bytes.data(), bytes.size(), what);
    std::map<std::string, std::string> read;
    for (pugi::xml_node file : doc.document_element().children(FILE_ELEMENT)) {
        const std::string_view bundle = file.attribute("Bundle").value();
        if (!engine::IsSafeRelativePath(bundle)) {
            throw engine::FormatError(what + ": the Bundle \"" + Shown(bundle) +
                                      "\" is not a safe relative path");
        }
        read.emplace(file.attribute("Path").value(), bundle);
    }
    map = std::move(read);
}
