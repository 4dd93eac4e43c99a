// The extraction pipeline end to end: real packages, the download manager reading the
// installer's files, a worker thread per package, frames stepped by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CompressTestSupport.h"
#include "config/UG_ConfigUtlis.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace {

using package::test::ReadFile;
using package::test::Snapshot;
using package::test::WriteFile;
namespace fs = std::filesystem;

constexpr auto BEGIN = UG_CompressStep::Step_BeginCheck;
constexpr auto UNCOMPRESS = UG_CompressStep::Step_UnCompressFile;
constexpr auto FINISH = UG_CompressStep::Step_UpdateFinish;
constexpr auto FAIL = UG_CompressStep::Step_UpdateFail;

class UG_CompressPipelineTest : public package::test::CompressTest {};

TEST_F(UG_CompressPipelineTest, FirstStartExtractsThreeShippedPackages) {
    ShipInstaller(3, 7);
    WriteFile(Persistent() + "/GameConfig.ini",
              "[GameData]\nAppVersion=1\nPkgVersion=0\nResVersion=1\n");
    WriteFile(Bundle() + "/stale.txt", "from an older installer");
    Restart();  // the boot loads the old persistent configuration first
    engine::ScopedLogCapture log;

    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    EXPECT_EQ(StepValues(), (std::vector<UG_CompressStep>{BEGIN, UNCOMPRESS, FINISH}));
    for (const auto& record : steps) {
        EXPECT_EQ(record.error, UG_CompressErrorType::None);
    }
    EXPECT_EQ(results, std::vector<bool>{true});
    ExpectProgressFromZeroToOne();
    EXPECT_EQ(firstCompressEvents, 1);
    EXPECT_TRUE(log.Sink().Contains("CompressVersion: oldVersion:0 appPkgVersion:7"));

    EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 7);
    EXPECT_EQ(engine::Prefs::GetInt("RESVERSION"), 4);
    UG_ConfigUtlis saved;
    saved.Init(Persistent() + "/GameConfig.ini", true);
    EXPECT_EQ(saved.GetInt("GameData", "AppVersion"), 3);
    EXPECT_EQ(saved.GetInt("GameData", "ResVersion"), 4);
    EXPECT_EQ(UG_Config::AppVersion(), 3);

    const auto tree = Snapshot(Bundle());
    EXPECT_EQ(tree.count("stale.txt"), 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(Bundle() + "/Android/p" + std::to_string(i) + ".txt"),
                  "package " + std::to_string(i));
        EXPECT_EQ(ReadFile(Bundle() + "/Android/big" + std::to_string(i) + ".bin"),
                  package::test::Pattern(40000 + 1000 * i, i));
    }
    EXPECT_EQ(ReadFile(Bundle() + "/Android/common.txt"), "from 2");
    EXPECT_TRUE(LooseFiles().empty());  // packages and UPK files are gone
    EXPECT_EQ(compress->totalUnCompressed, 3);
    EXPECT_EQ(compress->Step(), FINISH);
}

TEST_F(UG_CompressPipelineTest, SecondStartHasNothingToDo) {
    ShipInstaller(2, 7);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    WriteFile(Bundle() + "/Android/downloaded.txt", "kept");
    const auto before = Snapshot(Bundle());

    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    EXPECT_EQ(StepValues(), (std::vector<UG_CompressStep>{BEGIN, UNCOMPRESS, FINISH}));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(firstCompressEvents, 0);
    EXPECT_EQ(Snapshot(Bundle()), before);
    EXPECT_TRUE(LooseFiles().empty());  // no package was copied
    EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 7);
}

TEST_F(UG_CompressPipelineTest, PendingPackageUpdateIsExtractedAndRaisesPkgVersion) {
    ShipInstaller(1, 7);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    UG_Config::SetPkgVersion(4);

    MakePackage(Persistent() + "/upd0.pkg", {{"Android/u0.txt", "update 0"}});
    MakePackage(Persistent() + "/upd1.pkg", {{"Android/u1.txt", "update 1"}});
    WriteFile(Persistent() + "/pkgInfo.txt", "2\n5\n0\nupd0.pkg 100\nupd1.pkg 200\n");

    Restart();
    ASSERT_EQ(UG_Config::PkgVersion(), 4);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    EXPECT_EQ(StepValues(), (std::vector<UG_CompressStep>{BEGIN, UNCOMPRESS, UNCOMPRESS, FINISH}));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(UG_Config::PkgVersion(), 5);
    UG_ConfigUtlis saved;
    saved.Init(Persistent() + "/GameConfig.ini", true);
    EXPECT_EQ(saved.GetInt("GameData", "PkgVersion"), 5);
    EXPECT_EQ(ReadFile(Bundle() + "/Android/u0.txt"), "update 0");
    EXPECT_EQ(ReadFile(Bundle() + "/Android/u1.txt"), "update 1");
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
    EXPECT_TRUE(LooseFiles().empty());
    ExpectProgressFromZeroToOne();
}

