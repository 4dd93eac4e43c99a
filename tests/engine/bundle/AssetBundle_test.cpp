// Asset bundles: building and loading, the asset lookup rule, corrupt input, the
// one-bundle-per-name rule, unloading, asynchronous loads.
#include "engine/bundle/AssetBundle.h"

#include <gtest/gtest.h>

#include <optional>

#include "../core/EngineTestSupport.h"
#include "../resources/ResourceTestSupport.h"
#include "engine/core/AudioClip.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"

namespace engine::test {
namespace {

class AssetBundleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AssetBundle::UnloadAllAssetBundles(true);
    }
    void TearDown() override {
        AssetBundle::UnloadAllAssetBundles(true);
        EngineTest::TearDown();
    }
    static AssetBundle::EntryList Entries(
        std::initializer_list<std::pair<const char*, std::string_view>> list) {
        AssetBundle::EntryList out;
        for (const auto& [path, text] : list) {
            out.emplace_back(path, ToBytes(text));
        }
        return out;
    }
};

TEST_F(AssetBundleTest, ABuiltBundleLoadsWithItsNameAndEntries) {
    auto bytes = AssetBundle::Build(
        "lua/lua_game.lab", Entries({{"Game/Main.lua.bytes", "return 1"}, {"Game/empty.txt", ""}}));
    auto bundle = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->Name(), "lua/lua_game.lab");
    EXPECT_TRUE(bundle->IsLoaded());
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"Game/Main.lua.bytes", "Game/empty.txt"}));
    auto main = bundle->LoadAsset<TextAsset>("Game/Main.lua.bytes");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Text(), "return 1");
    EXPECT_EQ(main->Name(), "Main.lua");
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("Game/empty.txt")->Bytes().size(), 0U);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("Game/Main.lua.bytes"), main);  // cached
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(),
              (std::vector<std::shared_ptr<AssetBundle>>{bundle}));
}

TEST_F(AssetBundleTest, TheContainerFollowsTheUpkLayout) {
    auto bytes = AssetBundle::Build("b", Entries({{"a.txt", "abc"}}));
    // count 2; descriptor header at 4; "a.txt" header at 4 + 16 + 7.
    ASSERT_GE(bytes.size(), 4U + 16 + 7 + 16 + 5);
    EXPECT_EQ(bytes[0], 2);
    const std::size_t second = 4 + 16 + 7;
    auto le32 = [&](std::size_t at) {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
    };
    EXPECT_EQ(le32(4), 0);       // id
    EXPECT_EQ(le32(4 + 12), 7);  // ".bundle"
    EXPECT_EQ(le32(second), 1);
    const int dataStart = static_cast<int>(second + 16 + 5);
    EXPECT_EQ(le32(4 + 4), dataStart);  // descriptor data first, no gaps
    EXPECT_EQ(le32(second + 4), dataStart + le32(4 + 8));
    EXPECT_EQ(le32(second + 8), 3);
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "abc");

    // The example of docs/bundle_format.md, byte for byte.
    Bytes expected = {2, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 23, 0, 0, 0, 7, 0, 0, 0};
    for (char c : std::string_view(".bundle")) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    expected.insert(expected.end(), {1, 0, 0, 0, 71, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0});
    for (char c : std::string_view("a.txt{\"bundle\":1,\"name\":\"b\"}abc")) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(AssetBundle::Build("b", Entries({{"a.txt", "abc"}})), expected);
}

struct LookupCase {
    const char* name;
    AssetKind kind;
    std::optional<const char*> expected;  // the entry found
};

