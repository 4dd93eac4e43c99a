// The extraction pipeline's parts that need no worker: progress arithmetic, the choice of
// pkgInfo.txt, the per-frame progress event and a package list it cannot read.
#include "package/UG_Compress.h"

#include <gtest/gtest.h>

#include "CompressTestSupport.h"
#include "engine/core/Errors.h"
#include "script/UG_ComponentPool.h"

namespace {

using package::test::WriteFile;
namespace fs = std::filesystem;

struct HalfCase {
    std::int32_t r;
    bool unpacking;
    double expected;
};

TEST(UG_CompressProgressTest, ThreePackagesFillTheBarInSixHalves) {
    const std::vector<HalfCase> cases = {
        {3, false, 1.0 / 6}, {3, true, 2.0 / 6},  {2, false, 3.0 / 6},
        {2, true, 4.0 / 6},  {1, false, 5.0 / 6}, {1, true, 1.0},
    };
    for (const HalfCase& c : cases) {
        const float end = c.unpacking ? UG_Compress::UnpackProgress(3, c.r, 1.0)
                                      : UG_Compress::DecompressProgress(3, c.r, 1.0);
        EXPECT_NEAR(end, c.expected, 1e-6) << "r=" << c.r << " unpacking=" << c.unpacking;
        const float start = c.unpacking ? UG_Compress::UnpackProgress(3, c.r, 0.0)
                                        : UG_Compress::DecompressProgress(3, c.r, 0.0);
        EXPECT_NEAR(start, c.expected - 1.0 / 6, 1e-6);
    }
    EXPECT_EQ(UG_Compress::UnpackProgress(3, 1, 1.0), 1.0f);
    // An empty batch counts as one package.
    EXPECT_FLOAT_EQ(UG_Compress::DecompressProgress(0, 0, 0.5), 0.25f);
    EXPECT_FLOAT_EQ(UG_Compress::UnpackProgress(-1, 0, 1.0), 1.0f);
}

class UG_CompressTest : public package::test::CompressTest {};

TEST_F(UG_CompressTest, IsAPooledRecordWithItsOwnConfigurationStore) {
    std::shared_ptr<UG_Compress> pooled = UG_ComponentPool::Acquire<UG_Compress>();
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled->m_config, nullptr);
    EXPECT_EQ(pooled->patchRoot, Persistent() + "/");
    EXPECT_EQ(pooled->m_currUpdateVersion, -1);
    EXPECT_TRUE(pooled->uncompressSuccess);
    EXPECT_EQ(pooled->Step(), UG_CompressStep::Step_None);
    UG_Compress* raw = pooled.get();
    UG_ComponentPool::Release(std::move(pooled));
    EXPECT_EQ(UG_ComponentPool::Acquire<UG_Compress>().get(), raw);
}

TEST_F(UG_CompressTest, CallbacksComputeFromTheBatchAndIgnoreZeros) {
    UG_Compress::uncompressTotalCount = 2;
    UG_Compress::waitUncompressFiles = {"a.pkg", "b.pkg"};
    compress->UnCompressCB(50, 100);
    EXPECT_FLOAT_EQ(UG_Compress::UnCompressFileProgress(), 0.125f);
    compress->UnCompressCB(0, 100);
    compress->UnCompressCB(30, 0);
    EXPECT_FLOAT_EQ(UG_Compress::UnCompressFileProgress(), 0.125f);
    UG_Compress::waitUncompressFiles = {"b.pkg"};
    compress->UnPackCB(100, 50);
    EXPECT_FLOAT_EQ(UG_Compress::UnCompressFileProgress(), 0.875f);
    UG_Compress::SetUnCompressFileProgress(0.5f);
    EXPECT_EQ(UG_Compress::UnCompressFileProgress(), 0.5f);
}

TEST_F(UG_CompressTest, UpdatePublishesProgressOnlyWhileExtracting) {
    UG_Compress::SetUnCompressFileProgress(0.4f);
    compress->Update();
    EXPECT_TRUE(progress.empty());
    compress->SetStep(UG_CompressStep::Step_UnCompressFile);
    compress->Update();
    compress->Update();
    EXPECT_EQ(progress, (std::vector<float>{0.4f, 0.4f}));
    compress->SetStep(UG_CompressStep::Step_UpdateFinish);
    compress->Update();
    EXPECT_EQ(progress.size(), 2u);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].step, UG_CompressStep::Step_UnCompressFile);
    EXPECT_EQ(steps[0].error, UG_CompressErrorType::None);
}

struct InitCase {
    const char* what;
    bool inRoot;
    bool inPersistent;
    bool inShipped;
    const char* expectedLine;  // the package line bundleInfos gets, or null for none
    bool rootChosen;
};

TEST_F(UG_CompressTest, InitTakesTheFirstPackageListFound) {
    const std::string root = Persistent() + "/OtherBundle/v3";
    const std::vector<InitCase> cases = {
        {"root first", true, true, true, "root.pkg 1", true},
        {"persistent next", false, true, true, "persistent.pkg 2", false},
        {"shipped last", false, false, true, "shipped.pkg 3", false},
        {"none", false, false, false, nullptr, false},
    };
    for (const InitCase& c : cases) {
        fs::remove_all(root);
        fs::remove(Persistent() + "/pkgInfo.txt");
        fs::remove(Shipped() + "/pkgInfo.txt");
        if (c.inRoot) {
            WriteFile(root + "/pkgInfo.txt", "1\n3\n0\nroot.pkg 1\n");
        }
        if (c.inPersistent) {
            WriteFile(Persistent() + "/pkgInfo.txt", "1\n2\n0\npersistent.pkg 2\r\n");
        }
        if (c.inShipped) {
            WriteFile(Shipped() + "/pkgInfo.txt", "1\n1\n0\nshipped.pkg 3\n");
        }
        compress->Init(root);
        EXPECT_EQ(compress->patchRoot, c.rootChosen ? root : Persistent() + "/") << c.what;
        EXPECT_EQ(compress->outPath, Persistent() + "/") << c.what;
        if (c.expectedLine != nullptr) {
            EXPECT_EQ(compress->bundleInfos, std::vector<std::string>{c.expectedLine}) << c.what;
        } else {
            EXPECT_TRUE(compress->bundleInfos.empty()) << c.what;
        }
    }
    compress->Init(std::nullopt);
    EXPECT_EQ(compress->patchRoot, Persistent() + "/");
}

TEST_F(UG_CompressTest, APackageLineWithoutABlankStopsTheRun) {
    fs::create_directories(Bundle());
    const std::string root = Persistent() + "/OtherBundle/v3";
    WriteFile(root + "/pkgInfo.txt", "1\n3\n0\nbrokenline\n");
    EXPECT_THROW(compress->BeginUpdate(Callback(), root, Persistent() + "/"), engine::FormatError);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(compress->IsExtracting());
}

TEST_F(UG_CompressTest, UpdateEntryWithNothingPendingFinishesAtOnce) {
    fs::create_directories(Bundle());
    compress->BeginUpdate(Callback(), Persistent() + "/nothing-here", Persistent() + "/");
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(StepValues(), (std::vector<UG_CompressStep>{UG_CompressStep::Step_BeginCheck,
                                                          UG_CompressStep::Step_UnCompressFile,
                                                          UG_CompressStep::Step_UpdateFinish}));
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_TRUE(engine::Prefs::HasKey("FIRSTSTART"));
}

}  // namespace
