// The extraction pipeline against damaged and hostile packages and against interrupted
// and repeated runs: what a package may write, what a killed or failed run leaves for the
// next one, and what a newer installer finds.
#include <gtest/gtest.h>

#include <atomic>

#include "CompressTestSupport.h"
#include "config/UG_ConfigUtlis.h"
#include "engine/core/Log.h"
#include "support/FileFaults.h"

namespace {

using package::test::Pattern;
using package::test::ReadFile;
using package::test::Snapshot;
using package::test::WriteFile;
namespace fs = std::filesystem;

constexpr auto FAIL = UG_CompressStep::Step_UpdateFail;

class UG_CompressHostileTest : public package::test::CompressTest {
protected:
    // The first start of a one-package installer, done.
    void InstallFirst(int version = 7) {
        ShipInstaller(1, version);
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        ASSERT_EQ(results, std::vector<bool>{true});
        results.clear();
        steps.clear();
    }

    // A package update in the persistent directory: `packages` (name -> files), listed in
    // its pkgInfo.txt with package version `version`.
    void PlaceUpdate(
        int version,
        const std::vector<std::pair<std::string, std::map<std::string, std::string>>>& packages) {
        std::string info =
            std::to_string(packages.size()) + "\n" + std::to_string(version) + "\n0\n";
        for (const auto& [name, files] : packages) {
            MakePackage(Persistent() + "/" + name, files);
            info += name + " " + std::to_string(fs::file_size(Persistent() + "/" + name)) + "\n";
        }
        WriteFile(Persistent() + "/pkgInfo.txt", info);
    }

    std::string Config(const std::string& key) {
        UG_ConfigUtlis saved;
        saved.Init(Persistent() + "/GameConfig.ini", true);
        return std::to_string(saved.GetInt("GameData", key));
    }
};

TEST_F(UG_CompressHostileTest, APackageWritesNothingButItsUpkArchive) {
    ShipInstaller(1, 7);
    const std::string upk = UpkOf({{"Android/p0.txt", "package 0"}});
    MakeRawPackage(Shipped() + "/brannic0.pkg",
                   {{"brannic0.upk", upk},
                    {"GameConfig.ini", "[GameData]\nAppVersion=99\n[Net]\nServer=\"evil\"\n"},
                    {"pkgInfo.txt", "1\n999\n0\nmissing.pkg 1\n"},
                    {"prefs.db", "not a database"},
                    {"brannic", "a file where the resource directory goes"}});
    engine::ScopedLogCapture log;
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());

    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
    EXPECT_EQ(ReadFile(Persistent() + "/GameConfig.ini").find("evil"), std::string::npos);
    EXPECT_EQ(Config("AppVersion"), "3");
    EXPECT_FALSE(fs::exists(Persistent() + "/pkgInfo.txt"));
    EXPECT_NE(ReadFile(Persistent() + "/prefs.db"), "not a database");
    EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 7);
    EXPECT_TRUE(fs::is_directory(Bundle()));
    EXPECT_TRUE(log.Sink().Contains("ignoring entry 'GameConfig.ini'"));

    // And the next start finds nothing pending and nothing poisoned.
    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
}

TEST_F(UG_CompressHostileTest, ADirectoryNamedLikeTheUpkPoisonsNoLaterStart) {
    ShipInstaller(1, 7);
    // The archive's only root .upk file is taken, whatever its name, and written under the
    // package's; the directory of the UPK's name is not written at all.
    const std::string upk = UpkOf({{"Android/p0.txt", "package 0"}});
    MakeRawPackage(Shipped() + "/brannic0.pkg",
                   {{"brannic0.upk/inside.txt", "x"}, {"real.upk", upk}});
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
    EXPECT_TRUE(LooseFiles().empty());
    EXPECT_FALSE(fs::exists(Persistent() + "/real.upk"));
}

struct LeftoverCase {
    const char* what;
    std::function<void(const std::string& persistent)> make;
};

