// Built-in resources: lookup rules, caching, sound clip and sprite headers.
#include "engine/core/Resources.h"

#include <gtest/gtest.h>

#include <optional>

#include "../core/EngineTestSupport.h"
#include "ResourceTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace engine::test {
namespace {

class ResourcesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Resources::Reset();
        Resources::SetRootPath(m_dir.Path() + "/");
    }
    void TearDown() override {
        Resources::Reset();
        EngineTest::TearDown();
    }
    TempDir m_dir;
};

struct TextCase {
    const char* path;
    std::optional<const char*> text;  // nullopt: no such resource
};

TEST_F(ResourcesTest, TextResourcesAreFoundByPathWithoutTheLastExtension) {
    m_dir.Write("Lua_LFV2/Main.lua.bytes", "print('main')");
    m_dir.Write("Lua_LFV2/embed_files.txt", "Main.lua.bytes\n");
    m_dir.Write("data/notes", "plain");
    m_dir.Write("data/b.txt", "from txt");
    m_dir.Write("data/b.bytes", "from bytes");
    m_dir.Write("UI/Login.template", R"({"template": 1, "root": {}})");
    m_dir.Write("UI/Login.txt", "login text");
    m_dir.Write("UI/Icon.png", MakePng(2, 2));
    Resources::Refresh();

    const TextCase cases[] = {
        {"Lua_LFV2/Main.lua", "print('main')"},
        {"Lua_LFV2/embed_files", "Main.lua.bytes\n"},
        {"Lua_LFV2/embed_files.txt", "Main.lua.bytes\n"},  // the file's own name
        {"data/notes", "plain"},                           // a file without extension
        {"data/b", "from bytes"},                          // first in byte order of names
        {"UI/Login", "login text"},                        // the template is no text
        {"UI/Icon", std::nullopt},                         // a sprite is no text
        {"Lua_LFV2/Main", std::nullopt},                   // one extension only
        {"lua_lfv2/main.lua", std::nullopt},               // names are compared exactly
        {"Lua_LFV2/Missing", std::nullopt},
        {"", std::nullopt},
        {"Lua_LFV2", std::nullopt},  // a directory
        {"../outside", std::nullopt},
        {"Lua_LFV2/../Lua_LFV2/Main.lua", std::nullopt},
        {"/etc/hostname", std::nullopt},
        {"Lua_LFV2\\Main.lua", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto asset = Resources::Load<TextAsset>(c.path);
        if (!c.text) {
            EXPECT_EQ(asset, nullptr);
            continue;
        }
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->Text(), *c.text);
    }
    EXPECT_EQ(Resources::Load<TextAsset>("Lua_LFV2/Main.lua")->Name(), "Main.lua");
    EXPECT_EQ(Resources::Load<TextAsset>("Lua_LFV2/embed_files"),
              Resources::Load<TextAsset>("Lua_LFV2/embed_files.txt"));
}

TEST_F(ResourcesTest, PathsOutsideTheRootAreNotReached) {
    TempDir outside;
    outside.Write("secret.txt", "secret");
    m_dir.Write("inner/readme.txt", "inner");
    Resources::Refresh();
    const std::string relative =
        "../" + std::filesystem::path(outside.Path()).filename().string() + "/secret";
    EXPECT_EQ(Resources::Load<TextAsset>(relative), nullptr);
    EXPECT_EQ(Resources::Load<TextAsset>(outside.Path() + "/secret.txt"), nullptr);
    EXPECT_NE(Resources::Load<TextAsset>("inner/readme"), nullptr);
}

TEST_F(ResourcesTest, TextKeepsBytesAndDropsTheByteOrderMarkFromText) {
    m_dir.Write("bom.txt", "\xEF\xBB\xBFhello");
    Resources::Refresh();
    auto asset = Resources::Load<TextAsset>("bom");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->Text(), "hello");
    EXPECT_EQ(asset->Bytes().size(), 8U);
}

