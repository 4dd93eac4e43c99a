#include "package/UG_UPKFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "PackageTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "package/PackageLimits.h"
#include "support/FileFaults.h"

namespace {

using Compress::Info::UG_FileChangeInfo;
using Compress::Info::UG_ProgressDelegate;
using Compress::UPK::UG_UPKFolder;
using package::test::Pattern;
using package::test::RawUpk;
using package::test::ReadFile;
using package::test::Snapshot;
using package::test::TreeSnapshot;
using package::test::WriteFile;

// Records every progress call as (fileSize, processSize).
struct ProgressLog {
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    UG_ProgressDelegate Delegate() {
        return UG_ProgressDelegate::Make(
            this, nullptr,
            [this](std::int64_t total, std::int64_t done) { calls.emplace_back(total, done); });
    }
};

class UG_UPKFolderTest : public package::test::TempDirTest {};

TEST_F(UG_UPKFolderTest, PacksTheDocumentedExampleByteForByte) {
    WriteFile(Path("pack/a.txt"), "abc");
    WriteFile(Path("pack/sub/b.bin"), "");
    UG_UPKFolder::PackFolder(Path("pack"), Path("out.upk"), {});

    const std::string expected = RawUpk()
                                     .Add({0, 60, 3, "pack/a.txt"})
                                     .Add({1, 63, 0, "pack/sub/b.bin"})
                                     .Data("abc")
                                     .Bytes();
    EXPECT_EQ(ReadFile(Path("out.upk")), expected);

    UG_UPKFolder::UnPackFolder(Path("out.upk"), Path("out/"), {});
    EXPECT_EQ(Snapshot(Path("out")), (TreeSnapshot{{"pack/", "<dir>"},
                                                   {"pack/a.txt", "abc"},
                                                   {"pack/sub/", "<dir>"},
                                                   {"pack/sub/b.bin", ""}}));
}

TEST_F(UG_UPKFolderTest, ArchivePathsFollowTheFolderArgument) {
    WriteFile(Path("res/a.txt"), "1");
    WriteFile(Path("res/d/b.txt"), "22");
    struct Case {
        std::string inpath;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {Path("res"), {"res/a.txt", "res/d/b.txt"}},
        {Path("res/"), {"a.txt", "d/b.txt"}},
        {Path("res/d"), {"d/b.txt"}},
    };
    for (const Case& c : cases) {
        UG_UPKFolder::PackFolder(c.inpath, Path("o.upk"), {});
        engine::UniqueFd fd = engine::OpenForReading(Path("o.upk"));
        engine::FileByteSource source(fd.Get(), "o.upk");
        std::vector<std::string> paths;
        for (const auto& entry : engine::UpkToc::DecodeFrom(source).entries) {
            paths.push_back(entry.path);
        }
        EXPECT_EQ(paths, c.paths) << c.inpath;
    }
}

TEST_F(UG_UPKFolderTest, OnlyTheLeadingFolderIsRemovedFromPaths) {
    // The folder's own path shows up again deeper in the tree; only the leading
    // occurrence is the base.
    const std::string nested = "res" + Root() + "/x.txt";
    WriteFile(Path(nested), "deep");
    UG_UPKFolder::PackFolder(Path("res"), Path("o.upk"), {});
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/" + nested)), "deep");
}

TEST_F(UG_UPKFolderTest, MetaFilesAreSkippedAndUseNoId) {
    WriteFile(Path("p/a.meta"), "m");
    WriteFile(Path("p/b.txt"), "b");
    WriteFile(Path("p/c.txt.meta"), "m");
    WriteFile(Path("p/d.txt"), "d");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    engine::UniqueFd fd = engine::OpenForReading(Path("o.upk"));
    engine::FileByteSource source(fd.Get(), "o.upk");
    const auto toc = engine::UpkToc::DecodeFrom(source);
    ASSERT_EQ(toc.entries.size(), 2u);
    EXPECT_EQ(toc.entries[0].id, 0);
    EXPECT_EQ(toc.entries[0].path, "p/b.txt");
    EXPECT_EQ(toc.entries[1].id, 1);
    EXPECT_EQ(toc.entries[1].path, "p/d.txt");
}

TEST_F(UG_UPKFolderTest, PathLengthCountsUtf8Bytes) {
    const std::string name = "p/\xE8\xB5\x84\xE6\xBA\x90.txt";  // two CJK characters
    WriteFile(Path(name), "x");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    engine::UniqueFd fd = engine::OpenForReading(Path("o.upk"));
    engine::FileByteSource source(fd.Get(), "o.upk");
    const auto toc = engine::UpkToc::DecodeFrom(source);
    ASSERT_EQ(toc.entries.size(), 1u);
    EXPECT_EQ(toc.entries[0].pathLength, 12);
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/" + name)), "x");
}

TEST_F(UG_UPKFolderTest, PackingLogsEveryStep) {
    WriteFile(Path("p/a.txt"), "abc");
    WriteFile(Path("p/b.txt"), "hello");
    engine::ScopedLogCapture capture;
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    std::vector<std::string> lines;
    for (const auto& line : capture.Sink().Lines()) {
        lines.push_back(line.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"遍历文件夹 " + Path("p"), "0 : p/a.txt 文件大小: 3",
                                               "1 : p/b.txt 文件大小: 5", "文件数量 : 2",
                                               "文件总大小 : 8", "打包完成"}));

