#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "MiscFixture.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Time.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "support/FileFaults.h"
#include "ui/misc/DM.h"
#include "ui/misc/MoreManager.h"
#include "ui/misc/SM_UVScroller.h"
#include "ui/misc/SM_rotateThis.h"
#include "ui/misc/UGUIParticleSortOrder.h"
#include "ui/misc/UIDelayPlayer.h"

namespace misc_test {
namespace {

using namespace engine;
using Strings = std::vector<std::string>;

class SmallComponentsTest : public MiscTest {
protected:
    static ParticleSystemRenderer* Fx(const std::string& name, Transform* parent) {
        auto go = GameObject::Create(name, parent);
        go->AddComponent<ParticleSystem>();
        return go->AddComponent<ParticleSystemRenderer>().get();
    }
    const void* Key() { return reinterpret_cast<const void*>(++m_keys); }
    std::uintptr_t m_keys = 0;
};

TEST_F(SmallComponentsTest, ParticleSortOrderReachesTheRenderersItCaptured) {
    auto root = GameObject::Create("Effect");
    ParticleSystemRenderer* a = Fx("A", root->GetTransform());
    ParticleSystemRenderer* hidden = Fx("Hidden", root->GetTransform());
    hidden->GetGameObject()->SetActive(false);
    auto* sort = root->AddComponent<UGUIParticleSortOrder>().get();
    EXPECT_TRUE(sort->isinit);
    ParticleSystemRenderer* late = Fx("Late", root->GetTransform());
    sort->SetSortingOrder(7);
    EXPECT_EQ(a->SortingOrder(), 7);
    EXPECT_EQ(hidden->SortingOrder(), 7) << "inactive ones are captured too";
    EXPECT_EQ(late->SortingOrder(), 0) << "added after initialisation";
    EXPECT_EQ(sort->GetSortingOrder(), 7);
}

TEST_F(SmallComponentsTest, InUiModeTheCanvasOverridesItsSorting) {
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "clickable" : "not clickable");
        // Made inactive: initialised by the first SetSortingOrder instead.
        auto go = GameObject::Create("Popup");
        go->AddComponent<RectTransform>();
        go->SetActive(false);
        auto* sort = go->AddComponent<UGUIParticleSortOrder>().get();
        EXPECT_FALSE(sort->isinit);
        sort->UiOrParticle = true;
        sort->clickEvent = click;
        sort->SetSortingOrder(30);
        ASSERT_TRUE(sort->canvas);
        EXPECT_EQ(go->GetComponent<Canvas>(), sort->canvas);
        EXPECT_TRUE(sort->canvas->OverrideSorting());
        EXPECT_EQ(sort->canvas->SortingOrder(), 30);
        EXPECT_EQ(go->GetComponent<GraphicRaycaster>() != nullptr, click);
    }
}

TEST_F(SmallComponentsTest, TheDelayPlayerShowsItsTargetOnceTheDelayIsExceeded) {
    struct Case {
        float delay;
        std::vector<float> frames;
        std::vector<bool> shown;  // after each frame
    };
    const Case cases[] = {
        {0.0f, {0.0f, 0.1f, 0.1f}, {false, true, true}},
        {0.5f, {0.25f, 0.25f, 0.01f}, {false, false, true}},  // exactly the delay is not enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        Engine::Reset();
        auto target = GameObject::Create("Banner");
        auto holder = GameObject::Create("Holder");
        holder->SetActive(false);
        auto* player = holder->AddComponent<UIDelayPlayer>().get();
        player->delay = c.delay;
        player->target = target;
        holder->SetActive(true);  // enabling hides the target and starts the wait
        EXPECT_FALSE(target->ActiveSelf());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            Engine::Step(c.frames[i]);
            EXPECT_EQ(target->ActiveSelf(), c.shown[i]) << "frame " << i;
        }
        // Shown once: hiding it again keeps it hidden, until a reset starts over.
        target->SetActive(false);
        Engine::Step(1.0f);
        EXPECT_FALSE(target->ActiveSelf());
        player->reset = true;
        Engine::Step(c.delay + 0.01f);
        EXPECT_TRUE(target->ActiveSelf());
    }
}