TEST_F(AssetBundleTest, AssetsAreFoundByPathOrFileNameWithOrWithoutExtension) {
    AssetBundle::EntryList entries = Entries({
        {"Assets/TempLuaTxt/Game/Panel.lua.bytes", "game panel"},
        {"lua/Main.lua.bytes", "main"},
        {"Other/Panel.lua.bytes", "other panel"},
        {"AssetBundleManifest.json", R"({"manifest": 1, "bundles": []})"},
        {"ui/login.template", R"({"template": 1, "root": {}})"},
        {"ui/login.txt", "login text"},
        {"noext", "no extension"},
    });
    entries.emplace_back("img/icon.png", MakePng(4, 2));
    auto bundle = AssetBundle::LoadFromMemory(AssetBundle::Build("look", entries));
    ASSERT_NE(bundle, nullptr);
    const LookupCase cases[] = {
        {"Assets/TempLuaTxt/Game/Panel.lua.bytes", AssetKind::Text,
         "Assets/TempLuaTxt/Game/Panel.lua.bytes"},
        {"assets/templuatxt/game/panel.lua.bytes", AssetKind::Text,
         "Assets/TempLuaTxt/Game/Panel.lua.bytes"},
        {"Panel.lua.bytes", AssetKind::Text, "Assets/TempLuaTxt/Game/Panel.lua.bytes"},
        {"Other/Panel.lua.bytes", AssetKind::Text, "Other/Panel.lua.bytes"},
        {"Other/Panel.lua", AssetKind::Text, "Other/Panel.lua.bytes"},
        {"MAIN.LUA.BYTES", AssetKind::Text, "lua/Main.lua.bytes"},
        {"Main.lua", AssetKind::Text, "lua/Main.lua.bytes"},
        {"Main", AssetKind::Text, std::nullopt},
        {"lua/Main", AssetKind::Text, std::nullopt},
        {"AssetBundleManifest", AssetKind::Manifest, "AssetBundleManifest.json"},
        {"login", AssetKind::Template, "ui/login.template"},
        {"ui/login", AssetKind::Text, "ui/login.txt"},
        {"icon", AssetKind::Sprite, "img/icon.png"},
        {"icon", AssetKind::Text, std::nullopt},
        {"noext", AssetKind::Text, "noext"},
        {".bundle", AssetKind::Text, std::nullopt},  // the descriptor is not an asset
        {"", AssetKind::Text, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = bundle->LoadAsset(c.name, c.kind);
        if (!c.expected) {
            EXPECT_EQ(asset, nullptr);
            continue;
        }
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->Name(), Asset::StemOf(*c.expected));
        EXPECT_EQ(bundle->LoadAsset(*c.expected, c.kind), asset);
    }
    EXPECT_TRUE(bundle->Contains("panel.lua.bytes"));
    EXPECT_TRUE(bundle->Contains("icon"));
    EXPECT_FALSE(bundle->Contains("nothing"));
    EXPECT_NE(std::dynamic_pointer_cast<Sprite>(bundle->LoadAsset("icon")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<GameObjectTemplate>(bundle->LoadAsset("login")), nullptr);
}

// A valid bundle with two entries, to corrupt.
Bytes ValidBundle() {
    return AssetBundle::Build("victim", {{"a.txt", ToBytes("alpha")}, {"b/c.txt", ToBytes("c")}});
}

Bytes Patched(Bytes b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return b;
}

Bytes Upk(const std::vector<std::pair<std::string, Bytes>>& entries) {
    return BundleContainer::Write(entries);
}

struct CorruptCase {
    const char* what;
    Bytes data;
    const char* reason;
};

TEST_F(AssetBundleTest, DataThatIsNotABundleLoadsAsNullWithAWarning) {
    const std::size_t firstHeader = 4;
    const std::size_t secondHeader = firstHeader + 16 + 7;
    const Bytes valid = ValidBundle();
    Bytes badPath = valid;
    badPath[secondHeader + 16] = 0xFF;  // "a.txt" -> invalid UTF-8
    // The writer refuses "../x", so write "zz/x" and patch it.
    Bytes dotDot = Upk({{".bundle", ToBytes(R"({"bundle":1,"name":"x"})")}, {"zz/x", {}}});
    dotDot[secondHeader + 16] = '.';
    dotDot[secondHeader + 17] = '.';
    const CorruptCase cases[] = {
        {"empty", {}, "too short for the entry count"},
        {"three bytes", {1, 0, 0}, "too short for the entry count"},
        {"plain text", ToBytes("hello, this is no bundle at all"), "bytes of headers"},
        // A count of 0 or below is an empty archive only in a file of just the count.
        {"negative count", Patched(valid, 0, 0xFFFFFFFF), "only a file of exactly 4 bytes"},
        {"huge count", Patched(valid, 0, 1000000), "count 1000000 needs at least"},
        {"empty container", Upk({}), "the first entry is not the bundle descriptor"},
        {"no descriptor", Upk({{"a.txt", ToBytes("a")}}), "not the bundle descriptor"},
        {"descriptor second",
         Upk({{"a.txt", ToBytes("a")}, {".bundle", ToBytes(R"({"bundle":1,"name":"x"})")}}),
         "not the bundle descriptor"},
        {"descriptor not JSON", Upk({{".bundle", ToBytes("{")}}), "not a JSON object"},
        {"descriptor without name", Upk({{".bundle", ToBytes(R"({"bundle":1})")}}),
         "name is empty"},
        {"descriptor version", Upk({{".bundle", ToBytes(R"({"bundle":2,"name":"x"})")}}),
         "unsupported descriptor version"},
        {"data offset beyond the end", Patched(valid, secondHeader + 4, 0x7FFFFFF0),
         "lies outside the data area"},
        {"data size beyond the end", Patched(valid, secondHeader + 8, 1000),
         "outside the data area"},
        {"data inside the headers", Patched(valid, secondHeader + 4, 2), "outside the data area"},
        {"negative size", Patched(valid, secondHeader + 8, 0x80000000), "outside the data area"},
        {"path length beyond the end", Patched(valid, secondHeader + 12, 100000),
         "points outside the archive"},
        {"duplicate id", Patched(valid, secondHeader, 0), "duplicate id 0"},
        {"invalid UTF-8 path", badPath, "not valid UTF-8"},
        {"parent path", dotDot, "'..' segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.data), nullptr);
        EXPECT_TRUE(log.Sink().Contains("bundle data in memory is not an asset bundle"));
        EXPECT_TRUE(log.Sink().Contains(c.reason)) << log.Sink().Lines().back().text;
    }
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(AssetBundleTest, EveryTruncationOfABundleIsRefused) {
    const Bytes valid = ValidBundle();
    ScopedLogCapture log;
    for (std::size_t size = 0; size < valid.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(AssetBundle::LoadFromMemory(
                      Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size))),
                  nullptr);
    }
    EXPECT_NE(AssetBundle::LoadFromMemory(valid), nullptr);
}

TEST_F(AssetBundleTest, ASecondBundleOfTheSameNameIsRefusedUntilTheFirstIsUnloaded) {
    auto first = AssetBundle::LoadFromMemory(ValidBundle());
    ASSERT_NE(first, nullptr);
    ScopedLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromMemory(ValidBundle()), nullptr);
    EXPECT_TRUE(log.Sink().Contains(
        "The asset bundle 'victim' (bundle data in memory) cannot be loaded because another "
        "asset bundle with the same name is already loaded."));
    EXPECT_EQ(log.Sink().Lines().back().level, LogLevel::Error);
    std::shared_ptr<Asset> asAsset = first;
    asAsset->Unload();  // the base class's Unload also unlists the bundle
    auto again = AssetBundle::LoadFromMemory(ValidBundle());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(),
              (std::vector<std::shared_ptr<AssetBundle>>{again}));
    // Unloading a bundle that only the list holds is safe.
    AssetBundle* onlyListed = again.get();
    again.reset();
    onlyListed->Unload(false);
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(AssetBundleTest, UnloadKeepsOrUnloadsTheLoadedAssets) {
    auto keep = AssetBundle::LoadFromMemory(AssetBundle::Build("keep", {{"a.txt", ToBytes("a")}}));
    auto drop = AssetBundle::LoadFromMemory(AssetBundle::Build("drop", {{"a.txt", ToBytes("a")}}));
    auto kept = keep->LoadAsset<TextAsset>("a");
    auto dropped = drop->LoadAsset<TextAsset>("a");
    keep->Unload(false);
    drop->Unload(true);
    EXPECT_FALSE(keep->IsLoaded());
    EXPECT_FALSE(kept->IsUnloaded());
    EXPECT_EQ(kept->Text(), "a");
    EXPECT_TRUE(dropped->IsUnloaded());
    EXPECT_TRUE(dropped->Bytes().empty());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

    ScopedLogCapture log;
    EXPECT_EQ(keep->LoadAsset<TextAsset>("a"), nullptr);
    EXPECT_TRUE(log.Sink().Contains("cannot load 'a' from the unloaded asset bundle 'keep'"));
    EXPECT_FALSE(keep->Contains("a"));
    keep->Unload(true);  // again: nothing happens
}

