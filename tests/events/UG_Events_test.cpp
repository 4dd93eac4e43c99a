#include "events/UG_Events.h"

#include <gtest/gtest.h>

#include "events/UG_EventPool.h"

namespace {

// Reset takes its parameters in a fixed order that in several events differs from the
// field order; each check below passes values that would land in the wrong field if
// two parameters were swapped.
class UG_EventsResetTest : public ::testing::Test {
protected:
    void SetUp() override { UG_EventPool::InitPool(); }
};

TEST_F(UG_EventsResetTest, SizesAndPathsFollowTheParameterOrder) {
    auto& size = UG_AssetSizeEvent::Get().Reset(100, 900);
    EXPECT_EQ(size.LimitSize(), 100);
    EXPECT_EQ(size.MaxSize(), 900);

    auto& compress = UG_UpdateCompressEvent::Get().Reset("/dl/pkg", "/data");
    EXPECT_EQ(compress.SourcePath(), "/dl/pkg");
    EXPECT_EQ(compress.OutPath(), "/data");

    auto& scene = UG_SceneEnterFinishEvent::Get().Reset("Boot", "Main");
    EXPECT_EQ(scene.PreSceneName(), "Boot");
    EXPECT_EQ(scene.SceneName(), "Main");
}

TEST_F(UG_EventsResetTest, ProgressAndStatusFollowTheParameterOrder) {
    auto& progress = UG_UpdateProgressEvent::Get().Reset("a.pkg", 1, 2, 3, 4);
    EXPECT_EQ(progress.Url(), "a.pkg");
    EXPECT_EQ(progress.CurrCount(), 1);
    EXPECT_EQ(progress.MaxCount(), 2);
    EXPECT_EQ(progress.CurrSize(), 3);
    EXPECT_EQ(progress.MaxSize(), 4);

    auto& download = UG_DownloadProgressEvent::Get().Reset("b.pkg", 0.25f);
    EXPECT_EQ(download.Url(), "b.pkg");
    EXPECT_FLOAT_EQ(download.Progress(), 0.25f);

    auto& status = UG_DownloadStatuesEvent::Get().Reset("c.apk", true);
    EXPECT_EQ(status.url, "c.apk");
    EXPECT_TRUE(status.isOk);

    auto& step = UG_UpdateStepEvent::Get().Reset(UG_UpdateStepType::DownApp, "http://h/app.apk",
                                                 "d41d8", 7, 1234);
    EXPECT_EQ(step.CurrStep(), UG_UpdateStepType::DownApp);
    EXPECT_EQ(step.Url(), "http://h/app.apk");
    EXPECT_EQ(step.MD5(), "d41d8");
    EXPECT_EQ(step.Version(), 7);
    EXPECT_EQ(step.Size(), 1234);

    auto& lua = UG_MainLuaEvent::Get().Reset(9, 5, 6, "x");
    EXPECT_EQ(lua.ID(), 9);
    EXPECT_EQ(lua.Frist(), 5);
    EXPECT_EQ(lua.Second(), 6);
    EXPECT_EQ(lua.Url(), "x");

    auto& compressStep = UG_CompressStepEvent::Get().Reset(UG_CompressStep::Step_UpdateFail,
                                                           UG_CompressErrorType::ApplyPatch);
    EXPECT_EQ(compressStep.Setp(), UG_CompressStep::Step_UpdateFail);
    EXPECT_EQ(compressStep.ErrorType(), UG_CompressErrorType::ApplyPatch);
}

TEST_F(UG_EventsResetTest, CreateUiResetKeepsTheErrorType) {
    auto& ui = UG_CreateUIEvent::Get();
    ui.SetErrorType(UG_CompressErrorType::DownLoadNewFile);
    ui.Reset("LoadingUI");
    EXPECT_EQ(ui.UiName(), "LoadingUI");
    EXPECT_EQ(ui.ErrorType(), UG_CompressErrorType::DownLoadNewFile);
}

TEST_F(UG_EventsResetTest, GameconfigBytesStayAbsentOrPresentAsGiven) {
    auto& config = UG_GameconfigIsOkEvent::Get().Reset(true, std::vector<std::uint8_t>{});
    EXPECT_TRUE(config.IsOk());
    ASSERT_TRUE(config.Bytes().has_value()) << "empty bytes are not absent bytes";
    EXPECT_TRUE(config.Bytes()->empty());
    config.Reset(true, std::nullopt);
    EXPECT_FALSE(config.Bytes().has_value());
}

}  // namespace
