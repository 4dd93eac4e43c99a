// The file and list helpers of UG_Tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RecordsTestSupport.h"
#include "engine/core/Errors.h"
#include "support/FileFaults.h"
#include "update/UG_Tools.h"

namespace {

namespace fs = std::filesystem;
using recordstest::Bytes;
using recordstest::ReadText;
using recordstest::TempDir;
using recordstest::WriteText;

TEST(ToolsFiles, CopyByteToFileReplacesTheFile) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    WriteText(path, "old content that is longer");
    UG_Tools::CopyByteToFile(Bytes(std::string("new\0bytes", 9)), path);
    EXPECT_EQ(ReadText(path), std::string("new\0bytes", 9));
    UG_Tools::CopyByteToFile({}, path);
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(ToolsFiles, CopyByteToFileIntoAMissingDirectoryFails) {
    TempDir dir;
    EXPECT_THROW(UG_Tools::CopyByteToFile(Bytes("x"), dir / "none/out.bin"), engine::IOError);
}

TEST(ToolsFiles, CopyFolderCopiesEverythingAndOverwrites) {
    TempDir dir;
    WriteText(dir / "src/a.txt", "A");
    WriteText(dir / "src/sub/b.txt", "B");
    WriteText(dir / "src/sub/deeper/c.txt", "C");
    fs::create_directories(dir / "src/empty");
    WriteText(dir / "dst/a.txt", "old");
    WriteText(dir / "dst/other.txt", "stays");
    UG_Tools::CopyFolder(dir / "src", dir / "dst");
    EXPECT_EQ(ReadText(dir / "dst/a.txt"), "A");
    EXPECT_EQ(ReadText(dir / "dst/sub/b.txt"), "B");
    EXPECT_EQ(ReadText(dir / "dst/sub/deeper/c.txt"), "C");
    EXPECT_TRUE(fs::is_directory(dir / "dst/empty"));
    EXPECT_EQ(ReadText(dir / "dst/other.txt"), "stays");
    EXPECT_EQ(ReadText(dir / "src/a.txt"), "A");
}

TEST(ToolsFiles, CopyFolderDoesNotFollowLinksToDirectories) {
    TempDir dir;
    WriteText(dir / "src/a.txt", "A");
    fs::create_directory_symlink(dir / "src", dir / "src/loop");
    fs::create_directories(dir / "dst");
    UG_Tools::CopyFolder(dir / "src", dir / "dst");
    EXPECT_EQ(ReadText(dir / "dst/a.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "dst/loop"));
}

TEST(ToolsFiles, CopyFolderNeedsAnExistingDestinationAndSource) {
    TempDir dir;
    WriteText(dir / "src/a.txt", "A");
    EXPECT_THROW(UG_Tools::CopyFolder(dir / "src", dir / "none"), engine::IOError);
    fs::create_directories(dir / "dst");
    EXPECT_THROW(UG_Tools::CopyFolder(dir / "missing", dir / "dst"), engine::IOError);
}

TEST(ToolsFiles, DelectDirRemovesTheTreeAndToleratesAMissingOne) {
    TempDir dir;
    WriteText(dir / "tree/a.txt", "A");
    WriteText(dir / "tree/sub/b.txt", "B");
    WriteText(dir / "outside.txt", "O");
    fs::create_symlink(dir / "outside.txt", dir / "tree/link");
    UG_Tools::DelectDir(dir / "tree");
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(ReadText(dir / "outside.txt"), "O");  // a link is removed, not its target
    UG_Tools::DelectDir(dir / "tree");
    UG_Tools::DelectDir(dir / "outside.txt");  // not a directory: left alone
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
}

TEST(ToolsFiles, DeleteFileRemovesOnlyAnExistingFile) {
    TempDir dir;
    WriteText(dir / "f.txt", "F");
    fs::create_directories(dir / "d");
    UG_Tools::DeleteFile(dir / "f.txt");
    UG_Tools::DeleteFile(dir / "f.txt");
    UG_Tools::DeleteFile(dir / "d");
    EXPECT_FALSE(fs::exists(dir / "f.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "d"));
}

TEST(ToolsFiles, ReadFileReadsWholeAndCreatesAMissingFile) {
    TempDir dir;
    WriteText(dir / "f.bin", std::string("a\0b", 3));
    EXPECT_EQ(UG_Tools::ReadFile(dir / "f.bin"), Bytes(std::string("a\0b", 3)));
    EXPECT_TRUE(UG_Tools::ReadFile(dir / "new.bin").empty());
    EXPECT_TRUE(fs::exists(dir / "new.bin"));
    EXPECT_THROW(UG_Tools::ReadFile(dir / "none/x.bin"), engine::IOError);
    EXPECT_THROW(UG_Tools::ReadFile(dir.Path()), engine::IOError);
}

TEST(ToolsFiles, ReadsOfAFifoRefuseItWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir / "UpdateFile.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testsupport::BlockingFifoOpens guard;
    engine::ScopedFileFaults faults(guard);
    UG_FileDataMap list;
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"ReadFile", [&] { UG_Tools::ReadFile(fifo); }},
        {"GetMD5Hash", [&] { UG_Tools::GetMD5Hash(fifo); }},
        {"ReadUpdateData", [&] { UG_Tools::ReadUpdateData(fifo, list); }},
    };
    for (const auto& [name, read] : reads) {
        try {
            read();
            ADD_FAILURE() << name << " read a FIFO";
        } catch (const engine::IOError& error) {
            EXPECT_NE(std::string(error.what()).find(fifo + ": not a regular file"),
                      std::string::npos)
                << name << ": " << error.what();
        }
    }
    EXPECT_EQ(guard.Blocking(), 0);
}

TEST(ToolsFiles, ReadFileRefusesTwoGibibytesOrMore) {
    TempDir dir;
    const std::string path = dir / "huge.bin";
    WriteText(path, "");
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{2} * 1024 * 1024 * 1024), 0);  // sparse
    EXPECT_THROW(UG_Tools::ReadFile(path), engine::IOError);
}

TEST(ToolsFiles, ReadbytesTakesTheFirstBytes) {
    const std::vector<std::uint8_t> bytes = Bytes("abcdef");
    EXPECT_EQ(UG_Tools::Readbytes(bytes, 4, 3), Bytes("abc"));  // startPos is not used
    EXPECT_EQ(UG_Tools::Readbytes(bytes, 0, 6), bytes);
    EXPECT_TRUE(UG_Tools::Readbytes(bytes, 0, 0).empty());
    EXPECT_THROW(UG_Tools::Readbytes(bytes, 0, 7), engine::ArgumentError);
    EXPECT_THROW(UG_Tools::Readbytes(bytes, 0, -1), engine::ArgumentError);
}

TEST(ToolsFiles, EqualListComparesContentsNotOrderOrRepeats) {
    using List = std::optional<std::vector<std::string>>;
    const List empty = std::vector<std::string>();
    struct Case {
        List a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true},
        {empty, std::nullopt, false},
        {std::nullopt, empty, false},
        {empty, empty, true},
        {List{{"a", "a", "b"}}, List{{"a", "b", "b"}}, true},
        {List{{"a"}}, List{{"a", "b"}}, false},
        {List{{"b", "a"}}, List{{"a", "b"}}, true},
        {List{{"a", "c"}}, List{{"a", "b"}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UG_Tools::EqualList(c.a, c.b), c.equal);
    }
    const std::vector<int> x{1, 1, 2};
    const std::vector<int> y{1, 2, 2};
    EXPECT_TRUE(UG_Tools::EqualList(&x, &y));
    EXPECT_FALSE(UG_Tools::EqualList(&x, static_cast<const std::vector<int>*>(nullptr)));
}

}  // namespace