    capture.Sink().Clear();
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(capture.Sink().Count(engine::LogLevel::Info, "解包完成"), 1);
}

TEST_F(UG_UPKFolderTest, FileListPacksTheGivenFilesInListOrder) {
    WriteFile(Path("p/a.txt"), "a");
    WriteFile(Path("p/b.txt"), "b");
    WriteFile(Path("p/s/c.txt"), "c");
    engine::ScopedLogCapture capture;
    UG_FileChangeInfo job;
    job.inpath = Path("p");
    job.fileList = {Path("p/s/c.txt"), Path("p/a.txt"), Path("p/x.meta")};
    job.outpath = Path("o.upk");
    UG_UPKFolder::PackFolder(job);
    EXPECT_FALSE(capture.Sink().Contains("遍历文件夹"));

    engine::UniqueFd fd = engine::OpenForReading(Path("o.upk"));
    engine::FileByteSource source(fd.Get(), "o.upk");
    const auto toc = engine::UpkToc::DecodeFrom(source);
    ASSERT_EQ(toc.entries.size(), 2u);
    EXPECT_EQ(toc.entries[0].path, "p/s/c.txt");
    EXPECT_EQ(toc.entries[1].path, "p/a.txt");

    // An empty list packs the whole folder.
    UG_UPKFolder::PackFolder({}, Path("p"), Path("all.upk"), {});
    UG_UPKFolder::UnPackFolder(Path("all.upk"), Path("out/"), {});
    EXPECT_EQ(Snapshot(Path("out/p")).size(), 4u);  // a, b, s/, s/c
}

TEST_F(UG_UPKFolderTest, PackingFailuresLeaveNoArchiveAndKeepAnEarlierOne) {
    WriteFile(Path("p/a.txt"), "a");
    WriteFile(Path("o.upk"), "earlier");
    WriteFile(Path("elsewhere.txt"), "e");
    struct Case {
        const char* what;
        std::vector<std::string> list;
        bool argumentError;
    };
    const std::vector<Case> cases = {
        {"missing file", {Path("p/a.txt"), Path("p/missing.txt")}, false},
        {"file outside the base directory", {Path("p/a.txt"), "/etc/hostname"}, true},
        {"dot-dot in a listed file", {Path("p/a.txt"), Path("p/../elsewhere.txt")}, true},
    };
    for (const Case& c : cases) {
        if (c.argumentError) {
            EXPECT_THROW(UG_UPKFolder::PackFolder(c.list, Path("p"), Path("o.upk"), {}),
                         engine::ArgumentError)
                << c.what;
        } else {
            EXPECT_THROW(UG_UPKFolder::PackFolder(c.list, Path("p"), Path("o.upk"), {}),
                         engine::IOError)
                << c.what;
        }
        EXPECT_EQ(ReadFile(Path("o.upk")), "earlier") << c.what;
    }
    EXPECT_THROW(UG_UPKFolder::PackFolder(Path("nothing"), Path("n.upk"), {}), engine::IOError);
    // Only the files written by the test remain: no temporary file was left behind.
    EXPECT_EQ(Snapshot(Root()).size(), 4u);
}

