#include "ui/misc/MoreManager.h"

#include <pugixml.hpp>

#include <filesystem>
#include <sstream>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"

namespace {
constexpr std::uint64_t MAX_SETTING_BYTES = 1 << 20;
}  // namespace

const std::string& MoreManager::PathConfig() {
    return engine::Application::PersistentDataPath();
}

std::string MoreManager::PlayerSettingFile() {
    return PathConfig() + "/config/PlayerInfo.xml";
}

void MoreManager::SavePlayerSetting(const std::string& playerID) {
    const std::string directory = PathConfig() + "/config/";
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        throw engine::IOError("cannot create " + directory + ": " + ec.message());
    }
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    doc.append_child("Player").append_child("PlayerID").text().set(playerID.c_str());
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    engine::WriteFileAtomically(directory + "PlayerInfo.xml", out.str());
}

std::optional<std::string> MoreManager::ReadPlayerSetting() {
    const std::string file = PlayerSettingFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return std::nullopt;
    }
    const std::string text = engine::ReadWholeFile(file, MAX_SETTING_BYTES);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        throw engine::FormatError(file + ": " + parsed.description());
    }
    const pugi::xml_node id = doc.child("Player").child("PlayerID");
    if (!id) {
        throw engine::FormatError(file + ": no element PlayerID under the root Player");
    }
    return std::string(id.text().get());
}

std::string MoreManager::AssetFilePath(const std::string& path) {
    const std::string& root = PathConfig();
    std::string relative = path;
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
        relative = path.substr(root.size() + 1);
    }
    const std::string why = engine::CheckRelativePath(relative);
    if (root.empty() || !why.empty()) {
        throw engine::ArgumentError("CreateAssetFile writes inside the persistent data directory " +
                                    root + " only, not at '" + path + "': " + why);
    }
    return root + "/" + relative;
}

void MoreManager::CreateAssetFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                  const ResultAction& callback) {
    const std::string file = AssetFilePath(path);
    engine::WriteFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (callback) {
        callback(true);
    }
}
