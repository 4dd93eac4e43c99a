#include "engine/core/Asset.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "engine/core/Errors.h"

namespace engine {

void Asset::Unload() {
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    MarkDestroyed();
    ReleaseData();  // may drop the last owner of this asset (a bundle leaves the loaded list)
}

AssetKind Asset::KindForExtension(std::string_view extension) {
    if (extension == ".wav" || extension == ".ogg" || extension == ".mp3") {
        return AssetKind::AudioClip;
    }
    if (extension == ".png") {
        return AssetKind::Sprite;
    }
    if (extension == ".template") {
        return AssetKind::Template;
    }
    if (extension == ".ttf" || extension == ".otf" || extension == ".ttc") {
        return AssetKind::Font;
    }
    return AssetKind::Text;
}

bool Asset::KindAcceptsExtension(AssetKind kind, std::string_view extension) {
    AssetKind own = KindForExtension(extension);
    if (kind == AssetKind::Manifest) {
        return own == AssetKind::Text;
    }
    return own == kind;
}

std::string Asset::ExtensionOf(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.find_last_of('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string ext(last.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string Asset::StemOf(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.find_last_of('.');
    return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

const char* Asset::KindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Text:
            return "TextAsset";
        case AssetKind::AudioClip:
            return "AudioClip";
        case AssetKind::Sprite:
            return "Sprite";
        case AssetKind::Template:
            return "GameObjectTemplate";
        case AssetKind::Manifest:
            return "AssetBundleManifest";
        case AssetKind::Font:
            return "Font";
    }
    return "Asset";
}

namespace {

std::map<AssetKind, AssetDecoder>& Decoders() {
    static std::map<AssetKind, AssetDecoder> decoders;
    return decoders;
}

}  // namespace

void Asset::SetDecoder(AssetKind kind, AssetDecoder decoder) {
    Decoders()[kind] = std::move(decoder);
}

std::shared_ptr<Asset> Asset::Decode(AssetKind kind, const std::string& name,
                                     std::vector<std::uint8_t> bytes, const std::string& source) {
    auto it = Decoders().find(kind);
    if (it == Decoders().end() || !it->second) {
        throw FormatError(source + ": no decoder for " + KindName(kind) +
                          " assets is registered (the UI library registers the font decoder)");
    }
    return it->second(name, std::move(bytes), source);
}

}  // namespace engine
