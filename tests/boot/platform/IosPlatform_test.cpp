#include "boot/platform/IosPlatform.h"

#include "PlatformFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/NativeMessages.h"

namespace platform_test {
namespace {

class IosPlatformTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
        InstallNative(engine::RuntimePlatform::IPhonePlayer);
    }
};

TEST_F(IosPlatformTest, InstanceMakesOneComponentOnItsObject) {
    auto first = IosPlatform::Instance();
    EXPECT_EQ(IosPlatform::Instance(), first);
    auto go = engine::GameObject::Find("IosPlatform");
    ASSERT_TRUE(go);
    EXPECT_EQ(go->GetComponents<IosPlatform>().size(), 1u);
    EXPECT_EQ(m_native->fieldReads, 0) << "no Init on iOS";
    engine::Object::Destroy(go.get());
    Frames(1);
    EXPECT_NE(IosPlatform::Instance(), first);
}

TEST_F(IosPlatformTest, CallOCFuncOnlyLogs) {
    IosPlatform::Instance()->CallOCFunc("share", "Shop", "OnShared", "k1", R"({"a":1})");
    Frames(1);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{R"(info: CallOCFunc:sharek1|{"a":1})"}));
    EXPECT_TRUE(m_native->Calls().empty());
}

TEST_F(IosPlatformTest, CallKernoFuncLogsAndCallsTheLuaFunction) {
    StartLua(R"(
        Login = {}
        function Login.Done(data) got = data end
    )");
    IosPlatform::Instance();
    Log().Clear();
    const std::string answer = R"({"LuaName":"Login","MethodName":"Done","token":"t"})";
    engine::NativeMessages::Send("IosPlatform", "CallKernoFunc", answer);
    Frames(1);
    EXPECT_EQ(Global("got"), lua::Any(answer));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"info: IosPlatform CallKernoFunc" + answer}));

    Log().Clear();
    engine::NativeMessages::Send("IosPlatform", "CallKernoFunc", R"({"LuaName":"Login"})");
    Frames(1);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"(info: IosPlatform CallKernoFunc{"LuaName":"Login"})");
    EXPECT_NE(lines[1].find("has no member \"MethodName\""), std::string::npos) << lines[1];
}

TEST_F(IosPlatformTest, TheIosBridgeHasNoPureEntryPoint) {
    MessengerListener limit("LimitCB");
    IosPlatform::Instance();
    engine::NativeMessages::Send("IosPlatform", "CallPureKernoFunc", R"({"EventName":"LimitCB"})");
    Frames(1);
    EXPECT_TRUE(limit.received.empty());
    EXPECT_TRUE(Logged("'CallPureKernoFunc' has no receiver on object 'IosPlatform'"));
}

}  // namespace
}  // namespace platform_test
