// The JSON forms of UG_LuaData, UG_HttpsData and UG_RequestHttpData.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/UG_HttpsData.h"
#include "config/UG_LuaData.h"
#include "config/UG_RequestHttpData.h"
#include "engine/core/Errors.h"

namespace {

TEST(LuaData, UnsetMembersSerialiseAsZeroFalseAndNullInOrder) {
    EXPECT_EQ(UG_LuaData().ToJson(),
              "{\"url\":null,\"progress\":0,\"currCount\":0,\"currSize\":0,\"maxCount\":0,"
              "\"maxSize\":0,\"downloadSize\":0,\"isSuccess\":false,\"type\":0,\"step\":0,"
              "\"errorType\":0,\"errorCode\":0}");
}

TEST(LuaData, SetMembersAndEnumerationNumbersRoundTrip) {
    UG_LuaData data;
    data.url = "http://h/a b\"c";
    data.progress = 55;
    data.currCount = 3;
    data.currSize = 5000000000;
    data.maxCount = 9;
    data.maxSize = 6000000000;
    data.downloadSize = 12;
    data.isSuccess = true;
    data.type = UG_DownloadType::downloadGameconfig;
    data.step = UG_CompressStep::Step_UpdateFail;
    data.errorType = UG_CompressErrorType::ApplyPatch;
    data.errorCode = 404;
    const std::string json = data.ToJson();
    EXPECT_EQ(json,
              "{\"url\":\"http://h/a b\\\"c\",\"progress\":55,\"currCount\":3,"
              "\"currSize\":5000000000,\"maxCount\":9,\"maxSize\":6000000000,"
              "\"downloadSize\":12,\"isSuccess\":true,\"type\":4,\"step\":8,\"errorType\":5,"
              "\"errorCode\":404}");
    EXPECT_EQ(UG_LuaData::FromJson(json), data);
}

TEST(LuaData, UrlBytesThatAreNotUtf8AreReplaced) {
    UG_LuaData data;
    data.url = "a\xFFz";
    EXPECT_EQ(UG_LuaData::FromJson(data.ToJson()).url, "a\xEF\xBF\xBDz");
}

TEST(LuaData, BadJsonIsAFormatError) {
    const std::vector<std::string> cases = {
        "",
        "not json",
        "[1,2]",
        "{\"url\":5}",
        "{\"progress\":\"1\"}",
        "{\"progress\":3000000000}",
        "{\"isSuccess\":1}",
        "{\"currSize\":1.5}",
        "{\"type\":null}",
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(UG_LuaData::FromJson(text), engine::FormatError) << text;
    }
    EXPECT_EQ(UG_LuaData::FromJson("{}"), UG_LuaData());
}

TEST(HttpsData, ReadsTheAddressOfTheServerConfiguration) {
    const UG_HttpsData data = UG_HttpsData::FromJson(
        "{\"data\":\"http://cdn/GameConfig.ini\",\"success\":true,\"code\":200,"
        "\"error\":\"\",\"responseTime\":\"2024-01-01\"}");
    EXPECT_EQ(data.data, "http://cdn/GameConfig.ini");
    EXPECT_TRUE(data.success);
    EXPECT_EQ(data.code, 200);
    EXPECT_EQ(data.error, "");
    EXPECT_EQ(data.responseTime, "2024-01-01");
    EXPECT_EQ(UG_HttpsData::FromJson(data.ToJson()), data);
}

TEST(HttpsData, MembersNothingReadsAreTakenOnlyWithTheirType) {
    const UG_HttpsData data =
        UG_HttpsData::FromJson("{\"data\":\"x\",\"success\":\"yes\",\"code\":\"200\"}");
    EXPECT_EQ(data.data, "x");
    EXPECT_FALSE(data.success);
    EXPECT_EQ(data.code, 0);
    EXPECT_EQ(UG_HttpsData::FromJson("{\"data\":null}").data, std::nullopt);
}

TEST(HttpsData, AnswerThatIsNoObjectOrHasNoTextAddressIsAFormatError) {
    for (const std::string text : {"<html>", "\"x\"", "{\"data\":5}", "{\"data\":[\"x\"]}"}) {
        EXPECT_THROW(UG_HttpsData::FromJson(text), engine::FormatError) << text;
    }
}

TEST(RequestHttpData, ReadsTheUpdateRequest) {
    const UG_RequestHttpData data = UG_RequestHttpData::FromJson(
        "{\"AppWWWUrl\":\"http://www/\",\"WEB_URL\":\"http://web/\","
        "\"ABServerIP\":[\"http://a/\",\"http://b/\"],\"defaultChannelNo\":\"7\"}");
    EXPECT_EQ(data.AppWWWUrl, "http://www/");
    EXPECT_EQ(data.WEB_URL, "http://web/");
    EXPECT_EQ(data.ABServerIP, (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(data.defaultChannelNo, "7");
    EXPECT_EQ(UG_RequestHttpData::FromJson(data.ToJson()), data);
    EXPECT_TRUE(UG_RequestHttpData::FromJson("{\"ABServerIP\":null}").ABServerIP.empty());
}

TEST(RequestHttpData, MembersOfTheWrongTypeAreAFormatError) {
    for (const std::string text :
         {"[]", "{\"WEB_URL\":1}", "{\"ABServerIP\":\"http://a/\"}", "{\"ABServerIP\":[1]}",
          "{\"AppWWWUrl\":{}}", "{\"defaultChannelNo\":7}"}) {
        EXPECT_THROW(UG_RequestHttpData::FromJson(text), engine::FormatError) << text;
    }
}

}  // namespace