TEST_F(UG_UPKFolderTest, UnpackerReadsEveryEntryAtItsOwnStartPos) {
    RawUpk upk;
    upk.Add({7, 0, 2, "b.txt"}).Add({3, 0, 3, "a/c.txt"});
    const std::int32_t data = upk.HeadersEnd();
    // b.txt's bytes come after c.txt's.
    RawUpk reordered;
    reordered.Add({7, data + 3, 2, "b.txt"}).Add({3, data, 3, "a/c.txt"}).Data("cccbb");
    WriteFile(Path("r.upk"), reordered.Bytes());
    std::filesystem::create_directories(Path("out"));
    UG_UPKFolder::UnPackFolder(Path("r.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/b.txt")), "bb");
    EXPECT_EQ(ReadFile(Path("out/a/c.txt")), "ccc");
}

TEST_F(UG_UPKFolderTest, UnpackingReplacesFilesOfTheSamePathAndKeepsOthers) {
    WriteFile(Path("p/a.txt"), "new");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    WriteFile(Path("out/p/a.txt"), "old and longer");
    WriteFile(Path("out/p/keep.txt"), "keep");
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/p/a.txt")), "new");
    EXPECT_EQ(ReadFile(Path("out/p/keep.txt")), "keep");
}

TEST_F(UG_UPKFolderTest, MissingArchiveFallsBackToTheSingleUpkOfItsDirectory) {
    WriteFile(Path("p/a.txt"), "a");
    std::filesystem::create_directories(Path("dl"));
    UG_UPKFolder::PackFolder(Path("p"), Path("dl/real.upk"), {});
    WriteFile(Path("dl/other.txt"), "not an archive");
    UG_UPKFolder::UnPackFolder(Path("dl/expected.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/p/a.txt")), "a");
    EXPECT_EQ(UG_UPKFolder::FindUpkFile(Path("dl/expected.upk")), Path("dl/real.upk"));

    WriteFile(Path("dl/second.upk"), "");
    EXPECT_EQ(UG_UPKFolder::FindUpkFile(Path("dl/expected.upk")), Path("dl/expected.upk"));
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("dl/expected.upk"), Path("out2/"), {}),
                 engine::IOError);
    EXPECT_FALSE(std::filesystem::exists(Path("out2")));
}

TEST_F(UG_UPKFolderTest, EmptyOrNegativeCountUnpacksNothingAndStillLogs) {
    for (std::int32_t count : {0, -1, -2147483647}) {
        WriteFile(Path("e.upk"), RawUpk().Count(count).Bytes());
        engine::ScopedLogCapture capture;
        UG_UPKFolder::UnPackFolder(Path("e.upk"), Path("out/"), {});
        EXPECT_EQ(capture.Sink().Count(engine::LogLevel::Info, "解包完成"), 1) << count;
        EXPECT_FALSE(std::filesystem::exists(Path("out"))) << count;
    }
}

TEST_F(UG_UPKFolderTest, AZeroFilledOrDamagedArchiveIsNotAnEmptyOne) {
    // A package whose UPK was zero-filled by a failing disk must not install nothing and
    // count as done.
    WriteFile(Path("out/keep.txt"), "keep");
    const TreeSnapshot before = Snapshot(Path("out"));
    for (const std::string& bytes : {std::string(4096, '\0'), RawUpk().Count(-1).Data("x").Bytes(),
                                     RawUpk().Count(0).Data(Pattern(100)).Bytes()}) {
        WriteFile(Path("z.upk"), bytes);
        engine::ScopedLogCapture capture;
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("z.upk"), Path("out/"), {}),
                     engine::FormatError)
            << bytes.size();
        EXPECT_FALSE(capture.Sink().Contains("解包完成"));
        EXPECT_EQ(Snapshot(Path("out")), before);
    }
}