TEST_F(ResourcesTest, WithoutARootNothingIsFound) {
    m_dir.Write("a.txt", "a");
    Resources::Reset();
    EXPECT_EQ(Resources::Load<TextAsset>("a"), nullptr);
    EXPECT_EQ(Resources::LoadAny("a"), nullptr);
}

TEST_F(ResourcesTest, FilesAddedLaterAreSeenAfterRefresh) {
    EXPECT_EQ(Resources::Load<TextAsset>("late"), nullptr);
    m_dir.Write("late.txt", "late");
    EXPECT_EQ(Resources::Load<TextAsset>("late"), nullptr);
    Resources::Refresh();
    EXPECT_NE(Resources::Load<TextAsset>("late"), nullptr);
}

TEST_F(ResourcesTest, CachedAssetsAreSharedUntilUnusedOnesAreUnloaded) {
    m_dir.Write("a.txt", "a");
    m_dir.Write("b.txt", "b");
    auto a = Resources::Load<TextAsset>("a");
    const int firstId = Resources::Load<TextAsset>("b")->GetInstanceID();
    EXPECT_EQ(Resources::Load<TextAsset>("a"), a);
    EXPECT_EQ(Resources::Load<TextAsset>("b")->GetInstanceID(), firstId);

    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1);  // "b" only: "a" is held here
    EXPECT_EQ(Resources::Load<TextAsset>("a"), a);
    EXPECT_NE(Resources::Load<TextAsset>("b")->GetInstanceID(), firstId);
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1);
}

TEST_F(ResourcesTest, LoadAnyPrefersTemplatesThenText) {
    m_dir.Write("x/Panel.template", R"({"template": 1, "root": {}})");
    m_dir.Write("x/Panel.txt", "text");
    m_dir.Write("x/Only.png", MakePng(3, 4));
    Resources::Refresh();
    EXPECT_NE(std::dynamic_pointer_cast<GameObjectTemplate>(Resources::LoadAny("x/Panel")),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Sprite>(Resources::LoadAny("x/Only")), nullptr);
    EXPECT_EQ(Resources::LoadAny("x/None"), nullptr);
}

struct ClipCase {
    const char* what;
    const char* file;
    Bytes data;
    std::optional<std::string> sidecar;
    // Expected length, channels, frequency; nullopt: FormatError.
    std::optional<std::tuple<float, int, int>> expected;
};

