#include "engine/native/DesktopAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Errors.h"

namespace engine::test {
namespace {

DesktopAnswers Read(const std::string& json, RuntimePlatform platform = RuntimePlatform::Android) {
    return DesktopAnswers::FromText(json, platform, "test.json");
}

TEST(DesktopAnswersTest, TheBuiltInSetAnswersPermissionsAndChannelAndRecordsTheRest) {
    const DesktopAnswers set = DesktopAnswers::Defaults(RuntimePlatform::Android);
    const NativeAnswer* permissions = set.Find("checkPermissions");
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->object, "AndroidPlatform");
    EXPECT_EQ(permissions->method, "CallPureKernoFunc");
    EXPECT_EQ(DesktopAnswers::Fill(*permissions, {std::string("LimitCB"), std::string("0")}),
              R"({"EventName":"LimitCB"})");
    const NativeAnswer* channel = set.Find("getChannelNo_Kerno");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(DesktopAnswers::Fill(*channel, {std::string("bugly_appChannel"), std::monostate{}}),
              R"({"EventName":"bugly_appChannel","Result":"desktop"})");
    ASSERT_NE(set.Find("reportProduct_Kerno"), nullptr);
    EXPECT_EQ(set.Find("reportProduct_Kerno")->delay.kind, NativeDelay::Kind::Never);
    ASSERT_NE(set.Find("exitGame"), nullptr);
    EXPECT_TRUE(set.Find("exitGame")->quit);
    EXPECT_FALSE(set.Find("exitGame")->text.has_value());
    EXPECT_EQ(set.Find("unknown"), nullptr);
    EXPECT_EQ(
        DesktopAnswers::Defaults(RuntimePlatform::IPhonePlayer).Find("checkPermissions")->object,
        "IosPlatform");
}

TEST(DesktopAnswersTest, AFileChangesTheFieldsItNamesAndAddsMethods) {
    const DesktopAnswers set = Read(R"({
      "answers": {
        "getChannelNo_Kerno": {"answer": {"EventName": "$1", "Result": "store-a"},
                               "delay": {"seconds": 0.5}},
        "checkPermissions": {"delay": {"frames": 3}},
        "reportProduct_Kerno": {"answer": {"EventName": "$1", "Ok": true}, "delay": {"frames": 0}},
        "exitGame": {"quit": false, "delay": "never"},
        "pay": {"answer": "paid $2 $$", "object": "Shop", "method": "CallKernoFunc"}
      }})");
    const NativeAnswer& channel = *set.Find("getChannelNo_Kerno");
    EXPECT_EQ(channel.delay.kind, NativeDelay::Kind::Seconds);
    EXPECT_DOUBLE_EQ(channel.delay.seconds, 0.5);
    EXPECT_EQ(DesktopAnswers::Fill(channel, {std::string("bugly_appChannel")}),
              R"({"EventName":"bugly_appChannel","Result":"store-a"})");
    const NativeAnswer& permissions = *set.Find("checkPermissions");
    EXPECT_EQ(permissions.delay.kind, NativeDelay::Kind::Frames);
    EXPECT_EQ(permissions.delay.frames, 3);
    EXPECT_EQ(DesktopAnswers::Fill(permissions, {std::string("LimitCB")}),
              R"({"EventName":"LimitCB"})")
        << "the built-in answer stays";
    EXPECT_EQ(DesktopAnswers::Fill(*set.Find("reportProduct_Kerno"), {std::string("report2")}),
              R"({"EventName":"report2","Ok":true})");
    EXPECT_FALSE(set.Find("exitGame")->quit);
    const NativeAnswer& pay = *set.Find("pay");
    EXPECT_EQ(pay.object, "Shop");
    EXPECT_EQ(pay.method, "CallKernoFunc");
    EXPECT_EQ(DesktopAnswers::Fill(pay, {std::string("x"), std::int64_t{12}}), "paid 12 $");
    EXPECT_EQ(Read(R"({"answers": {"other": {"answer": "a"}}})", RuntimePlatform::IPhonePlayer)
                  .Find("other")
                  ->object,
              "IosPlatform");
    EXPECT_FALSE(Read(R"({"answers": {"checkPermissions": {"answer": null}}})")
                     .Find("checkPermissions")
                     ->text.has_value());
}

TEST(DesktopAnswersTest, PlaceholdersInObjectsStayStringsAndNameRealArguments) {
    NativeAnswer answer;
    answer.text = R"({"a":"$1","n":{"b":["$2-$$"]},"k":3})";
    answer.isObject = true;
    EXPECT_EQ(DesktopAnswers::Fill(answer, {std::string("x\"y"), 1.5}),
              R"({"a":"x\"y","n":{"b":["1.5-$"]},"k":3})");
    EXPECT_EQ(DesktopAnswers::Fill(answer, {std::string("\xff"), true}),
              "{\"a\":\"\xef\xbf\xbd\",\"n\":{\"b\":[\"true-$\"]},\"k\":3}")
        << "bytes that are not UTF-8 become U+FFFD";
    EXPECT_THROW(DesktopAnswers::Fill(answer, {std::string("only one")}), ArgumentError);
    NativeAnswer text;
    text.text = "$3";
    EXPECT_THROW(DesktopAnswers::Fill(text, {}), ArgumentError);
    NativeAnswer none;
    EXPECT_EQ(DesktopAnswers::Fill(none, {}), "");
}