TEST_F(UG_UPKFolderTest, EntriesWithoutADirectoryNeedTheTargetToExist) {
    WriteFile(Path("flat.upk"), RawUpk().Add({0, 4 + 16 + 5, 1, "a.txt"}).Data("a").Bytes());
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("flat.upk"), Path("missing/"), {}),
                 engine::IOError);
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
    // The prefix need not end in "/": it is prepended as text.
    std::filesystem::create_directories(Path("t"));
    UG_UPKFolder::UnPackFolder(Path("flat.upk"), Path("t/x-"), {});
    EXPECT_EQ(ReadFile(Path("t/x-a.txt")), "a");
}

struct ChunkCase {
    std::vector<std::size_t> sizes;
    std::vector<std::int64_t> expectedDone;
};

TEST_F(UG_UPKFolderTest, ProgressIsReportedPerChunkOf1024Bytes) {
    const std::vector<ChunkCase> cases = {
        {{3}, {3}},
        {{1024}, {1024}},
        {{1025}, {1024, 1025}},
        {{2048, 0, 10}, {1024, 2048, 2058}},
        {{2500, 1}, {1024, 2048, 2500, 2501}},
        {{0}, {}},
    };
    for (const ChunkCase& c : cases) {
        std::filesystem::remove_all(Path("p"));
        std::filesystem::remove_all(Path("out"));
        std::int64_t total = 0;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            WriteFile(Path("p/f" + std::to_string(i)), Pattern(c.sizes[i], i));
            total += static_cast<std::int64_t>(c.sizes[i]);
        }
        ProgressLog packed;
        UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), packed.Delegate());
        ProgressLog unpacked;
        UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), unpacked.Delegate());
        for (const ProgressLog* log : {&packed, &unpacked}) {
            std::vector<std::int64_t> done;
            for (const auto& [fileSize, processSize] : log->calls) {
                EXPECT_EQ(fileSize, total);
                done.push_back(processSize);
            }
            EXPECT_EQ(done, c.expectedDone) << "first size " << c.sizes.front();
        }
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(ReadFile(Path("out/p/f" + std::to_string(i))), Pattern(c.sizes[i], i));
        }
    }
}

TEST_F(UG_UPKFolderTest, CodeProgressForwardsOnlyPercentCalls) {
    ProgressLog log;
    UG_UPKFolder::CodeProgress progress(log.Delegate());
    progress.SetProgress(5, 6);
    progress.SetProgressPercent(10, 4);
    EXPECT_EQ(log.calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{10, 4}}));
    UG_UPKFolder::CodeProgress none;
    none.SetProgressPercent(1, 1);  // no delegate: nothing to call
}

TEST_F(UG_UPKFolderTest, LargerFilesRoundTripThroughTheKernelCopy) {
    WriteFile(Path("p/big.bin"), Pattern(3 * 1024 * 1024 + 17, 9));
    WriteFile(Path("p/small.bin"), Pattern(100, 3));
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/p/big.bin")), Pattern(3 * 1024 * 1024 + 17, 9));
    EXPECT_EQ(ReadFile(Path("out/p/small.bin")), Pattern(100, 3));
}

TEST_F(UG_UPKFolderTest, CopiesThroughTheBufferAcrossFileSystems) {
    // The kernel does not copy from tmpfs to another file system, so the unpacker falls
    // back to its own fixed buffer.
    std::error_code error;
    if (!std::filesystem::is_directory("/dev/shm", error)) {
        GTEST_SKIP() << "no /dev/shm";
    }
    std::string shm = "/dev/shm/brannic-pkg-test-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr);
    WriteFile(Path("p/big.bin"), Pattern(200 * 1024 + 5, 7));
    UG_UPKFolder::PackFolder(Path("p"), shm + "/o.upk", {});
    ProgressLog log;
    UG_UPKFolder::UnPackFolder(shm + "/o.upk", Path("out/"), log.Delegate());
    std::filesystem::remove_all(shm);
    EXPECT_EQ(ReadFile(Path("out/p/big.bin")), Pattern(200 * 1024 + 5, 7));
    EXPECT_EQ(log.calls.size(), 201u);
}