TEST_F(AssetBundleTest, AnUnloadedAssetIsMadeAgainOnTheNextLoad) {
    auto bundle = AssetBundle::LoadFromMemory(ValidBundle());
    auto first = bundle->LoadAsset<TextAsset>("a.txt");
    first->Unload();
    auto second = bundle->LoadAsset<TextAsset>("a.txt");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Text(), "alpha");
}

TEST_F(AssetBundleTest, WriteMakesABundleFromADirectory) {
    TempDir dir;
    dir.Write("src/Main.lua.bytes", "main");
    dir.Write("src/sub/deep/x.txt", "x");
    dir.Write("src/b.txt", "b");
    const std::string out = dir / "game.lab";
    AssetBundle::Write(dir / "src", out, "lua/game.lab");
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    auto bundle = AssetBundle::LoadFromFile(out);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->Name(), "lua/game.lab");
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"Main.lua.bytes", "b.txt", "sub/deep/x.txt"}));
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("x")->Text(), "x");

    EXPECT_THROW(AssetBundle::Write(dir / "missing", out, "n"), IOError);
    dir.Write("bad/.bundle", "clash");
    EXPECT_THROW(AssetBundle::Write(dir / "bad", dir / "bad.lab", "n"), ArgumentError);
    EXPECT_THROW(AssetBundle::Build("", {}), ArgumentError);

    ScopedLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile(dir / "none.lab"), nullptr);
    EXPECT_TRUE(log.Sink().Contains("cannot read the asset bundle file"));
    EXPECT_EQ(AssetBundle::LoadFromFile(dir / "src/b.txt"), nullptr);
    EXPECT_TRUE(log.Sink().Contains("b.txt is not an asset bundle"));
}

