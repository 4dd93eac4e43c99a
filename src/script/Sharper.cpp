#include "script/Sharper.h"

#include <filesystem>

#include "boot/framework/AppConst.h"
#include "boot/ui/UIBase.h"
#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/TextAsset.h"
#include "engine/core/TextUtil.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "script/LuaLoader.h"
#include "script/Util.h"
#include "update/UG_Tools.h"

namespace {

std::string& KeyStorage() {
    static std::string key = Sharper::DEFAULT_KEY;
    return key;
}

// Every line that ends with a line feed (the pattern "([^\n]+)\n"): empty lines and a
// last line without a line feed are not taken.
std::vector<std::string> TerminatedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

const std::string& Sharper::TheKey() {
    return KeyStorage();
}
void Sharper::SetTheKey(std::string key) {
    KeyStorage() = std::move(key);
}

std::map<std::string, std::string>& Sharper::abnames() {
    static std::map<std::string, std::string> names;
    return names;
}

std::map<std::string, std::string>& Sharper::requireAlias() {
    static std::map<std::string, std::string> aliases;
    return aliases;
}

void Sharper::AddLuaBundles(LuaLoader& loader) {
    std::string listPath = Util::DataPath() + "files.txt";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(listPath, ec)) {
        return;
    }
    std::vector<std::uint8_t> bytes = UG_Tools::ReadFile(listPath);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> names;
    for (const std::string& line : TerminatedLines(text)) {
        std::string name = line.substr(0, line.find('|'));
        auto dot = name.rfind('.');
        if (dot == std::string::npos || name.substr(dot) != ".lab") {
            continue;
        }
        // The list arrives with downloaded content and its names become paths under the
        // data directory: one that would leave it refuses the whole list, before any
        // bundle is touched.
        if (!engine::IsSafeRelativePath(name)) {
            throw engine::FormatError(listPath + ": the bundle name \"" + name +
                                      "\" is not a safe relative path");
        }
        names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        if (AppConst::LuaEncryptAssetBundle) {
            loader.AddBundleWithDecrypt(name);
        } else {
            loader.AddBundle(name);
        }
        abnames().emplace(name, name);
    }
}

std::pair<std::optional<std::string>, std::string> Sharper::RequireLua(
    const std::string& fileName) {
    std::string dir = fileName;
    auto slash = fileName.rfind('/');
    if (slash != std::string::npos && slash != 0) {
        dir = fileName.substr(0, slash);
    }
    std::string flat = engine::ReplaceAll(engine::ReplaceAll(dir, "Assets/", ""), "/", "_");
    std::string withoutAssets = engine::ReplaceAll(fileName, "Assets/", "");
    std::string platform = PlatformString();

    std::string key = engine::AsciiLower(platform + "/" + flat + ".lab");
    if (auto it = abnames().find(key); it != abnames().end()) {
        return {it->second, "Assets/TempLuaTxt/" + withoutAssets + ".lua.bytes"};
    }
    key = engine::AsciiLower(platform + "/luascripts_" + flat + ".lab");
    if (auto it = abnames().find(key); it != abnames().end()) {
        return {it->second, "Assets/TempLuaTxt/LuaScripts/" + withoutAssets + ".lua.bytes"};
    }
    return {std::nullopt, fileName};
}

void Sharper::AddLuaAlias(std::string name, std::string alias) {
    name = engine::ReplaceAll(std::move(name), ".", "/");
    alias = engine::ReplaceAll(std::move(alias), ".", "/");
    if (requireAlias().count(name) != 0) {
        engine::Log::Error("重复添加Lua的require别名，不建议，觉得必须这样的话，可以屏蔽本打印");
        return;
    }
    requireAlias().emplace(std::move(name), std::move(alias));
}

std::string Sharper::GetLuaAlias(const std::string& name) {
    return engine::ReplaceAll(name, "Assets/", "");
}

std::map<std::string, std::string> Sharper::GenEmbedLuaFileList() {
    std::map<std::string, std::string> index;
    auto asset = engine::Resources::Load<engine::TextAsset>("Lua_LFV2/embed_files");
    if (!asset) {
        return index;
    }
    for (const std::string& line : TerminatedLines(asset->Text())) {
        index[line] = "embed";
    }
    return index;
}

std::string Sharper::PlatformString() {
    using engine::RuntimePlatform;
    switch (engine::Application::Platform()) {
        case RuntimePlatform::Android:
            return "android";
        case RuntimePlatform::IPhonePlayer:
            return "ios";
        case RuntimePlatform::OSXEditor:
            return AppConst::EditorUseAndroidAssetBundle ? "ios" : "windows";
        case RuntimePlatform::WindowsEditor:
        case RuntimePlatform::LinuxEditor:
            return AppConst::EditorUseAndroidAssetBundle ? "android" : "windows";
        default:
            return "windows";
    }
}

void Sharper::Reset() {
    abnames().clear();
    requireAlias().clear();
}

std::shared_ptr<engine::GameObject> Sharper::PopupEmbed(const std::string& name) {
    if (auto existing = engine::GameObject::Find(name)) {
        engine::Object::DestroyImmediate(existing.get());
    }
    auto prefab = engine::Resources::Load<engine::GameObjectTemplate>(name);
    if (!prefab) {
        return nullptr;
    }
    auto window = engine::Instantiate(prefab);
    window->SetName(name);
    std::shared_ptr<engine::GameObject> parent;
    if (auto progress = window->GetComponent<UIProgressClass>()) {
        parent = engine::GameObject::Find(progress->OnGetCanvasName());
    } else if (name == "EmbedUILoggerEB" || name == "EmbedUILogger") {
        parent = engine::GameObject::Find("DebugTopCanvas");
        if (!parent) {
            parent = engine::GameObject::Create("DebugTopCanvas");
            parent->AddComponent<engine::RectTransform>();
            auto canvas = parent->AddComponent<engine::Canvas>();
            canvas->SetRenderMode(engine::RenderMode::ScreenSpaceOverlay);
            canvas->SetSortingOrder(10001);
            parent->AddComponent<engine::CanvasScaler>();
            parent->AddComponent<engine::GraphicRaycaster>();
        }
    } else {
        parent = engine::GameObject::Find("Canvas");
    }
    if (parent) {
        window->GetTransform()->SetParent(parent->GetTransform(), false);
    }
    return window;
}