// Every archive below starts with a valid entry, so a reader that wrote entries as it
// went would leave "ok.txt" behind.
struct MalformedCase {
    const char* what;
    std::string bytes;
};

std::vector<MalformedCase> MalformedArchives() {
    const std::string okPath = "d/ok.txt";
    auto with = [&](RawUpk::Entry bad, const std::string& badData = "",
                    std::optional<std::int32_t> count = std::nullopt) {
        RawUpk upk;
        upk.Add({0, 0, 2, okPath}).Add(bad);
        const std::int32_t data = upk.HeadersEnd();
        RawUpk fixed;
        fixed.Add({0, data, 2, okPath});
        RawUpk::Entry adjusted = bad;
        if (adjusted.startPos == -999) {
            adjusted.startPos = data + 2;
        } else if (adjusted.startPos == -998) {
            adjusted.startPos = data + 1;  // inside the good entry's bytes
        }
        fixed.Add(adjusted).Data("ok" + badData);
        if (count) {
            fixed.Count(*count);
        }
        return fixed.Bytes();
    };
    const std::int32_t here = -999;  // placeholder: right after the good entry's data
    std::vector<MalformedCase> cases = {
        {"absolute path", with({1, here, 1, "/etc/passwd"}, "x")},
        {"absolute path with backslash", with({1, here, 1, "\\x"}, "x")},
        {"drive letter", with({1, here, 1, "C:/x"}, "x")},
        {"dot-dot segment", with({1, here, 1, "../x"}, "x")},
        {"inner dot-dot segment", with({1, here, 1, "d/../../x"}, "x")},
        {"dot-dot with backslash", with({1, here, 1, "d\\..\\..\\x"}, "x")},
        {"final dot-dot", with({1, here, 1, "d/.."}, "x")},
        {"dot segment", with({1, here, 1, "./x"}, "x")},
        {"empty segment", with({1, here, 1, "d//x"}, "x")},
        {"empty path", with({1, here, 1, ""}, "x")},
        {"trailing separator", with({1, here, 1, "d/x/"}, "x")},
        {"NUL byte", with({1, here, 1, std::string("a\0b", 3)}, "x")},
        {"invalid UTF-8", with({1, here, 1, "a\xC0\xAF"}, "x")},
        {"file and directory at once", with({1, here, 1, "d"}, "x")},
        {"duplicate id", with({0, here, 1, "e.txt"}, "x")},
        {"negative startPos", with({1, -1, 1, "e.txt"}, "x")},
        {"negative size", with({1, here, -5, "e.txt"}, "x")},
        {"data past the end", with({1, here, 2, "e.txt"}, "x")},
        {"startPos past the end", with({1, 0x7FFFFF00, 1, "e.txt"}, "x")},
        {"startPos plus size overflows", with({1, 0x7FFFFFFF, 0x7FFFFFFF, "e.txt"}, "x")},
        {"negative path length", with({1, here, 1, "e.txt", -1 - 0x7FFFFFFF}, "x")},
        {"path length past the end", with({1, here, 1, "e.txt", 1000}, "x")},
        {"count larger than the headers", with({1, here, 1, "e.txt"}, "x", 3)},
        {"huge count", with({1, here, 1, "e.txt"}, "x", 0x7FFFFFFF)},
        {"path longer than 4096 bytes",
         with({1, here, 1, std::string(2100, 'a') + "/" + std::string(2100, 'b')}, "x")},
        {"segment longer than 255 bytes", with({1, here, 1, std::string(300, 'a')}, "x")},
        {"data shared with the first entry", with({1, -998, 1, "e.txt"}, "x")},
        {"a file that the first entry needs as a directory, other separator",
         with({1, here, 1, "d\\ok.txt\\x"}, "x")},
        {"the first entry's path with the other separator", with({1, here, 1, "d\\ok.txt"}, "x")},
        {"a terminal escape in the name", with({1, here, 1, "e\x1B[2J.txt"}, "x")},
        {"a newline in the name", with({1, here, 1, "e\n.txt"}, "x")},
    };
    const std::string good = with({1, here, 1, "e.txt"}, "x");
    cases.push_back({"truncated in the data", good.substr(0, good.size() - 1)});
    const std::size_t secondHeader = 4 + 16 + okPath.size();
    cases.push_back({"truncated in a header", good.substr(0, secondHeader + 7)});
    cases.push_back({"truncated in a path", good.substr(0, secondHeader + 16 + 2)});
    cases.push_back({"truncated after the count", good.substr(0, 4)});
    cases.push_back({"shorter than the count", good.substr(0, 3)});
    cases.push_back({"empty file", ""});
    return cases;
}