TEST_F(UG_CompressHostileTest, WhatEarlierRunsLeftWhereTheTreeOrTheUpkGoesIsRemoved) {
    // What earlier versions, or packages extracted whole, left behind: each poisoned every
    // later start ("File exists", "Is a directory").
    const std::vector<LeftoverCase> cases = {
        {"a file named like the resource directory",
         [](const std::string& p) {
             fs::remove_all(p + "/brannic");
             WriteFile(p + "/brannic", "a file");
         }},
        {"a directory named like the UPK archive",
         [](const std::string& p) { WriteFile(p + "/brannic0.upk/inside.txt", "x"); }},
        {"a file named like the UPK archive",
         [](const std::string& p) { WriteFile(p + "/brannic0.upk", "stale"); }},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Persistent());
        fs::create_directories(Persistent());
        ShipInstaller(1, 7);
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        ASSERT_EQ(results, std::vector<bool>{true});
        // The leftover appears as if an earlier run made it.
        c.make(Persistent());
        if (!fs::is_directory(Bundle())) {
            // The file took the resource directory's place: the next start must repair it.
            EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 7);
        } else {
            // A package update is pending, so that the UPK archive's place is used.
            PlaceUpdate(5, {{"brannic0.pkg", {{"Android/u.txt", "update"}}}});
        }
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_TRUE(fs::is_directory(Bundle()));
        EXPECT_FALSE(fs::exists(Persistent() + "/brannic0.upk"));
        // A second start after the repair is fine too.
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        EXPECT_EQ(results, std::vector<bool>{true});
    }
}

TEST_F(UG_CompressHostileTest, DamagedCompressedBytesFailTheRun) {
    // One changed byte of the data: the 7z CRC no longer matches, which is the only
    // integrity check of the chain.
    ShipInstaller(1, 7);
    const std::string upk = UpkOf({{"Android/shop.lua", "price = 10\n" + Pattern(3000, 4)}});
    MakeRawPackage(Shipped() + "/brannic0.pkg", {{"brannic0.upk", upk}}, "store");
    std::string bytes = ReadFile(Shipped() + "/brannic0.pkg");
    const std::size_t at = bytes.find("price = 10");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] = '9';
    WriteFile(Shipped() + "/brannic0.pkg", bytes);

    engine::ScopedLogCapture log;
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_FALSE(fs::exists(Bundle() + "/Android/shop.lua"));
    EXPECT_FALSE(engine::Prefs::HasKey("FIRSTSTART"));
    EXPECT_TRUE(log.Sink().Contains("CRC"));
}

TEST_F(UG_CompressHostileTest, AZeroFilledUpkIsAFailureToRetryNotAnEmptySuccess) {
    ShipInstaller(1, 7);
    MakeRawPackage(Shipped() + "/brannic0.pkg", {{"brannic0.upk", std::string(65536, '\0')}});
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_FALSE(engine::Prefs::HasKey("FIRSTSTART"));
}

