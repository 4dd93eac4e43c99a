#include "events/UG_ToLuaDelegateEvents.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "events/UG_ToLuaDefine.h"

namespace {

// A script-side handler stand-in: records "name(msg)" for every call.
class Handler {
public:
    Handler(std::vector<std::string>* calls, std::string name)
        : m_calls(calls), m_name(std::move(name)) {}
    void On(const std::string& msg) { m_calls->push_back(m_name + "(" + msg + ")"); }
    void Fail(const std::string&) {
        m_calls->push_back(m_name + "!");
        throw std::runtime_error("handler failed");
    }
    VoidDelegate Callback() { return VoidDelegate::Bind(this, &Handler::On); }
    VoidDelegate Failing() { return VoidDelegate::Bind(this, &Handler::Fail); }

private:
    std::vector<std::string>* m_calls;
    std::string m_name;
};

class UG_ToLuaDelegateEventsTest : public ::testing::Test {
protected:
    void SetUp() override { UG_ToLuaDelegateEvents::ClearEventsMap(); }
    void TearDown() override { UG_ToLuaDelegateEvents::ClearEventsMap(); }

    std::vector<std::string> calls;
    Handler a{&calls, "a"};
    Handler b{&calls, "b"};
};

TEST_F(UG_ToLuaDelegateEventsTest, InvokeCallsEveryCallbackOfTheNameInRegistrationOrder) {
    UG_ToLuaDelegateEvents::AddEvent("DownApp", b.Callback());
    UG_ToLuaDelegateEvents::AddEvent("DownApp", a.Callback());
    UG_ToLuaDelegateEvents::AddEvent("ToUrl", a.Callback());
    UG_ToLuaDelegateEvents::Invoke("DownApp", "{\"x\":1}");
    EXPECT_EQ(calls, (std::vector<std::string>{"b({\"x\":1})", "a({\"x\":1})"}));
}

TEST_F(UG_ToLuaDelegateEventsTest, RemovingTheOnlyCallbackSilencesTheNameButKeepsIt) {
    UG_ToLuaDelegateEvents::AddEvent("DownApp", a.Callback());
    UG_ToLuaDelegateEvents::RemoveEvent("DownApp", a.Callback());  // newly built, equal
    UG_ToLuaDelegateEvents::Invoke("DownApp", "m");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(UG_ToLuaDelegateEvents::HasEvent("DownApp"));

    engine::ScopedLogCapture log;
    UG_ToLuaDelegateEvents::Dump();
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "eventName:DownApp"), 1);
}

TEST_F(UG_ToLuaDelegateEventsTest, DuplicatesRunTwiceAndRemovalTakesTheLastEqualOne) {
    UG_ToLuaDelegateEvents::AddEvent("Check", a.Callback());
    UG_ToLuaDelegateEvents::AddEvent("Check", b.Callback());
    UG_ToLuaDelegateEvents::AddEvent("Check", a.Callback());
    UG_ToLuaDelegateEvents::Invoke("Check", "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"a(1)", "b(1)", "a(1)"}));

    calls.clear();
    UG_ToLuaDelegateEvents::RemoveEvent("Check", a.Callback());
    UG_ToLuaDelegateEvents::RemoveEvent("Check", VoidDelegate::Bind(&b, &Handler::Fail));
    UG_ToLuaDelegateEvents::RemoveEvent("Unknown", a.Callback());
    UG_ToLuaDelegateEvents::Invoke("Check", "2");
    EXPECT_EQ(calls, (std::vector<std::string>{"a(2)", "b(2)"}));
}

TEST_F(UG_ToLuaDelegateEventsTest, UnknownNamesDoNothingAndCreateNothing) {
    UG_ToLuaDelegateEvents::Invoke("NoUpdate", "lost");
    EXPECT_FALSE(UG_ToLuaDelegateEvents::HasEvent("NoUpdate"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(UG_ToLuaDelegateEventsTest, AFailingCallbackStopsTheRestAndReachesTheInvoker) {
    UG_ToLuaDelegateEvents::AddEvent("LimitSize", a.Callback());
    UG_ToLuaDelegateEvents::AddEvent("LimitSize", b.Failing());
    UG_ToLuaDelegateEvents::AddEvent("LimitSize", a.Callback());
    EXPECT_THROW(UG_ToLuaDelegateEvents::Invoke("LimitSize", "s"), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"a(s)", "b!"}));
}

TEST_F(UG_ToLuaDelegateEventsTest, InvokeWithoutNameReachesEveryNameInRegistrationOrder) {
    for (const char* name : {"Zeta", "Alpha", "Mid"}) {
        UG_ToLuaDelegateEvents::AddEvent(
            name, VoidDelegate::Make(&calls, name, [this, name](const std::string& msg) {
                calls.push_back(std::string(name) + ":" + msg);
            }));
    }
    UG_ToLuaDelegateEvents::Invoke(std::string("all"));
    EXPECT_EQ(calls, (std::vector<std::string>{"Zeta:all", "Alpha:all", "Mid:all"}));

    engine::ScopedLogCapture log;
    UG_ToLuaDelegateEvents::Dump();
    std::vector<std::string> lines;
    for (const auto& line : log.Sink().Lines()) {
        lines.push_back(line.text);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"eventName:Zeta", "eventName:Alpha", "eventName:Mid"}));
}