TEST_F(UG_UPKFolderTest, MalformedArchivesAreRejectedBeforeAnythingIsWritten) {
    WriteFile(Path("out/keep.txt"), "keep");
    const TreeSnapshot before = Snapshot(Root());
    for (const MalformedCase& c : MalformedArchives()) {
        const std::string archive = Path("bad.upk");
        WriteFile(archive, c.bytes);
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(archive, Path("out/"), {}), engine::FormatError)
            << c.what;
        // The prefix's parents are not even created.
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(archive, Path("new/deeper/"), {}),
                     engine::FormatError)
            << c.what;
        std::filesystem::remove(archive);
        EXPECT_EQ(Snapshot(Root()), before) << c.what;
    }
}

TEST_F(UG_UPKFolderTest, TheValidTwinOfTheMalformedArchivesUnpacks) {
    // Guards the table above: the same layout with a good second entry is accepted.
    RawUpk upk;
    upk.Add({0, 0, 2, "d/ok.txt"}).Add({1, 0, 1, "e.txt"});
    const std::int32_t data = upk.HeadersEnd();
    WriteFile(
        Path("good.upk"),
        RawUpk().Add({0, data, 2, "d/ok.txt"}).Add({1, data + 2, 1, "e.txt"}).Data("okx").Bytes());
    std::filesystem::create_directories(Path("out"));
    UG_UPKFolder::UnPackFolder(Path("good.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/d/ok.txt")), "ok");
    EXPECT_EQ(ReadFile(Path("out/e.txt")), "x");
}

TEST_F(UG_UPKFolderTest, SymbolicLinksInTheTargetAreNeverFollowed) {
    WriteFile(Path("p/a.txt"), "payload");
    WriteFile(Path("p/top.txt"), "top");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    WriteFile(Path("outside/a.txt"), "precious");
    WriteFile(Path("outside/top.txt"), "precious too");

    // A directory of the entry path is a link out of the target.
    std::filesystem::create_directories(Path("out1"));
    std::filesystem::create_directory_symlink(Path("outside"), Path("out1/p"));
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out1/"), {}), engine::IOError);

    // The target file itself is a link: the link is replaced, its target left alone.
    std::filesystem::create_directories(Path("out2/p"));
    std::filesystem::create_symlink(Path("outside/top.txt"), Path("out2/p/top.txt"));
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out2/"), {});
    EXPECT_FALSE(std::filesystem::is_symlink(Path("out2/p/top.txt")));
    EXPECT_EQ(ReadFile(Path("out2/p/top.txt")), "top");

    EXPECT_EQ(ReadFile(Path("outside/a.txt")), "precious");
    EXPECT_EQ(ReadFile(Path("outside/top.txt")), "precious too");
}

TEST_F(UG_UPKFolderTest, MixedSeparatorsAreRefusedBeforeAnyFileIsWritten) {
    // The writer reads "\\" as a separator too: "a\\b" is a file where "a/b/c" needs a
    // directory. `upk list` accepted this and the unpack wrote half the tree.
    RawUpk upk;
    upk.Add({0, 0, 1, "a\\b"}).Add({1, 0, 1, "a/b/c"});
    const std::int32_t data = upk.HeadersEnd();
    WriteFile(Path("m.upk"),
              RawUpk().Add({0, data, 1, "a\\b"}).Add({1, data + 1, 1, "a/b/c"}).Data("xy").Bytes());
    std::filesystem::create_directories(Path("out"));
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("m.upk"), Path("out/"), {}), engine::FormatError);
    EXPECT_TRUE(Snapshot(Path("out")).empty());
}