TEST_F(UG_CompressHostileTest, AMultiPackageUpdateThatFailsHalfWayCompletesOnARetry) {
    InstallFirst();
    UG_Config::SetPkgVersion(4);
    PlaceUpdate(5, {{"upd0.pkg", {{"Android/u0.txt", "update 0"}}},
                    {"upd1.pkg", {{"Android/u1.txt", "update 1"}}},
                    {"upd2.pkg", {{"Android/u2.txt", "update 2"}}}});
    const std::string good = ReadFile(Persistent() + "/upd1.pkg");
    WriteFile(Persistent() + "/upd1.pkg", "a download cut short");

    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(UG_Config::PkgVersion(), 4);
    EXPECT_EQ(ReadFile(Bundle() + "/Android/u0.txt"), "update 0");
    // The extracted package and the one not reached stay; the failed one is dropped.
    EXPECT_EQ(LooseFiles(), (std::vector<std::string>{"upd0.pkg", "upd2.pkg"}));

    // The failed package is fetched again; the next run completes the whole batch.
    WriteFile(Persistent() + "/upd1.pkg", good);
    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(UG_Config::PkgVersion(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(Bundle() + "/Android/u" + std::to_string(i) + ".txt"),
                  "update " + std::to_string(i));
    }
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(UG_CompressHostileTest, AMultiPackageUpdateKilledHalfWayCompletesOnTheNextStart) {
    InstallFirst();
    UG_Config::SetPkgVersion(4);
    PlaceUpdate(5, {{"upd0.pkg", {{"Android/u0.txt", "update 0"}}},
                    {"upd1.pkg", {{"Android/big.bin", Pattern(300000, 5)}}}});
    Restart();
    {
        // Killed while the second package is unpacked: the first wrote its 8 bytes.
        testsupport::KillAfterBytes kill(Bundle(), 8 + 100000);
        engine::ScopedFileFaults faults(kill);
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilKilled(kill));
        compress->WaitForWorker(60000);
        EndProcess(false);
    }
    StartProcess();
    EXPECT_EQ(UG_Config::PkgVersion(), 4);
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(UG_Config::PkgVersion(), 5);
    EXPECT_EQ(ReadFile(Bundle() + "/Android/u0.txt"), "update 0");
    EXPECT_EQ(ReadFile(Bundle() + "/Android/big.bin"), Pattern(300000, 5));
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(UG_CompressHostileTest, AFullDiskKeepsTheOldFilesWholeAndTheRetryCompletes) {
    InstallFirst();
    UG_Config::SetPkgVersion(4);
    WriteFile(Bundle() + "/Android/big.bin", "the old version");
    PlaceUpdate(5, {{"upd0.pkg", {{"Android/big.bin", Pattern(300000, 6)}}}});
    Restart();
    {
        testsupport::FullDisk full(Bundle(), 100000);
        engine::ScopedFileFaults faults(full);
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
    }
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(ReadFile(Bundle() + "/Android/big.bin"), "the old version");
    EXPECT_EQ(UG_Config::PkgVersion(), 4);
    // No temporary file or staging directory is left in the tree.
    for (const auto& [path, contents] : Snapshot(Bundle())) {
        EXPECT_EQ(path.find(".upk-staging"), std::string::npos) << path;
        EXPECT_EQ(path.find(".part-"), std::string::npos) << path;
    }
    // The upd0.pkg that failed is dropped; the update flow fetches it again.
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(UG_CompressHostileTest, ANewerInstallerSupersedesTheUpdateListOfAnOlderOne) {
    for (const char* updateName : {"upd0.pkg", "upd0_patch.pkg"}) {
        SCOPED_TRACE(updateName);
        fs::remove_all(Persistent());
        fs::create_directories(Persistent());
        Restart();
        InstallFirst(7);
        // A package update of the old installer, extracted (the package kept only when its
        // name says so).
        UG_Config::SetPkgVersion(4);
        PlaceUpdate(5, {{updateName, {{"Android/p0.txt", "the old update"}}}});
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        ASSERT_EQ(results, std::vector<bool>{true});
        ASSERT_EQ(UG_Config::PkgVersion(), 5);

        // A newer installer: its shipped GameConfig.ini says PkgVersion=0.
        ShipInstaller(1, 8);
        MakePackage(Shipped() + "/brannic0.pkg", {{"Android/p0.txt", "the newer installer"}});
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "the newer installer");
        EXPECT_FALSE(fs::exists(Persistent() + "/pkgInfo.txt"));
        EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 8);

        // Every later start is fine and applies nothing old.
        Restart();
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "the newer installer");
    }
}

struct DamagedListCase {
    const char* what;
    const char* text;
};

TEST_F(UG_CompressHostileTest, ADamagedPackageListFailsTheStartInsteadOfHangingIt) {
    const DamagedListCase cases[] = {
        {"a version that is no number", "1\nfive\n0\nupd0.pkg 10\n"},
        {"a package line without a blank", "1\n5\n0\nupd0.pkg\n"},
        {"a truncated file", "1\n"},
    };
    InstallFirst();
    for (const DamagedListCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Persistent() + "/pkgInfo.txt", c.text);
        Restart();
        engine::ScopedLogCapture log;
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntilCalledBack());
        EXPECT_EQ(results, std::vector<bool>{false});
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().step, FAIL);
        EXPECT_EQ(steps.back().error, UG_CompressErrorType::LoadPkgInfoFileFail);
        EXPECT_TRUE(log.Sink().Contains("the extraction cannot go on"));
        // Nothing stored is lost: the resource tree and the list stay as they were.
        EXPECT_EQ(ReadFile(Bundle() + "/Android/p0.txt"), "package 0");
        EXPECT_EQ(ReadFile(Persistent() + "/pkgInfo.txt"), c.text);
    }
}