TEST(DesktopAnswersTest, BadFilesAreRefusedWithThePlace) {
    struct Case {
        std::string json;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"answers\": {}", "not JSON"},
        {R"({"answers": {"m": {"delay": {"seconds": 1e999}}}})", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"answer": {}})", "unknown member \"answer\""},
        {R"({"answers": []})", "answers: an object of method names"},
        {R"({"answers": {"": {}}})", "a method name is empty"},
        {R"({"answers": {"m": 1}})", "answers.m: an object expected"},
        {R"({"answers": {"m": {"anwser": "x"}}})", "answers.m: unknown member \"anwser\""},
        {R"({"answers": {"m": {"answer": 5}}})", "answers.m.answer: a string, an object or null"},
        {R"({"answers": {"m": {"answer": "$0"}}})", "answers.m.answer: a '$' must be followed"},
        {R"({"answers": {"m": {"answer": {"a": ["$x"]}}}})", "answers.m.answer.a.0: a '$'"},
        {R"({"answers": {"m": {"answer": "ends in $"}}})", "a '$' must be followed"},
        {R"({"answers": {"m": {"answer": {"a": )" + std::string(40, '[') + std::string(40, ']') +
             "}}}}",
         "nested deeper than 32 levels"},
        {R"({"answers": {"m": {"object": ""}}})", "answers.m.object: a name"},
        {R"({"answers": {"m": {"method": 3}}})", "answers.m.method: a name"},
        {R"({"answers": {"m": {"delay": "soon"}}})", "answers.m.delay: \"never\" or"},
        {R"({"answers": {"m": {"delay": 3}}})", "answers.m.delay: \"never\" or an object"},
        {R"({"answers": {"m": {"delay": {}}}})", "answers.m.delay: \"never\" or an object"},
        {R"({"answers": {"m": {"delay": {"frames": 1, "seconds": 1}}}})", "with one member"},
        {R"({"answers": {"m": {"delay": {"minutes": 1}}}})", "unknown member \"minutes\""},
        {R"({"answers": {"m": {"delay": {"frames": -1}}}})", "delay.frames: an integer"},
        {R"({"answers": {"m": {"delay": {"frames": 1.5}}}})", "delay.frames: an integer"},
        {R"({"answers": {"m": {"delay": {"frames": 2000000}}}})", "delay.frames: an integer"},
        {R"({"answers": {"m": {"delay": {"seconds": -0.5}}}})", "delay.seconds: a number"},
        {R"({"answers": {"m": {"delay": {"seconds": "1"}}}})", "delay.seconds: a number"},
        {R"({"answers": {"m": {"quit": 1}}})", "answers.m.quit: true or false"},
        {R"({"messages": {}})", "messages: an array"},
        {R"({"messages": [{"object": "A"}]})", "messages[0]: a message needs an \"answer\""},
        {R"({"messages": [{"answer": "x", "delay": "never"}]})", "messages[0].delay"},
        {R"({"messages": [{"answer": "a"}, {"answer": "$1"}]})",
         "messages[1].answer: a message answers no call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)Read(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("test.json: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        }
    }
}

TEST(DesktopAnswersTest, FilesAreReadWithALimitAndMissingOnesFailAsIO) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "brannic-native-file-test";
    fs::create_directories(dir);
    const fs::path good = dir / "native.json";
    std::ofstream(good) << R"({"answers": {"checkPermissions": {"delay": "never"}}})";
    EXPECT_EQ(DesktopAnswers::FromFile(good.string(), RuntimePlatform::Android)
                  .Find("checkPermissions")
                  ->delay.kind,
              NativeDelay::Kind::Never);
    try {
        std::ofstream(good) << "{\"answers\": [";
        (void)DesktopAnswers::FromFile(good.string(), RuntimePlatform::Android);
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
        EXPECT_NE(std::string(error.what()).find(good.string()), std::string::npos);
    }
    EXPECT_THROW(
        DesktopAnswers::FromFile((dir / "missing.json").string(), RuntimePlatform::Android),
        IOError);
    const fs::path big = dir / "big.json";
    std::ofstream(big) << std::string(DesktopAnswers::MAX_FILE_BYTES + 1, ' ');
    EXPECT_THROW(DesktopAnswers::FromFile(big.string(), RuntimePlatform::Android), IOError);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace engine::test