TEST_F(UG_UPKFolderTest, TheCapsOfThePackageLimitsBindPackerAndUnpacker) {
    WriteFile(Path("p/a.txt"), "aaaa");
    WriteFile(Path("p/b.txt"), "bb");
    WriteFile(Path("p/c.txt"), "c");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    struct Case {
        const char* what;
        package::PackageLimits limits;
    };
    const Case cases[] = {
        {"entries", {2, 100}},
        {"bytes", {100, 6}},
    };
    for (const Case& c : cases) {
        package::ScopedPackageLimits limits(c.limits);
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {}),
                     engine::FormatError)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(Path("out"))) << c.what;
        EXPECT_THROW(UG_UPKFolder::PackFolder(Path("p"), Path("o2.upk"), {}), engine::ArgumentError)
            << c.what;
    }
    EXPECT_THROW(package::PackageLimits::SetCurrent({0, 1}), engine::ArgumentError);
    package::ScopedPackageLimits exact({3, 7});
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/p/a.txt")), "aaaa");
}

TEST_F(UG_UPKFolderTest, AnEmptyTargetOrAPathWithANulByteIsRefused) {
    WriteFile(Path("flat.upk"), RawUpk().Add({0, 4 + 16 + 5, 1, "a.txt"}).Data("a").Bytes());
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(Path(""));
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("flat.upk"), "", {}), engine::ArgumentError);
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));

    std::filesystem::create_directories(Path("out"));
    const std::string nul("\0junk", 5);
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("flat.upk") + nul, Path("out/"), {}),
                 engine::ArgumentError);
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("flat.upk"), Path("out/") + nul, {}),
                 engine::ArgumentError);
    EXPECT_THROW(UG_UPKFolder::PackFolder(Path("out") + nul, Path("o.upk"), {}),
                 engine::ArgumentError);
    EXPECT_TRUE(Snapshot(Path("out")).empty());
}

TEST_F(UG_UPKFolderTest, AFullDiskLeavesEveryFileWholeOrAsItWas) {
    WriteFile(Path("p/1.bin"), Pattern(70000, 1));
    WriteFile(Path("p/2.bin"), Pattern(70000, 2));
    WriteFile(Path("p/3.bin"), Pattern(70000, 3));
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
        WriteFile(Path(std::string("out/p/") + name), std::string("old ") + name);
    }
    {
        testsupport::FullDisk full(Path("out"), 100000);  // 1.bin fits, 2.bin does not
        engine::ScopedFileFaults faults(full);
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {}), engine::IOError);
    }
    EXPECT_EQ(Snapshot(Path("out")), (TreeSnapshot{{"p/", "<dir>"},
                                                   {"p/1.bin", Pattern(70000, 1)},
                                                   {"p/2.bin", "old 2.bin"},
                                                   {"p/3.bin", "old 3.bin"}}));
}

TEST_F(UG_UPKFolderTest, AKillInTheMiddleOfAFileKeepsItsOldVersion) {
    WriteFile(Path("p/big.bin"), Pattern(400000, 4));
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    WriteFile(Path("out/p/big.bin"), "the version before the update");
    {
        testsupport::KillAfterBytes kill(Path("out"), 150000);
        engine::ScopedFileFaults faults(kill);
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {}),
                     testsupport::SimulatedKill);
    }
    EXPECT_EQ(ReadFile(Path("out/p/big.bin")), "the version before the update");
    // The next run completes it.
    UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {});
    EXPECT_EQ(ReadFile(Path("out/p/big.bin")), Pattern(400000, 4));
    EXPECT_EQ(Snapshot(Path("out")).size(), 2u);  // p/ and p/big.bin: no staging left
}

