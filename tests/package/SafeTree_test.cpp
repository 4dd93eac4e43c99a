#include "package/SafeTree.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"
#include "engine/core/Errors.h"

namespace {

using package::CheckEntryPath;
using package::test::ReadFile;

TEST(CheckEntryPathTest, AcceptsPlainRelativePaths) {
    for (const char* good :
         {"a", "a.txt", "dir/sub/file.bin", "..a", "a..", "a/.b/c", "...", "d\xE8\xB5\x84/x"}) {
        EXPECT_EQ(CheckEntryPath(good), "") << good;
    }
}

TEST(CheckEntryPathTest, RefusesPathsThatCouldLeaveTheRoot) {
    for (const char* bad : {"", "/a", "\\a", "C:/a", "c:x", "..", "../a", "a/..", "a/../b",
                            "a\\..\\b", ".", "./a", "a/./b", "a//b", "a/", "a\\"}) {
        EXPECT_NE(CheckEntryPath(bad), "") << bad;
    }
    EXPECT_NE(CheckEntryPath(std::string("a\0b", 3)), "");
    EXPECT_NE(CheckEntryPath(std::string(256, 'x')), "");
    EXPECT_EQ(CheckEntryPath(std::string(255, 'x')), "");
}

TEST(CheckEntryPathTest, Utf8Validation) {
    EXPECT_TRUE(package::IsValidUtf8("plain"));
    EXPECT_TRUE(package::IsValidUtf8("\xE8\xB5\x84\xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80",
                            "\xE8\xB5", "\xFF"}) {
        EXPECT_FALSE(package::IsValidUtf8(bad)) << bad;
    }
}

class SafeTreeTest : public package::test::TempDirTest {};

TEST_F(SafeTreeTest, WritesBelowTheRootOnly) {
    package::SafeTree tree(Path(""));
    tree.CreateDirectories("a/b");
    package::UniqueFd fd = tree.ReplaceFile("a/b/c.txt");
    package::WriteAll(fd.Get(), "xyz", 3, "c.txt");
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
    package::WriteAll(pending.fd.Get(), "data", 4, "out.bin");
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    tree.Commit(pending);
    EXPECT_EQ(ReadFile(Path("out.bin")), "data");

    package::SafeTree::PendingFile dropped = tree.CreatePending("gone.bin");
    package::SafeTree::Discard(dropped);
    EXPECT_EQ(package::test::Snapshot(Path("")).size(), 1u);
}

}  // namespace
