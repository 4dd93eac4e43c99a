#include "engine/bundle/AssetBundleManifest.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {

[[noreturn]] void Fail(std::string_view source, const std::string& reason) {
    throw FormatError(std::string(source) + ": " + reason);
}

AssetBundleManifest::BundleInfo ReadBundle(const nlohmann::json& j, std::size_t index,
                                           std::string_view source) {
    const std::string where = "bundle " + std::to_string(index);
    if (!j.is_object()) {
        Fail(source, where + " must be a JSON object");
    }
    AssetBundleManifest::BundleInfo info;
    bool haveName = false;
    for (const auto& [key, value] : j.items()) {
        if (key == "name") {
            if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
                Fail(source, where + ": \"name\" must be a non-empty string");
            }
            info.name = value.get<std::string>();
            haveName = true;
        } else if (key == "hash") {
            if (!value.is_string()) {
                Fail(source, where + ": \"hash\" must be a string of hexadecimal digits");
            }
            for (char c : value.get_ref<const std::string&>()) {
                if (!std::isxdigit(static_cast<unsigned char>(c))) {
                    Fail(source, where + ": \"hash\" must be a string of hexadecimal digits");
                }
                info.hash.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        } else if (key == "dependencies") {
            if (!value.is_array()) {
                Fail(source, where + ": \"dependencies\" must be an array of bundle names");
            }
            for (const auto& dep : value) {
                if (!dep.is_string() || dep.get_ref<const std::string&>().empty()) {
                    Fail(source, where + ": \"dependencies\" must be an array of bundle names");
                }
                info.dependencies.push_back(dep.get<std::string>());
            }
        } else {
            Fail(source, where + ": unknown member \"" + key + "\"");
        }
    }
    if (!haveName) {
        Fail(source, where + " has no \"name\"");
    }
    return info;
}

}  // namespace

AssetBundleManifest::AssetBundleManifest(std::string name, std::vector<BundleInfo> bundles)
    : Asset(std::move(name)), m_bundles(std::move(bundles)) {
    for (std::size_t i = 0; i < m_bundles.size(); ++i) {
        m_index.emplace(m_bundles[i].name, i);
    }
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string name,
                                                                std::string_view json,
                                                                std::string_view source) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        Fail(source, std::string("not valid JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) {
        Fail(source, "a manifest must be a JSON object");
    }
    bool haveVersion = false;
    const nlohmann::json* list = nullptr;
    for (const auto& [key, value] : doc.items()) {
        if (key == "manifest") {
            if (!value.is_number_integer() || value.get<std::int64_t>() != FORMAT_VERSION) {
                Fail(source, "\"manifest\" must be the format version 1");
            }
            haveVersion = true;
        } else if (key == "bundles") {
            if (!value.is_array()) {
                Fail(source, "\"bundles\" must be an array");
            }
            list = &value;
        } else {
            Fail(source, "unknown member \"" + key + "\"");
        }
    }
    if (!haveVersion) {
        Fail(source, "the member \"manifest\" (format version) is missing");
    }
    if (list == nullptr) {
        Fail(source, "the member \"bundles\" is missing");
    }
    std::vector<BundleInfo> bundles;
    std::set<std::string, std::less<>> names;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto info = ReadBundle((*list)[i], i, source);
        if (!names.insert(info.name).second) {
            Fail(source, "the bundle '" + info.name + "' is listed twice");
        }
        bundles.push_back(std::move(info));
    }
    for (const auto& info : bundles) {
        for (const auto& dep : info.dependencies) {
            if (dep == info.name) {
                Fail(source, "the bundle '" + info.name + "' depends on itself");
            }
            if (names.count(dep) == 0) {
                Fail(source, "the dependency '" + dep + "' of '" + info.name + "' is not listed");
            }
        }
    }
    return std::make_shared<AssetBundleManifest>(std::move(name), std::move(bundles));
}

std::string AssetBundleManifest::ToJson(const std::vector<BundleInfo>& bundles) {
    nlohmann::json list = nlohmann::json::array();
    for (const BundleInfo& info : bundles) {
        nlohmann::json entry = {{"name", info.name}};
        if (!info.hash.empty()) {
            entry["hash"] = info.hash;
        }
        if (!info.dependencies.empty()) {
            entry["dependencies"] = info.dependencies;
        }
        list.push_back(std::move(entry));
    }
    nlohmann::json doc = {{"manifest", FORMAT_VERSION}, {"bundles", std::move(list)}};
    std::string text = doc.dump(1);
    (void)Parse("check", text, "the manifest to write");  // refuses what a reader would
    return text;
}

std::vector<std::uint8_t> AssetBundleManifest::BuildBundle(const std::vector<BundleInfo>& bundles,
                                                           const std::string& bundleName) {
    const std::string json = ToJson(bundles);
    return AssetBundle::Build(bundleName,
                              {{ENTRY_PATH, std::vector<std::uint8_t>(json.begin(), json.end())}});
}

const AssetBundleManifest::BundleInfo* AssetBundleManifest::Find(std::string_view bundle) const {
    auto it = m_index.find(bundle);
    return it == m_index.end() ? nullptr : &m_bundles[it->second];
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(m_bundles.size());
    for (const auto& b : m_bundles) {
        out.push_back(b.name);
    }
    return out;
}

bool AssetBundleManifest::Contains(std::string_view bundle) const {
    return Find(bundle) != nullptr;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    const BundleInfo* info = Find(bundle);
    return info ? info->dependencies : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    const BundleInfo* start = Find(bundle);
    if (start == nullptr) {
        return out;
    }
    std::set<std::string, std::less<>> seen{start->name};
    // Depth-first without recursion: a stack of (bundle, next dependency index).
    std::vector<std::pair<const BundleInfo*, std::size_t>> stack{{start, 0}};
    while (!stack.empty()) {
        auto& [info, next] = stack.back();
        if (next >= info->dependencies.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& dep = info->dependencies[next++];
        if (!seen.insert(dep).second) {
            continue;
        }
        out.push_back(dep);
        if (const BundleInfo* depInfo = Find(dep)) {
            stack.emplace_back(depInfo, 0);
        }
    }
    return out;
}

std::string AssetBundleManifest::GetAssetBundleHash(std::string_view bundle) const {
    const BundleInfo* info = Find(bundle);
    return info ? info->hash : std::string{};
}

void AssetBundleManifest::ReleaseData() {
    m_bundles.clear();
    m_index.clear();
}

}  // namespace engine
