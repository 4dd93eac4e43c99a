// AssetBundleManifest: the list of a game's asset bundles, each with its content hash and
// the bundles it depends on. The resource manager reads it once from the manifest bundle
// and loads every bundle's dependencies before the bundle.
//
// It is a JSON text asset inside a bundle (docs/bundle_format.md), loaded with
// `bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest")`. `Parse` refuses a
// document that is not of that form (FormatError naming the source and the reason):
// duplicate bundle names, a dependency that is not listed, a bundle depending on itself.
// Dependency cycles between different bundles are allowed (the full dependency list
// stops at bundles already listed).
//
// Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"

namespace engine {

class AssetBundleManifest : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Manifest;
    static constexpr int FORMAT_VERSION = 1;

    struct BundleInfo {
        std::string name;
        std::string hash;  // lower-case hexadecimal; empty when the manifest gives none
        std::vector<std::string> dependencies;  // direct ones, as listed
    };

    // The name of the game's manifest bundle, and of the manifest entry inside it.
    static constexpr const char* BUNDLE_NAME = "StreamingAssets";
    static constexpr const char* ENTRY_PATH = "AssetBundleManifest.json";

    AssetBundleManifest(std::string name, std::vector<BundleInfo> bundles);
    static std::shared_ptr<AssetBundleManifest> Parse(std::string name, std::string_view json,
                                                      std::string_view source);

    // The JSON text of a manifest listing `bundles` (the form Parse reads). FormatError for
    // a list that Parse would refuse.
    static std::string ToJson(const std::vector<BundleInfo>& bundles);
    // The manifest bundle: a bundle named `bundleName` holding ToJson(bundles) as
    // ENTRY_PATH.
    static std::vector<std::uint8_t> BuildBundle(const std::vector<BundleInfo>& bundles,
                                                 const std::string& bundleName = BUNDLE_NAME);

    // Every bundle name, in the manifest's order.
    std::vector<std::string> GetAllAssetBundles() const;
    bool Contains(std::string_view bundle) const;
    // The bundles `bundle` names itself; empty for an unknown bundle.
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    // Every bundle that `bundle` needs, directly or through others, without repeats and
    // without `bundle` itself: depth-first, each bundle before the dependencies it brings.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    // The content hash; empty for an unknown bundle.
    std::string GetAssetBundleHash(std::string_view bundle) const;

protected:
    void ReleaseData() override;

private:
    const BundleInfo* Find(std::string_view bundle) const;

    std::vector<BundleInfo> m_bundles;
    std::map<std::string, std::size_t, std::less<>> m_index;
};

}  // namespace engine