TEST_F(UG_CompressHostileTest, TheStartSweepsTemporaryFilesOfKilledRuns) {
    InstallFirst();
    // What kills leave: a package copy, a UPK being extracted, an unpack's staging
    // directory; and names that only look alike, which stay.
    WriteFile(Persistent() + "/.brannic0.pkg.tmp-4242-0", Pattern(5000));
    WriteFile(Persistent() + "/.brannic0.upk.part-123456", Pattern(5000));
    WriteFile(Bundle() + "/.upk-staging-4242-99/0", Pattern(5000));
    WriteFile(Persistent() + "/notes.part-1", "kept");
    WriteFile(Bundle() + "/.hidden", "kept");
    Restart();
    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(Persistent() + "/.brannic0.pkg.tmp-4242-0"));
    EXPECT_FALSE(fs::exists(Persistent() + "/.brannic0.upk.part-123456"));
    EXPECT_FALSE(fs::exists(Bundle() + "/.upk-staging-4242-99"));
    EXPECT_EQ(ReadFile(Persistent() + "/notes.part-1"), "kept");
    EXPECT_EQ(ReadFile(Bundle() + "/.hidden"), "kept");
}

TEST_F(UG_CompressHostileTest, ADestroyedPipelineStopsItsWorkerInTheMiddleOfTheLzmaStream) {
    ShipInstaller(1, 7);
    MakePackage(Shipped() + "/brannic0.pkg", {{"Android/large.bin", std::string(4 << 20, 'x')}});
    testsupport::HoldFirstWrite hold(Persistent() + "/.brannic0.upk.part-");
    {
        engine::ScopedFileFaults faults(hold);
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntil([this] { return compress->IsExtracting(); }));
        hold.gate.WaitWaiting(1);  // the worker writes the first block of the UPK archive
        compress.reset();          // asks it to stop
        hold.gate.Open();
        ASSERT_TRUE(UG_Compress::WaitForAllWorkers(60000));
    }
    // It stopped inside the stream: the UPK archive was never completed, nothing unpacked.
    EXPECT_FALSE(fs::exists(Persistent() + "/brannic0.upk"));
    EXPECT_FALSE(fs::exists(Bundle() + "/Android/large.bin"));
    EXPECT_TRUE(results.empty());
}

TEST_F(UG_CompressHostileTest, EmptyEntriesMoveTheProgressBar) {
    // Two packages; the first holds only empty files. Once its worker ended, the bar
    // stands at the end of its share, not where decompression left it.
    ShipInstaller(2, 7);
    std::map<std::string, std::string> empties;
    for (int i = 0; i < 200; ++i) {
        empties["Android/e" + std::to_string(i)] = "";
    }
    MakePackage(Shipped() + "/brannic0.pkg", empties);
    testsupport::HoldFirstWrite hold(Persistent() + "/.brannic1.upk.part-");
    float between = -1;
    {
        engine::ScopedFileFaults faults(hold);
        compress->BeginUpdate(Callback());
        ASSERT_TRUE(RunUntil([&] {
            return compress->IsExtracting() && UG_Compress::waitUncompressFiles.size() == 1;
        }));
        hold.gate.WaitWaiting(1);  // the second package's first block
        between = UG_Compress::UnCompressFileProgress();
        hold.gate.Open();
        ASSERT_TRUE(RunUntilCalledBack());
    }
    EXPECT_FLOAT_EQ(between, 0.5f);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_TRUE(fs::exists(Bundle() + "/Android/e199"));
}

}  // namespace
