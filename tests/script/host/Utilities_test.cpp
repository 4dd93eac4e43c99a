#include <cmath>

#include "HostFixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/ui/Button.h"
#include "lua/LuaError.h"
#include "script/LBC.h"
#include "script/SoundManager.h"

namespace host_test {
namespace {

using UtilitiesTest = HostTest;

TEST_F(UtilitiesTest, NumberConversionsRoundTiesToEven) {
    struct Case {
        lua::Any in;
        int asInt;
        float asFloat;
    };
    for (const Case& c : std::vector<Case>{{lua::Any(2.5), 2, 2.5f},
                                           {lua::Any(3.5), 4, 3.5f},
                                           {lua::Any(-2.5), -2, -2.5f},
                                           {lua::Any(1.005), 1, 1.0f},
                                           {lua::Any(1.235), 1, 1.24f},
                                           {lua::Any(" 42 "), 42, 42.0f},
                                           {lua::Any(true), 1, 1.0f},
                                           {lua::Any(), 0, 0.0f}}) {
        EXPECT_EQ(Util::Int(c.in), c.asInt);
        EXPECT_FLOAT_EQ(Util::Float(c.in), c.asFloat);
    }
    EXPECT_THROW(Util::Int(lua::Any("1.5")), engine::FormatError);
    EXPECT_THROW(Util::Int(lua::Any(3e10)), engine::ArgumentError);
    EXPECT_EQ(Util::Long(lua::Any(3e10)), 30000000000LL);
}

TEST_F(UtilitiesTest, SmallHelpers) {
    EXPECT_EQ(Util::Uid("abc"), "abc");
    EXPECT_EQ(Util::Uid("a_b_c"), "c");
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::DataPath(), (root / "persistent").string() + "/brannic/");
    EXPECT_NEAR(static_cast<double>(Util::GetTime()),
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count(),
                1000.0);
    for (int i = 0; i < 100; ++i) {
        int r = Util::Random(3, 5);
        EXPECT_TRUE(r == 3 || r == 4);
    }
    EXPECT_THROW(Util::md5file((root / "nothing").string()), engine::IOError);
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    EXPECT_EQ(Util::AppContentPath(), "jar:file://" + (root / "app").string() + "!/assets/");
}

TEST_F(UtilitiesTest, ScriptCallsOfCallMethodAndRandom) {
    Embed({{"Main", "M = { echo = function(...) return ... end }"}});
    auto m = MakeManager();
    m->InitStart();
    struct Case {
        const char* chunk;
        const char* fragment;  // of the error, or null when the chunk must succeed
    };
    for (const Case& c : std::vector<Case>{
             {"local r = Util.CallMethod('M', 'echo', 1, 'a') assert(r[1] == 1 and r[2] == 'a')",
              nullptr},
             {"assert(Util.CallMethod('M', 'missing') == nil)", nullptr},
             {"local t = {} t.self = t  Util.CallMethod('M', 'echo', t)", "nested too deeply"},
             {"Util.CallMethod('M')", "bad argument #2"},
             // Bounds beyond the integers take the float variant.
             {"local r = Util.Random(1e20, 2e20) assert(r >= 1e20 and r <= 2e20, r)", nullptr},
             {"local r = Util.Random(3, 5) assert(r == 3 or r == 4, r)", nullptr},
         }) {
        SCOPED_TRACE(c.chunk);
        if (c.fragment == nullptr) {
            EXPECT_NO_THROW(m->DoString(c.chunk));
            continue;
        }
        try {
            m->DoString(c.chunk);
            ADD_FAILURE() << "no error";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
        }
    }
}

TEST_F(UtilitiesTest, ReadAssetTxtFileKeepsRowsForSkippedLines) {
    WriteFile(root / "table.txt", "a:b\n\nc\r\nd:e\r\n");
    auto table = Util::ReadAssetTxtFile((root / "table.txt").string(), 2);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"d", "e"})) << "\\r removed from the last field";
    EXPECT_EQ(table[2], (std::vector<std::string>{"", ""})) << "the skipped line's row stays empty";
    engine::ScopedLogCapture log;
    EXPECT_TRUE(Util::ReadAssetTxtFile((root / "missing.txt").string(), 2).empty());
    EXPECT_TRUE(log.Sink().Contains("ReadAssetTxtFile 没有找到文件:"));
}

