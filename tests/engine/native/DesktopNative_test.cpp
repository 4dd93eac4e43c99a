#include "engine/native/DesktopNative.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/NativeMessages.h"

namespace engine::test {
namespace {

class Listener : public Behaviour {
public:
    std::vector<std::string> received;

protected:
    void Awake() override {
        RegisterMessageHandler("CallPureKernoFunc",
                               [this](const std::string& m) { received.push_back(m); });
    }
};

class DesktopNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        auto native = std::make_unique<DesktopNative>();
        m_native = native.get();
        NativeSide::Install(std::move(native));
    }
    void TearDown() override {
        NativeSide::Install(nullptr);
        Engine::Reset();
    }
    DesktopNative* m_native = nullptr;
};

TEST_F(DesktopNativeTest, CallsAreRecordedAndAResponderAnswersThroughAMessage) {
    auto listener = GameObject::Create("AndroidPlatform")->AddComponent<Listener>();
    m_native->SetResponder("checkPermissions", [](const DesktopNative::Record& call) {
        NativeMessages::Send("AndroidPlatform", "CallPureKernoFunc",
                             "{\"EventName\":\"" + NativeArgText(call.args.at(0)) + "\"}");
    });
    NativeSide::Current().Call(NativeSide::Target::Activity, "", "reportProduct_Kerno",
                               {std::string("report2"), std::int64_t{40}, 1.5, true});
    NativeSide::Current().Call(NativeSide::Target::Activity, "", "checkPermissions",
                               {std::string("LimitCB"), std::string("0")});
    ASSERT_EQ(m_native->Calls().size(), 2u);
    const auto reports = m_native->CallsOf("reportProduct_Kerno");
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> texts;
    for (const NativeArg& a : reports[0].args) {
        texts.push_back(NativeArgText(a));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"report2", "40", "1.5", "true"}));
    EXPECT_TRUE(listener->received.empty());  // answers arrive with the next frame
    Engine::Step(0.0f);
    EXPECT_EQ(listener->received, (std::vector<std::string>{"{\"EventName\":\"LimitCB\"}"}));
}

TEST_F(DesktopNativeTest, InstallingNothingRestoresADesktopSide) {
    auto previous = NativeSide::Install(nullptr);
    EXPECT_EQ(previous.get(), m_native);
    EXPECT_NE(&NativeSide::Current(), m_native);
    EXPECT_TRUE(NativeSide::Current().HasActivity());
}

}  // namespace
}  // namespace engine::test
