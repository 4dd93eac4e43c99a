// The bundle manifest: its JSON form, dependency lists and hashes.
#include "engine/bundle/AssetBundleManifest.h"

#include <gtest/gtest.h>

#include "../core/EngineTestSupport.h"
#include "../resources/ResourceTestSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Errors.h"

namespace engine::test {
namespace {

constexpr const char* MANIFEST = R"({"manifest": 1, "bundles": [
  {"name": "ui/login.vexel3d", "hash": "0123ABCDEF", "dependencies": ["common/atlas.vexel3d", "common/font.vexel3d"]},
  {"name": "common/atlas.vexel3d", "hash": "aa", "dependencies": ["common/base.vexel3d"]},
  {"name": "common/font.vexel3d", "dependencies": ["common/base.vexel3d"]},
  {"name": "common/base.vexel3d", "dependencies": ["common/atlas.vexel3d"]},
  {"name": "lonely.vexel3d"}
]})";

TEST(AssetBundleManifestTest, ListsBundlesDependenciesAndHashes) {
    auto m = AssetBundleManifest::Parse("AssetBundleManifest", MANIFEST, "test");
    EXPECT_EQ(
        m->GetAllAssetBundles(),
        (std::vector<std::string>{"ui/login.vexel3d", "common/atlas.vexel3d", "common/font.vexel3d",
                                  "common/base.vexel3d", "lonely.vexel3d"}));
    EXPECT_EQ(m->GetDirectDependencies("ui/login.vexel3d"),
              (std::vector<std::string>{"common/atlas.vexel3d", "common/font.vexel3d"}));
    // Depth-first, no repeats, the cycle atlas -> base -> atlas stops.
    EXPECT_EQ(m->GetAllDependencies("ui/login.vexel3d"),
              (std::vector<std::string>{"common/atlas.vexel3d", "common/base.vexel3d",
                                        "common/font.vexel3d"}));
    EXPECT_EQ(m->GetAllDependencies("common/base.vexel3d"),
              (std::vector<std::string>{"common/atlas.vexel3d"}));
    EXPECT_TRUE(m->GetAllDependencies("lonely.vexel3d").empty());
    EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
    EXPECT_EQ(m->GetAssetBundleHash("ui/login.vexel3d"), "0123abcdef");
    EXPECT_EQ(m->GetAssetBundleHash("common/font.vexel3d"), "");
    EXPECT_EQ(m->GetAssetBundleHash("unknown"), "");
    EXPECT_TRUE(m->Contains("lonely.vexel3d"));
    EXPECT_FALSE(m->Contains("Lonely.vexel3d"));
}

TEST(AssetBundleManifestTest, MalformedManifestsAreRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"[", "not valid JSON"},
        {R"({"manifest": -9e999999, "bundles": []})", "not valid JSON"},  // number overflow
        {"[]", "must be a JSON object"},
        {R"({"bundles": []})", "\"manifest\" (format version) is missing"},
        {R"({"manifest": 2, "bundles": []})", "format version 1"},
        {R"({"manifest": 1})", "\"bundles\" is missing"},
        {R"({"manifest": 1, "bundles": {}})", "\"bundles\" must be an array"},
        {R"({"manifest": 1, "bundles": [], "x": 0})", "unknown member \"x\""},
        {R"({"manifest": 1, "bundles": [1]})", "bundle 0 must be a JSON object"},
        {R"({"manifest": 1, "bundles": [{}]})", "has no \"name\""},
        {R"({"manifest": 1, "bundles": [{"name": ""}]})", "non-empty string"},
        {R"({"manifest": 1, "bundles": [{"name": "a", "hash": "xyz"}]})", "hexadecimal"},
        {R"({"manifest": 1, "bundles": [{"name": "a", "dependencies": "b"}]})",
         "array of bundle names"},
        {R"({"manifest": 1, "bundles": [{"name": "a", "size": 1}]})", "unknown member \"size\""},
        {R"({"manifest": 1, "bundles": [{"name": "a"}, {"name": "a"}]})", "listed twice"},
        {R"({"manifest": 1, "bundles": [{"name": "a", "dependencies": ["a"]}]})",
         "depends on itself"},
        {R"({"manifest": 1, "bundles": [{"name": "a", "dependencies": ["b"]}]})",
         "the dependency 'b' of 'a' is not listed"},
    };
    for (const auto& [json, fragment] : cases) {
        SCOPED_TRACE(json);
        try {
            AssetBundleManifest::Parse("m", json, "StreamingAssets:AssetBundleManifest");
            ADD_FAILURE() << "no FormatError";
        } catch (const FormatError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("StreamingAssets:AssetBundleManifest: ", 0), 0U) << message;
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        }
    }
}

class ManifestBundleTest : public EngineTest {
protected:
    void TearDown() override {
        AssetBundle::UnloadAllAssetBundles(true);
        EngineTest::TearDown();
    }
};

TEST_F(ManifestBundleTest, TheManifestIsAnAssetOfTheManifestBundle) {
    auto bundle = AssetBundle::LoadFromMemory(
        AssetBundle::Build("StreamingAssets", {{"AssetBundleManifest", ToBytes(MANIFEST)}}));
    ASSERT_NE(bundle, nullptr);
    auto manifest = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->Name(), "AssetBundleManifest");
    EXPECT_EQ(manifest->GetAllAssetBundles().size(), 5U);
    bundle->Unload(true);
    EXPECT_TRUE(manifest->IsUnloaded());
    EXPECT_TRUE(manifest->GetAllAssetBundles().empty());
}

}  // namespace
}  // namespace engine::test