TEST_F(UG_UPKFolderTest, AFailingRenameKeepsTheOldFile) {
    WriteFile(Path("p/a.txt"), "new");
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    WriteFile(Path("out/p/a.txt"), "old");
    {
        testsupport::FailingRename failing(EIO);
        engine::ScopedFileFaults faults(failing);
        EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("o.upk"), Path("out/"), {}), engine::IOError);
    }
    EXPECT_EQ(Snapshot(Path("out")), (TreeSnapshot{{"p/", "<dir>"}, {"p/a.txt", "old"}}));
}

TEST_F(UG_UPKFolderTest, TheStopFlagIsAskedForEveryEntryAndEveryEntryIsReported) {
    // Empty entries have no bytes to report; the entry report and the stop flag still
    // come for each one.
    RawUpk upk;
    for (int i = 0; i < 10; ++i) {
        upk.Add({i, 0, 0, "d/e" + std::to_string(i)});
    }
    const std::int32_t data = upk.HeadersEnd();
    RawUpk placed;
    for (int i = 0; i < 10; ++i) {
        placed.Add({i, data, 0, "d/e" + std::to_string(i)});
    }
    WriteFile(Path("e.upk"), placed.Bytes());
    std::vector<std::int64_t> reported;
    int asked = 0;
    UG_UPKFolder::UnpackOptions options;
    options.stopRequested = [&asked] { return ++asked > 4; };
    options.entryDone = [&](std::int64_t done, std::int64_t entries, std::int64_t bytesDone,
                            std::int64_t bytes) {
        EXPECT_EQ(entries, 10);
        EXPECT_EQ(bytesDone, 0);
        EXPECT_EQ(bytes, 0);
        reported.push_back(done);
    };
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("e.upk"), Path("out/"), {}, options),
                 Compress::UPK::UnpackStopped);
    EXPECT_EQ(reported, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(Snapshot(Path("out")).size(), 5u);  // d/ and four entries

    // Asked between the blocks of one large entry too.
    WriteFile(Path("p/big.bin"), Pattern(3 << 20, 5));
    UG_UPKFolder::PackFolder(Path("p"), Path("big.upk"), {});
    int blocks = 0;
    options.stopRequested = [&blocks] { return ++blocks > 2; };
    options.entryDone = {};
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("big.upk"), Path("out2/"), {}, options),
                 Compress::UPK::UnpackStopped);
    EXPECT_FALSE(std::filesystem::exists(Path("out2/p/big.bin")));
}

TEST_F(UG_UPKFolderTest, EntriesAlternatingBetweenDeepDirectoriesLandInTheirPlaces) {
    std::string deepA = "a";
    std::string deepB = "b";
    for (int level = 0; level < 300; ++level) {
        deepA += "/a";
        deepB += "/b";
    }
    RawUpk layout;
    for (int i = 0; i < 40; ++i) {
        layout.Add({i, 0, 1, (i % 2 == 0 ? deepA : deepB) + "/f" + std::to_string(i)});
    }
    RawUpk placed;
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        placed.Add({i, layout.HeadersEnd() + i, 1,
                    (i % 2 == 0 ? deepA : deepB) + "/f" + std::to_string(i)});
        bytes += static_cast<char>('A' + i % 26);
    }
    WriteFile(Path("deep.upk"), placed.Data(bytes).Bytes());
    UG_UPKFolder::UnPackFolder(Path("deep.upk"), Path("out/"), {});
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(ReadFile(Path("out/" + (i % 2 == 0 ? deepA : deepB) + "/f" + std::to_string(i))),
                  std::string(1, static_cast<char>('A' + i % 26)));
    }
}

TEST_F(UG_UPKFolderTest, UnreadableArchiveRaisesIOError) {
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("none.upk"), Path("out/"), {}), engine::IOError);
    std::filesystem::create_directories(Path("dir.upk"));
    EXPECT_THROW(UG_UPKFolder::UnPackFolder(Path("dir.upk"), Path("out/"), {}), engine::IOError);
}

}  // namespace
