// The XML files of UG_Tools: UpdateFile.xml and FileToBundleName.xml.
#include <pugixml.hpp>

#include <filesystem>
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

[[noreturn]] void ParseFail(const std::string& what, const pugi::xml_parse_result& result) {
    throw engine::FormatError(what + ": not well-formed XML: " + result.description() +
                              " at offset " + std::to_string(result.offset));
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
    for (pugi::xml_node file : root.children(FILE_ELEMENT)) {
        const std::string_view name = file.attribute("BundleName").value();
        if (!engine::IsSafeRelativePath(name)) {
            throw engine::FormatError(what + ": the BundleName \"" + Shown(name) +
                                      "\" is not a safe relative path");
        }
    }
    for (pugi::xml_node file : root.children(FILE_ELEMENT)) {
        const std::string name = file.attribute("BundleName").value();
        if (list.Contains(name)) {
            continue;  // the first entry of a name wins
        }
        std::shared_ptr<UG_FileData> record = UG_ComponentPool::Acquire<UG_FileData>();
        record->hash = file.attribute("Hash").value();
        record->length = config::NumberText::ParseInt64(file.attribute("Size").value()).value_or(0);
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

// Loads an existing file to rewrite it. A file that is missing or cannot be read as XML
// gives an empty document; the caller replaces its content anyway.
bool LoadForRewrite(pugi::xml_document& doc, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    pugi::xml_parse_result result = doc.load_file(path.c_str());
    if (!result) {
        engine::Log::Warning(path + " is not readable XML (" + result.description() +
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
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
    const std::string what = "UpdateFile.xml " + path;
    if (!result) {
        ParseFail(what, result);
    }
    list = ReadUpdateList(doc, what);
}

UG_FileDataMap UG_Tools::ReadUpdateData(const std::vector<std::uint8_t>& bytes) {
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
    if (!result) {
        ParseFail("UpdateFile.xml", result);
    }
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
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
    const std::string what = names.FileToBundleXmlName + " " + path;
    if (!result) {
        ParseFail(what, result);
    }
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
