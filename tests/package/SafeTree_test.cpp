#include "package/SafeTree.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"

namespace {

using package::test::ReadFile;

class SafeTreeTest : public package::test::TempDirTest {};

TEST_F(SafeTreeTest, WritesBelowTheRootOnly) {
    package::SafeTree tree(Path(""));
    tree.CreateDirectories("a/b");
    engine::UniqueFd fd = tree.ReplaceFile("a/b/c.txt");
    engine::WriteFully(fd.Get(), "xyz", 3, "c.txt");
    fd.Reset();
    EXPECT_EQ(ReadFile(Path("a/b/c.txt")), "xyz");
    EXPECT_THROW(tree.ReplaceFile("../x"), engine::IOError);
    EXPECT_THROW(tree.ReplaceFile("missing/x"), engine::IOError);
    EXPECT_THROW(package::SafeTree(Path("nope")), engine::IOError);

    package::test::WriteFile(Path("file"), "f");
    EXPECT_THROW(tree.CreateDirectories("file"), engine::IOError);
    EXPECT_THROW(tree.CreateDirectories("file/sub"), engine::IOError);
}

TEST_F(SafeTreeTest, PendingFilesAppearOnlyOnCommit) {
    package::SafeTree tree(Path(""));
    package::SafeTree::PendingFile pending = tree.CreatePending("out.bin");
    engine::WriteFully(pending.fd.Get(), "data", 4, "out.bin");
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    tree.Commit(pending);
    EXPECT_EQ(ReadFile(Path("out.bin")), "data");

    package::SafeTree::PendingFile dropped = tree.CreatePending("gone.bin");
    package::SafeTree::Discard(dropped);
    EXPECT_EQ(package::test::Snapshot(Path("")).size(), 1u);
}

TEST_F(SafeTreeTest, StagedFilesAppearOnlyOnCommitAndTheStagingDirectoryGoesWithTheTree) {
    package::test::WriteFile(Path("d/target.bin"), "old");
    {
        package::SafeTree tree(Path(""));
        package::SafeTree::PendingFile pending = tree.CreateStaged("d/target.bin");
        engine::WriteFully(pending.fd.Get(), "new", 3, "target.bin");
        EXPECT_EQ(ReadFile(Path("d/target.bin")), "old");
        tree.Commit(pending);
        EXPECT_EQ(ReadFile(Path("d/target.bin")), "new");
        // A directory in the target's place is never replaced.
        std::filesystem::create_directories(Path("d/dir"));
        package::SafeTree::PendingFile onDirectory = tree.CreateStaged("d/dir");
        EXPECT_THROW(tree.Commit(onDirectory), engine::IOError);
        EXPECT_THROW(tree.CreateStaged("missing/x"), engine::IOError);
        // A file still pending when the tree goes (its writer failed before it could
        // discard it) goes with the staging directory.
        package::SafeTree::PendingFile dropped = tree.CreateStaged("d/other.bin");
        engine::WriteFully(dropped.fd.Get(), "x", 1, "other.bin");
    }
    // The staging directory and whatever was left in it are gone.
    EXPECT_EQ(package::test::Snapshot(Path("")),
              (package::test::TreeSnapshot{
                  {"d/", "<dir>"}, {"d/dir/", "<dir>"}, {"d/target.bin", "new"}}));
}

TEST_F(SafeTreeTest, DirectoriesAreWalkedFromTheDeepestOpenOneAndNeverThroughALink) {
    package::SafeTree tree(Path(""));
    tree.CreateDirectories("a/b/c");
    tree.CreateDirectories("a/b/d");
    engine::UniqueFd fd = tree.ReplaceFile("a/b/c/x");
    fd = tree.ReplaceFile("a\\b\\d\\y");  // the other separator names the same directory
    fd.Reset();
    EXPECT_TRUE(std::filesystem::exists(Path("a/b/d/y")));
    // A link put where a directory below an open one should be is still refused.
    package::test::WriteFile(Path("outside/z"), "precious");
    std::filesystem::create_directory_symlink(Path("outside"), Path("a/b/link"));
    EXPECT_THROW(tree.ReplaceFile("a/b/link/z"), engine::IOError);
    EXPECT_EQ(ReadFile(Path("outside/z")), "precious");
    // More directories than stay open: every one is still reached.
    for (int i = 0; i < 40; ++i) {
        tree.CreateDirectories("many/" + std::to_string(i));
    }
    for (int i = 0; i < 40; ++i) {
        engine::UniqueFd file = tree.ReplaceFile("many/" + std::to_string(i) + "/f");
        EXPECT_TRUE(file);
    }
    EXPECT_TRUE(std::filesystem::exists(Path("many/0/f")));
    EXPECT_TRUE(std::filesystem::exists(Path("many/39/f")));
}

struct TemporaryNameCase {
    const char* name;
    bool temporary;
    bool directory = false;
};

TEST_F(SafeTreeTest, KilledRunsLeaveOnlyNamesTheSweepKnows) {
    const TemporaryNameCase cases[] = {
        {".brannic0.upk.part-1234567", true},  // CreatePending, the 7z extractor
        {".brannic0.pkg.tmp-4242-7", true},    // engine::WriteFileAtomically
        {".upk-staging-4242-99", true, true},  // CreateStaged, the unpacker
        {"brannic0.upk.part-1", false},        // not hidden
        {".part-1", false},                    // no name before the tag
        {".a.part-", false},                   // no number
        {".a.part-12x", false},
        {".a.tmp-12", false},
        {".hidden", false},
        {"brannic0.pkg", false},
        {".upk-staging-", false},
    };
    for (const TemporaryNameCase& c : cases) {
        EXPECT_EQ(package::SafeTree::IsTemporaryName(c.name), c.temporary) << c.name;
        const std::string path = Path(std::string("dir/") + c.name);
        package::test::WriteFile(c.directory ? path + "/0" : path, "x");
    }
    EXPECT_EQ(package::SafeTree::SweepTemporaryFiles(Path("dir")), 3);
    for (const TemporaryNameCase& c : cases) {
        EXPECT_EQ(std::filesystem::exists(Path(std::string("dir/") + c.name)), !c.temporary)
            << c.name;
    }
    EXPECT_EQ(package::SafeTree::SweepTemporaryFiles(Path("missing")), 0);
}

}  // namespace