TEST_F(ResourcesTest, SoundClipsReadWavHeadersAndSidecars) {
    const ClipCase cases[] = {
        {"mono 16-bit", "a.wav", MakeWav(1, 8000, 16, 16000), std::nullopt,
         std::make_tuple(1.0f, 1, 8000)},
        {"stereo 16-bit", "b.wav", MakeWav(2, 44100, 16, 44100 * 4 * 2), std::nullopt,
         std::make_tuple(2.0f, 2, 44100)},
        {"chunk before fmt, odd size", "c.wav", MakeWav(1, 1000, 8, 500, -1, true), std::nullopt,
         std::make_tuple(0.5f, 1, 1000)},
        {"data size larger than the file", "d.wav", MakeWav(1, 1000, 8, 250, 0xFFFFFFFF),
         std::nullopt, std::make_tuple(0.25f, 1, 1000)},
        {"sidecar overrides the header", "e.wav", MakeWav(1, 1000, 8, 1000), R"({"length": 3.5})",
         std::make_tuple(3.5f, 1, 1000)},
        {"ogg with sidecar", "f.ogg", ToBytes("OggS...."),
         R"({"length": 2.5, "channels": 2, "frequency": 48000})", std::make_tuple(2.5f, 2, 48000)},
        {"mp3 without sidecar", "g.mp3", ToBytes("ID3"), std::nullopt, std::make_tuple(0.0f, 0, 0)},
        {"not RIFF", "h.wav", ToBytes("definitely not a wav file"), std::nullopt, std::nullopt},
        {"truncated header", "i.wav", ToBytes("RIFF"), std::nullopt, std::nullopt},
        {"no data chunk", "j.wav",
         [] {
             Bytes b = MakeWav(1, 1000, 8, 0);
             b.resize(b.size() - 8);
             return b;
         }(),
         std::nullopt, std::nullopt},
        {"zero channels", "k.wav", MakeWav(0, 1000, 8, 10), std::nullopt, std::nullopt},
        {"negative sidecar length", "l.ogg", ToBytes("x"), R"({"length": -1})", std::nullopt},
        {"huge sidecar length", "o.ogg", ToBytes("x"), R"({"length": 1e300})", std::nullopt},
        {"sidecar number overflow", "p.ogg", ToBytes("x"), R"({"length": 1e999999})", std::nullopt},
        {"unknown sidecar member", "m.ogg", ToBytes("x"), R"({"len": 1})", std::nullopt},
        {"sidecar not JSON", "n.ogg", ToBytes("x"), "{", std::nullopt},
    };
    for (const auto& c : cases) {
        m_dir.Write(std::string("Sounds/") + c.file, c.data);
        if (c.sidecar) {
            m_dir.Write(std::string("Sounds/") + c.file + ".json", *c.sidecar);
        }
    }
    Resources::Refresh();
    ScopedLogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "Sounds/" + Asset::StemOf(c.file);
        if (!c.expected) {
            try {
                Resources::Load<AudioClip>(path);
                ADD_FAILURE() << "no FormatError";
            } catch (const FormatError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("Sounds/") + c.file),
                          std::string::npos)
                    << e.what();
            }
            continue;
        }
        auto clip = Resources::Load<AudioClip>(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_FLOAT_EQ(clip->Length(), std::get<0>(*c.expected));
        EXPECT_EQ(clip->Channels(), std::get<1>(*c.expected));
        EXPECT_EQ(clip->Frequency(), std::get<2>(*c.expected));
        EXPECT_EQ(clip->Name(), Asset::StemOf(c.file));
    }
    EXPECT_TRUE(log.Sink().Contains("Sounds/g.mp3: the clip's length is not known"));
}

TEST_F(ResourcesTest, SoundClipsAndTextShareAStemWithoutMixingUp) {
    m_dir.Write("Sounds/Click.wav", MakeWav(1, 1000, 8, 100));
    m_dir.Write("Sounds/Click.txt", "credits");
    Resources::Refresh();
    auto clip = Resources::Load<AudioClip>("Sounds/Click");
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->Length(), 0.1f);
    EXPECT_EQ(Resources::Load<TextAsset>("Sounds/Click")->Text(), "credits");
    EXPECT_EQ(Resources::Load<Sprite>("Sounds/Click"), nullptr);
}

TEST_F(ResourcesTest, SpritesReadThePngImageSize) {
    Bytes badSignature = MakePng(4, 4);
    badSignature[1] = 'X';
    Bytes noIhdr = MakePng(4, 4);
    noIhdr[12] = 'X';
    Bytes cutOff = MakePng(4, 4);
    cutOff.resize(20);
    m_dir.Write("UI/wide.png", MakePng(640, 32));
    m_dir.Write("UI/badsig.png", badSignature);
    m_dir.Write("UI/noihdr.png", noIhdr);
    m_dir.Write("UI/zero.png", MakePng(0, 8));
    m_dir.Write("UI/huge.png", MakePng(0x80000000U, 8));
    m_dir.Write("UI/short.png", cutOff);
    Resources::Refresh();

    auto sprite = Resources::Load<Sprite>("UI/wide");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->Width(), 640);
    EXPECT_EQ(sprite->Height(), 32);
    EXPECT_EQ(sprite->Size(), Vector2(640.0f, 32.0f));
    EXPECT_EQ(sprite->Name(), "wide");
    for (const char* bad : {"UI/badsig", "UI/noihdr", "UI/zero", "UI/huge", "UI/short"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Resources::Load<Sprite>(bad), FormatError);
    }
}

}  // namespace
}  // namespace engine::test