TEST_F(UG_CompressPipelineTest, FailureOnTheSecondOfThreePackagesDropsTheRest) {
    ShipInstaller(3, 7);
    const std::string good = ReadFile(Shipped() + "/brannic1.pkg");
    WriteFile(Shipped() + "/brannic1.pkg", "this is not a 7z archive");

    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    EXPECT_EQ(StepValues(), (std::vector<UG_CompressStep>{BEGIN, UNCOMPRESS, FINISH}));
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
    EXPECT_FALSE(fs::exists(Bundle() + "/Android/p1.txt"));
    EXPECT_FALSE(fs::exists(Bundle() + "/Android/p2.txt"));
    EXPECT_EQ(compress->totalUnCompressed, 1);
    EXPECT_TRUE(UG_Compress::waitUncompressFiles.empty());
    // The failed run is not recorded as done: the next start extracts again. The broken
    // copy is gone; the first package, extracted, and the third wait where step C put them.
    EXPECT_FALSE(engine::Prefs::HasKey("FIRSTSTART"));
    EXPECT_EQ(LooseFiles(), (std::vector<std::string>{"brannic0.pkg", "brannic2.pkg"}));

    WriteFile(Shipped() + "/brannic1.pkg", good);
    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p2.txt"), "package 2");
    EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 7);
    EXPECT_TRUE(LooseFiles().empty());
}

struct KeepCase {
    const char* directory;
    const char* package;
    bool kept;
};

TEST_F(UG_CompressPipelineTest, APackageWhoseOwnNameHoldsPatchIsKept) {
    ShipInstaller(1, 7);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    // Only the package's own name counts, never the directories it lies in.
    const KeepCase cases[] = {
        {"OtherBundle/v6", "extra_patch.pkg", true},
        {"OtherBundle/patch_6", "extra.pkg", false},
    };
    int version = 6;
    for (const KeepCase& c : cases) {
        const std::string dir = Persistent() + "/" + c.directory;
        MakePackage(dir + "/" + c.package, {{"Android/extra.txt", c.package}});
        WriteFile(dir + "/pkgInfo.txt",
                  "1\n" + std::to_string(version) + "\n0\n" + c.package + " 10\n");
        results.clear();
        steps.clear();
        compress->BeginUpdate(Callback(), dir, Persistent() + "/");
        ASSERT_TRUE(RunUntilCalledBack()) << c.package;

        EXPECT_EQ(StepValues(),
                  (std::vector<UG_CompressStep>{BEGIN, UNCOMPRESS, UNCOMPRESS, FINISH}));
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_EQ(ReadFile(Bundle() + "/Android/extra.txt"), c.package);
        EXPECT_EQ(fs::exists(dir + "/" + c.package), c.kept) << c.directory << "/" << c.package;
        EXPECT_TRUE(LooseFiles().empty());
        EXPECT_EQ(UG_Config::PkgVersion(), version);
        ++version;
    }
}

TEST_F(UG_CompressPipelineTest, ThePersistentDirectorysOwnPathDoesNotKeepPackages) {
    // "dispatcher" holds "patch": the shipped packages must still go once extracted.
    UsePersistentDirectory("com.example.dispatcher/files");
    ShipInstaller(2, 7);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p1.txt"), "package 1");
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(UG_CompressPipelineTest, ACopyLeftByAnEarlierRunIsUsedOnlyWhenItHoldsTheShippedBytes) {
    ShipInstaller(2, 7);
    // The same bytes as shipped: kept as it is (not written again).
    fs::copy_file(Shipped() + "/brannic0.pkg", Persistent() + "/brannic0.pkg");
    const auto inodeOf = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    const auto inode = inodeOf(Persistent() + "/brannic0.pkg");
    // Another installer's copy, left by a failed or killed run: the shipped one is used.
    MakePackage(Persistent() + "/brannic1.pkg", {{"Android/p1.txt", "an older installer's copy"}});
    engine::ScopedLogCapture log;
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntil([&] { return compress->IsExtracting(); }));
    EXPECT_EQ(inodeOf(Persistent() + "/brannic0.pkg"), inode);
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p1.txt"), "package 1");
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
    EXPECT_TRUE(log.Sink().Contains("brannic1.pkg differs from the shipped brannic1.pkg"));
}

