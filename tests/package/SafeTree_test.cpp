#include "package/SafeTree.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"
#include "engine/core/Errors.h"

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

}  // namespace