TEST_F(SmallComponentsTest, TheUvScrollerMovesItsOwnCopyAndWrapsTheOffset) {
    auto shared = Material::Create("Unlit/Texture");
    ParticleSystemRenderer* renderer = Fx("Water", nullptr);
    renderer->SetSharedMaterials({Material::Create("Other"), shared});
    ParticleSystemRenderer* neighbour = Fx("Pond", nullptr);
    neighbour->SetMaterial(shared);
    auto* scroller = renderer->GetGameObject()->AddComponent<SM_UVScroller>().get();
    scroller->targetMaterialSlot = 1;
    scroller->speedX = 0.25f;
    scroller->speedY = 0.5f;
    for (int i = 0; i < 10; ++i) {
        Engine::Step(0.1f);  // the first frame starts the scroller and scrolls too
    }
    const Vector2 offset = renderer->SharedMaterials()[1]->GetTextureOffset("_MainTex");
    EXPECT_NEAR(offset.x, 0.25f, 1e-5f);
    EXPECT_NEAR(offset.y, 0.5f, 1e-5f);
    EXPECT_EQ(shared->GetTextureOffset("_MainTex"), Vector2::Zero()) << "the shared one stays";
    EXPECT_NE(renderer->SharedMaterials()[1], shared);

    // Hours of scrolling: the offsets stay within one texture, and precise.
    scroller->speedX = 0.37f;
    for (int i = 0; i < 3000; ++i) {
        Engine::Step(1.7f);
    }
    EXPECT_GE(scroller->timeWentX, 0.0f);
    EXPECT_LT(scroller->timeWentX, 1.0f);
    EXPECT_LT(scroller->timeWentY, 1.0f);

    ScopedLogCapture log;
    scroller->targetMaterialSlot = 4;
    Engine::Step(0.1f);
    Engine::Step(0.1f);
    EXPECT_EQ(log.Sink().Lines().size(), 1u);
    EXPECT_TRUE(log.Sink().Contains("has no material slot 4"));
}

TEST_F(SmallComponentsTest, RotateThisSpinsAboutTheObjectsOwnAxes) {
    auto parent = GameObject::Create("Parent");
    parent->GetTransform()->SetEulerAngles({90, 0, 0});
    auto go = GameObject::Create("Fan", parent->GetTransform());
    auto* spin = go->AddComponent<SM_rotateThis>().get();
    spin->rotationVector = {0, 0, 90};
    Engine::Step(0.5f);  // Start, then the first Update turns it 45 degrees
    EXPECT_EQ(go->GetTransform()->LocalRotation(), Quaternion::Euler(0, 0, 45));
    EXPECT_EQ(spin->cacheTransform, go->GetTransform());
}

TEST_F(SmallComponentsTest, BroadcastsReachEachCallbackOnceInOrder) {
    DM& dm = DM::getInstance();
    Strings heard;
    auto note = [&](const std::string& tag) {
        return DM::FF::Make(this, Key(), [&heard, tag](const ScriptValuePtr& v) {
            heard.push_back(tag + TextOf(v));
        });
    };
    const DM::FF a = note("a:");
    const DM::FF b = note("b:");
    dm.Add("score", a);
    dm.Add("score", b);
    dm.Add("score", a);  // moves a to the end, once
    dm.Call("score", Value("7", 0));
    EXPECT_EQ(heard, (Strings{"b:7", "a:7"}));

    // A callback that removes itself, and another, during a call: this call still reaches
    // everyone it began with; the next one does not.
    heard.clear();
    DM::FF selfRemoving;
    selfRemoving = DM::FF::Make(this, Key(), [&](const ScriptValuePtr&) {
        heard.push_back("once");
        dm.Remove("score", selfRemoving);
        dm.Remove("score", a);
        dm.Add("score", note("new:"));
    });
    dm.Add("score", selfRemoving);
    dm.Call("score", Value("1", 0));
    EXPECT_EQ(heard, (Strings{"b:1", "a:1", "once"}));
    heard.clear();
    dm.Call("score", Value("2", 0));
    EXPECT_EQ(heard, (Strings{"b:2", "new:2"}));

    dm.Remove("score", b);
    EXPECT_EQ(dm.delegatePool.count("score"), 1u) << "the key stays";
    dm.Call("nobody", nullptr);  // no entry: nothing
    Engine::Reset();
    EXPECT_TRUE(DM::getInstance().delegatePool.empty());
}