TEST_F(UtilitiesTest, ChildPeerAndClearChild) {
    auto root_ = engine::GameObject::Create("root");
    auto a = engine::GameObject::Create("a", root_->GetTransform());
    auto b = engine::GameObject::Create("b", a->GetTransform());
    auto c = engine::GameObject::Create("c", root_->GetTransform());
    EXPECT_EQ(Util::Child(root_.get(), "a/b"), b.get());
    EXPECT_EQ(Util::Child(root_->GetTransform(), "a/b"), b.get());
    EXPECT_EQ(Util::Peer(a.get(), "c"), c.get());
    EXPECT_EQ(Util::Peer(root_.get(), "a"), nullptr);
    Util::ClearChild(root_.get());
    engine::Engine::Step(0.0f);
    EXPECT_EQ(root_->GetTransform()->ChildCount(), 0);
    EXPECT_FALSE(engine::Object::IsValid(b));
}

TEST_F(UtilitiesTest, LbcForwardsLifecycleAndClicksToItsModule) {
    Embed({{"Main", R"(
        calls = {}
        LuaComponent = {}
        for _, name in ipairs({"_Awake", "_OnEnable", "_Start", "_OnDisable", "_OnDestroy"}) do
          LuaComponent[name] = function(self) calls[#calls + 1] = name .. ":" .. self.ProxyLua end
        end
        function LuaComponent._OnClickEvent(self, func, go) calls[#calls + 1] = "click:" .. func .. ":" .. go.name end
    )"}});
    auto m = MakeManager();
    m->InitStart();
    auto go = engine::GameObject::Create("panel");
    auto button = go->AddComponent<engine::Button>();
    auto lbc = go->AddComponent<LBC>();
    engine::Engine::Step(0.0f);
    lbc->AddClick(go.get(), "OnOk");
    button->Press();
    engine::Object::Destroy(go);
    engine::Engine::Step(0.0f);
    m->DoString("joined = table.concat(calls, ',')");
    EXPECT_EQ(Global(*m, "joined").AsString(),
              std::string("_Awake:LuaComponent,_OnEnable:LuaComponent,_Start:LuaComponent,"
                          "click:OnOk:panel,_OnDisable:LuaComponent,_OnDestroy:LuaComponent"));
    auto bare = engine::GameObject::Create("bare");
    EXPECT_THROW(lbc->AddClick(bare.get(), "x"), engine::ArgumentError);
}

TEST_F(UtilitiesTest, BackgroundMusicStartsOnceAndStopsWhenNotAllowed) {
    fs::create_directories(root / "app/Resources/Sound");
    // A minimal WAV file: 8 kHz mono, 8 bits, 800 samples (0.1 s).
    std::string wav = "RIFF";
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
    };
    auto le16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    };
    std::string data(800, '\x80');
    wav += le32(36 + 800) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
           le16(1) + le16(8) + "data" + le32(800) + data;
    WriteFile(root / "app/Resources/Sound/theme.wav", wav);
    engine::Resources::Refresh();

    auto sound = AppFacade::Instance().AddManager<SoundManager>("SoundManager");
    engine::Engine::Step(0.0f);
    sound->PlayBacksound("Sound/theme", true);
    sound->PlayBacksound("Sound/theme", true);
    ASSERT_TRUE(sound->audio);
    EXPECT_EQ(sound->audio->PlayCount(), 1);
    EXPECT_TRUE(sound->audio->Loop());
    EXPECT_EQ(sound->LoadAudioClip("Sound/theme"), sound->audio->Clip()) << "cached";
    sound->PlayBacksound("Sound/theme", false);
    EXPECT_FALSE(sound->audio->IsPlaying());
    EXPECT_EQ(sound->audio->Clip(), nullptr);

    engine::Prefs::SetInt("Brannic_SoundEffect", 0);
    EXPECT_FALSE(sound->CanPlaySoundEffect());
    EXPECT_TRUE(sound->CanPlayBackSound());
    engine::Prefs::DeleteKey("Brannic_SoundEffect");
    engine::Prefs::Close();
}

}  // namespace
}  // namespace host_test