TEST_F(AssetBundleTest, AsynchronousLoadsCompleteOnTheNextFrame) {
    TempDir dir;
    const auto bytes = AssetBundle::Build("async", {{"a.txt", ToBytes("a")}});
    dir.Write("f.lab", AssetBundle::Build("file", {{"b.txt", ToBytes("b")}}));

    auto fromMemory = AssetBundle::LoadFromMemoryAsync(bytes);
    auto fromFile = AssetBundle::LoadFromFileAsync(dir / "f.lab");
    auto missing = AssetBundle::LoadFromFileAsync(dir / "none.lab");
    EXPECT_FALSE(fromMemory->IsDone());
    EXPECT_EQ(fromMemory->Progress(), 0.0f);
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

    ScopedLogCapture log;
    Frames(1);
    ASSERT_TRUE(fromMemory->IsDone());
    EXPECT_EQ(fromMemory->Progress(), 1.0f);
    ASSERT_NE(fromMemory->GetAssetBundle(), nullptr);
    EXPECT_EQ(fromMemory->GetAssetBundle()->Name(), "async");
    ASSERT_TRUE(fromFile->IsDone());
    ASSERT_NE(fromFile->GetAssetBundle(), nullptr);
    EXPECT_TRUE(missing->IsDone());
    EXPECT_EQ(missing->GetAssetBundle(), nullptr);

    auto bundle = fromMemory->GetAssetBundle();
    auto request = bundle->LoadAssetAsync<TextAsset>("a");
    auto absent = bundle->LoadAssetAsync<TextAsset>("zzz");
    auto afterUnload = fromFile->GetAssetBundle()->LoadAssetAsync<TextAsset>("b");
    fromFile->GetAssetBundle()->Unload(true);
    EXPECT_FALSE(request->IsDone());
    Frames(1);
    ASSERT_TRUE(request->IsDone());
    ASSERT_NE(request->GetAsset<TextAsset>(), nullptr);
    EXPECT_EQ(request->GetAsset<TextAsset>()->Text(), "a");
    EXPECT_TRUE(absent->IsDone());
    EXPECT_EQ(absent->GetAsset(), nullptr);
    EXPECT_TRUE(afterUnload->IsDone());
    EXPECT_EQ(afterUnload->GetAsset(), nullptr);
}