TEST_F(SmallComponentsTest, ScriptBroadcastsCarryTheVeryValue) {
    Run(R"(
        local dm = DM.getInstance()
        local count = 0
        local function f(v) count = count + 1; got = v end
        dm:Add("k", f)
        dm:Add("k", f)
        payload = {}
        dm:Call("k", payload)
        result = tostring(count) .. " " .. tostring(got == payload)
    )");
    EXPECT_EQ(Global("result"), "1 true");
}

TEST_F(SmallComponentsTest, ThePlayerIdFileKeepsTheLastIdAndIsReplacedWhole) {
    EXPECT_EQ(MoreManager::ReadPlayerSetting(), std::nullopt);
    MoreManager::SavePlayerSetting("first");
    MoreManager::SavePlayerSetting("second");
    EXPECT_EQ(MoreManager::ReadPlayerSetting(), "second");
    EXPECT_EQ(
        testsupport::ReadText(dir / "config/PlayerInfo.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Player>\n  <PlayerID>second</PlayerID>\n"
        "</Player>\n");

    // A write that fails leaves the old id in place.
    {
        testsupport::FailingRename fails;
        engine::ScopedFileFaults scope(fails);
        EXPECT_THROW(MoreManager::SavePlayerSetting("third"), IOError);
    }
    EXPECT_EQ(MoreManager::ReadPlayerSetting(), "second");

    testsupport::WriteText(dir / "config/PlayerInfo.xml", "<Player><Name>x</Name></Player>");
    EXPECT_THROW(MoreManager::ReadPlayerSetting(), FormatError);
    testsupport::WriteText(dir / "config/PlayerInfo.xml", "<Player><PlayerID>");
    EXPECT_THROW(MoreManager::ReadPlayerSetting(), FormatError);
    EXPECT_EQ(MoreManager::PathConfig(), dir.Path());
}

TEST_F(SmallComponentsTest, AssetFilesAreWrittenInsideThePersistentDirectoryOnly) {
    std::filesystem::create_directories(dir / "cache");
    struct Case {
        std::string path;
        std::string written;  // relative to the directory; empty: refused
    };
    const std::vector<Case> cases = {
        {dir / "cache/a.bin", "cache/a.bin"},
        {"cache/b.bin", "cache/b.bin"},
        {dir.Path() + "-evil/c.bin", ""},
        {dir / "../d.bin", ""},
        {"/etc/e.bin", ""},
        {"cache/../../f.bin", ""},
        {dir.Path(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int called = 0;
        const auto done = MoreManager::ResultAction::Make(this, Key(), [&](bool ok) {
            EXPECT_TRUE(ok);
            ++called;
        });
        if (c.written.empty()) {
            EXPECT_THROW(MoreManager::CreateAssetFile(c.path, testsupport::Bytes("x"), done),
                         ArgumentError);
            EXPECT_EQ(called, 0);
            continue;
        }
        MoreManager::CreateAssetFile(c.path, testsupport::Bytes("old"), done);
        MoreManager::CreateAssetFile(c.path, testsupport::Bytes("new bytes"), done);
        EXPECT_EQ(called, 2);
        EXPECT_EQ(testsupport::ReadText(dir / c.written), "new bytes");
    }
    // A directory that is not there: the error reaches the caller, the callback is not called.
    int called = 0;
    EXPECT_THROW(MoreManager::CreateAssetFile(
                     "missing/g.bin", testsupport::Bytes("x"),
                     MoreManager::ResultAction::Make(this, Key(), [&](bool) { ++called; })),
                 IOError);
    EXPECT_EQ(called, 0);
}

}  // namespace
}  // namespace misc_test