struct MissingFileCase {
    const char* what;
    const char* removed;
};

TEST_F(UG_CompressPipelineTest, UnreadableShippedFilesFailWithLoadPkgInfoFileFail) {
    for (const MissingFileCase& c : {MissingFileCase{"package list", "pkgInfo.txt"},
                                     MissingFileCase{"second package", "brannic1.pkg"}}) {
        fs::remove_all(Persistent());
        fs::create_directories(Persistent());
        ShipInstaller(2, 7);
        fs::remove(Shipped() + "/" + c.removed);
        Restart();
        engine::ScopedLogCapture log;
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack()) << c.what;

        ASSERT_FALSE(steps.empty()) << c.what;
        EXPECT_EQ(steps.front().step, BEGIN) << c.what;
        EXPECT_EQ(steps.back().step, FAIL) << c.what;
        EXPECT_EQ(steps.back().error, UG_CompressErrorType::LoadPkgInfoFileFail) << c.what;
        EXPECT_EQ(compress->Error(), UG_CompressErrorType::LoadPkgInfoFileFail) << c.what;
        EXPECT_EQ(results, std::vector<bool>{false}) << c.what;
        EXPECT_FALSE(fs::exists(Bundle() + "/Android")) << c.what;
        if (std::string(c.removed) == "pkgInfo.txt") {
            // Step A logs and goes on with package version 0.
            EXPECT_TRUE(log.Sink().Contains(Shipped() + "/pkgInfo.txt is null")) << c.what;
            EXPECT_EQ(steps.size(), 2u);
        }
    }
}

TEST_F(UG_CompressPipelineTest, MissingShippedConfigurationStopsEverything) {
    ShipInstaller(1, 7);
    fs::remove(Shipped() + "/GameConfig.ini");
    engine::ScopedLogCapture log;
    compress->BeginUpdate(Callback());
    RunUntilIdle();
    EXPECT_TRUE(log.Sink().Contains(Shipped() + "/GameConfig.ini is null"));
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(fs::exists(Bundle()));
}

TEST_F(UG_CompressPipelineTest, ASecondRunCannotStartWhileTheFirstExtracts) {
    ShipInstaller(1, 7);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntil([this] { return compress->IsExtracting(); }));
    EXPECT_THROW(compress->BeginUpdate(Callback(), Persistent(), Persistent() + "/"),
                 engine::InvalidOperationError);
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
}

TEST_F(UG_CompressPipelineTest, ScriptsMayWriteTheNameTableWhileAWorkerRuns) {
    ShipInstaller(1, 7);
    MakePackage(Shipped() + "/brannic0.pkg",
                {{"Android/large.bin", std::string(2 * 1024 * 1024, 'x')}});
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntil([this] { return compress->IsExtracting(); }));
    // The scripts may write every field of the table on the frame thread at any time; the
    // worker must not read the table (ThreadSanitizer reports it when it does).
    UG_GameConfig::Instance().UpkSuffix = ".upk";
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/large.bin"), std::string(2 * 1024 * 1024, 'x'));
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(UG_CompressPipelineTest, DestroyingThePipelineWhileItsWorkerRunsIsSafe) {
    ShipInstaller(1, 7);
    MakePackage(Shipped() + "/brannic0.pkg",
                {{"Android/large.bin", std::string(2 * 1024 * 1024, 'x')}});
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntil([this] { return compress->IsExtracting(); }));
    compress.reset();  // the worker is asked to stop and left to end on its own
    ASSERT_TRUE(UG_Compress::WaitForAllWorkers(60000));
    EXPECT_TRUE(results.empty());
    // The next pipeline works normally.
    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results.size(), 1u);
}

}  // namespace