// Starts a load from its Update and records the frame in which it completed.
class Loader : public Behaviour {
public:
    std::shared_ptr<AssetBundleCreateRequest> request;
    std::int64_t startedIn = -1;
    std::int64_t doneIn = -1;

protected:
    void Update() override {
        if (!request) {
            request = AssetBundle::LoadFromMemoryAsync(AssetBundle::Build("in-frame", {}));
            startedIn = Time::FrameCount();
            EXPECT_FALSE(request->IsDone());
        } else if (request->IsDone() && doneIn < 0) {
            doneIn = Time::FrameCount();
        }
    }
};

TEST_F(AssetBundleTest, ALoadStartedInsideAFrameCompletesInALaterFrame) {
    auto loader = GameObject::Create("Loader")->AddComponent<Loader>();
    Frames(4);
    EXPECT_EQ(loader->startedIn, 1);
    EXPECT_EQ(loader->doneIn, 2);
    ASSERT_NE(loader->request->GetAssetBundle(), nullptr);
}

TEST_F(AssetBundleTest, RoutinesWaitForAsynchronousLoads) {
    struct Waiter : public Behaviour {
        bool finished = false;
        std::shared_ptr<AssetBundle> bundle;
        Generator Run() {
            auto request = AssetBundle::LoadFromMemoryAsync(AssetBundle::Build("waited", {}));
            co_yield request;
            bundle = request->GetAssetBundle();
            finished = true;
        }
    };
    auto waiter = GameObject::Create("Waiter")->AddComponent<Waiter>();
    waiter->StartCoroutine(waiter->Run());
    for (int i = 0; i < 5 && !waiter->finished; ++i) {
        Frames(1);
    }
    EXPECT_TRUE(waiter->finished);
    ASSERT_NE(waiter->bundle, nullptr);
    EXPECT_EQ(waiter->bundle->Name(), "waited");
}

TEST_F(AssetBundleTest, ClipsAndTemplatesReadFromTheBundleTheyCameFrom) {
    class Holder : public Behaviour {
    public:
        std::shared_ptr<Sprite> icon;
        std::shared_ptr<AudioClip> sound;
    };
    ComponentRegistry::Register<Holder>("Holder")
        .Field("icon",
               [](Holder& h, const FieldValue& v) { h.icon = v.Get<std::shared_ptr<Sprite>>(); })
        .Field("sound", [](Holder& h, const FieldValue& v) {
            h.sound = v.Get<std::shared_ptr<AudioClip>>();
        });
    AssetBundle::EntryList entries;
    entries.emplace_back("ui/Icon.png", MakePng(32, 16));
    entries.emplace_back("snd/Hit.ogg", ToBytes("OggS"));
    entries.emplace_back("snd/Hit.ogg.json", ToBytes(R"({"length": 0.75})"));
    entries.emplace_back("ui/Hud.template", ToBytes(R"({"template": 1, "root": {"components": [
        {"type": "Holder", "fields": {"icon": "ui/icon", "sound": "Hit"}}]}})"));
    auto bundle = AssetBundle::LoadFromMemory(AssetBundle::Build("ui/hud.vexel3d", entries));
    ASSERT_NE(bundle, nullptr);

    auto clip = bundle->LoadAsset<AudioClip>("Hit");
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->Length(), 0.75f);
    auto hud = bundle->LoadAsset<GameObjectTemplate>("Hud");
    ASSERT_NE(hud, nullptr);
    auto go = Instantiate(hud);
    EXPECT_EQ(go->Name(), "Hud(Clone)");
    auto holder = go->GetComponent<Holder>();
    ASSERT_NE(holder->icon, nullptr);
    EXPECT_EQ(holder->icon->Width(), 32);
    EXPECT_EQ(holder->sound, clip);
    ComponentRegistry::Unregister("Holder");

    AssetBundle::EntryList broken;
    broken.emplace_back("bad.template", ToBytes("{"));
    auto other = AssetBundle::LoadFromMemory(AssetBundle::Build("broken", broken));
    try {
        other->LoadAsset<GameObjectTemplate>("bad");
        ADD_FAILURE() << "no FormatError";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("broken:bad.template: not valid JSON"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace engine::test