TEST_F(UG_ToLuaDelegateEventsTest, ClearEventsMapForgetsEveryNameAndCallback) {
    UG_ToLuaDelegateEvents::AddEvent("DownApp", a.Callback());
    UG_ToLuaDelegateEvents::AddEvent("ToUrl", b.Callback());
    UG_ToLuaDelegateEvents::ClearEventsMap();
    UG_ToLuaDelegateEvents::Invoke(std::string("m"));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(UG_ToLuaDelegateEvents::EventNames().empty());

    engine::ScopedLogCapture log;
    UG_ToLuaDelegateEvents::Dump();
    EXPECT_TRUE(log.Sink().Lines().empty());
}

TEST_F(UG_ToLuaDelegateEventsTest, ACallbackClearingTheMapMidInvokeLetsTheSnapshotFinish) {
    UG_ToLuaDelegateEvents::AddEvent(
        "DownApp", VoidDelegate::Make(&calls, nullptr, [this](const std::string&) {
            calls.push_back("clear");
            UG_ToLuaDelegateEvents::ClearEventsMap();
        }));
    UG_ToLuaDelegateEvents::AddEvent("DownApp", a.Callback());
    UG_ToLuaDelegateEvents::AddEvent("ToUrl", b.Callback());
    UG_ToLuaDelegateEvents::Invoke(std::string("m"));
    EXPECT_EQ(calls, (std::vector<std::string>{"clear", "a(m)"}));
}

TEST(UG_ToLuaDelegateBaseTest, HolderStartsWithItsFirstCallbackAndInvokesASnapshot) {
    std::vector<std::string> calls;
    Handler a(&calls, "a");
    Handler b(&calls, "b");
    UG_ToLuaDelegateBase holder(a.Callback());
    EXPECT_EQ(holder.Count(), 1u);
    holder.Add(VoidDelegate::Make(&holder, nullptr, [&](const std::string&) {
        calls.push_back("adder");
        holder.Add(b.Callback());
    }));
    holder.Invoke("1");
    EXPECT_EQ(calls, (std::vector<std::string>{"a(1)", "adder"}));
    EXPECT_EQ(holder.Count(), 3u);
    holder.RemoveAll();
    EXPECT_EQ(holder.Count(), 0u);
    calls.clear();
    holder.Invoke("2");
    EXPECT_TRUE(calls.empty());
    holder.Add(VoidDelegate());
    EXPECT_EQ(holder.Count(), 0u) << "an empty delegate is not a callback";
}

struct DefineCase {
    UG_ToLuaDefine value;
    const char* name;
};

TEST(UG_ToLuaDefineTest, NamesAndValuesConvertBothWays) {
    for (std::int32_t i = 0; i < UG_TO_LUA_DEFINE_COUNT; ++i) {
        const auto value = static_cast<UG_ToLuaDefine>(i);
        const std::string_view name = UG_ToLuaDefineName(value);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_EQ(UG_ToLuaDefineByName(name), value) << name;
    }
    const std::vector<DefineCase> known = {
        {UG_ToLuaDefine::None, "None"},
        {UG_ToLuaDefine::CompressProgress, "CompressProgress"},
        {UG_ToLuaDefine::DownApp, "DownApp"},
        {UG_ToLuaDefine::ContinueDownload, "ContinueDownload"},
    };
    for (const DefineCase& c : known) {
        EXPECT_EQ(UG_ToLuaDefineName(c.value), c.name);
    }
    EXPECT_EQ(UG_ToLuaDefineByName("downapp"), std::nullopt);
    EXPECT_EQ(UG_ToLuaDefineByName(""), std::nullopt);
    EXPECT_EQ(UG_ToLuaDefineName(static_cast<UG_ToLuaDefine>(23)), "");
    EXPECT_EQ(UG_ToLuaDefineName(static_cast<UG_ToLuaDefine>(-1)), "");
}

}  // namespace
