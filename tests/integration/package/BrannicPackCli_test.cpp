// brannic-pack as a program: the subcommands, their messages and their exit codes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "PackageTestSupport.h"
#include "package/PackageWriter.h"

namespace {

using package::test::RawUpk;
using package::test::ReadFile;
using package::test::RunProgram;
using package::test::Snapshot;
using package::test::WriteFile;

const std::string BRANNIC_PACK = BRANNIC_PACK_PROGRAM;

class BrannicPackCliTest : public package::test::TempDirTest {
protected:
    package::test::ProgramResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), BRANNIC_PACK);
        return RunProgram(args, Root());
    }
};

TEST_F(BrannicPackCliTest, UpkPackListAndUnpackRoundTrip) {
    WriteFile(Path("res/a.txt"), "abc");
    WriteFile(Path("res/sub/b.bin"), "");
    WriteFile(Path("res/skip.meta"), "m");
    const auto packed = Pack({"upk", "pack", Path("res"), Path("o.upk")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_NE(packed.out.find("packed 2 files"), std::string::npos) << packed.out;

    const auto listed = Pack({"upk", "list", Path("o.upk")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("2 entries"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("58            3  res/a.txt"), std::string::npos) << listed.out;

    const auto unpacked = Pack({"upk", "unpack", Path("o.upk"), Path("out/new")});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    EXPECT_EQ(ReadFile(Path("out/new/res/a.txt")), "abc");
    EXPECT_TRUE(std::filesystem::exists(Path("out/new/res/sub/b.bin")));
}

TEST_F(BrannicPackCliTest, PkgMakeInfoAndPkgInfoFiles) {
    WriteFile(Path("res/a.txt"), "abc");
    ASSERT_EQ(Pack({"pkg", "make", Path("res"), Path("brannic0.pkg")}).exitCode, 0);
    ASSERT_EQ(
        Pack({"pkg", "make", "--method", "lzma2", Path("res/"), Path("brannic1.pkg")}).exitCode, 0);
    const auto info = Pack({"pkg", "info", "--entries", Path("brannic0.pkg")});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("upk: brannic0.upk (named after the package)"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("upk entries: 1"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("res/a.txt"), std::string::npos) << info.out;

    const auto written = Pack({"pkginfo", "write", Path("pkgInfo.txt"), Path("brannic0.pkg"),
                               Path("brannic1.pkg"), "--version", "7"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const auto size0 = std::filesystem::file_size(Path("brannic0.pkg"));
    const auto size1 = std::filesystem::file_size(Path("brannic1.pkg"));
    EXPECT_EQ(ReadFile(Path("pkgInfo.txt")), "2\n7\n0\nbrannic0.pkg " + std::to_string(size0) +
                                                 "\nbrannic1.pkg " + std::to_string(size1) + "\n");
    const auto shown = Pack({"pkginfo", "show", Path("pkgInfo.txt")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("package version: 7"), std::string::npos) << shown.out;
}

struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

TEST_F(BrannicPackCliTest, BadInputGetsAClearMessageAndExitCode) {
    WriteFile(Path("bad.upk"), RawUpk().Add({0, 0, 1, "../escape"}).Data("x").Bytes());
    WriteFile(Path("text.pkg"), "not a package");
    WriteFile(Path("bad-info.txt"), "2\n1\n0\nbrannic0.pkg 5\n");
    WriteFile(Path("res/a.txt"), "a");
    const std::vector<FailureCase> cases = {
        {"no command", {}, 2, "A subcommand is required"},
        {"unknown command", {"zip"}, 2, "subcommand"},
        {"missing argument", {"upk", "pack", Path("res")}, 2, "OUT is required"},
        {"missing folder", {"upk", "pack", Path("none"), Path("o.upk")}, 1, "does not exist"},
        {"missing archive", {"upk", "list", Path("none.upk")}, 1, "is not a file"},
        {"malformed archive", {"upk", "list", Path("bad.upk")}, 1, "'..' segment"},
        {"malformed archive unpacked",
         {"upk", "unpack", Path("bad.upk"), Path("out")},
         1,
         "malformed UPK archive"},
        {"package name", {"pkg", "make", Path("res"), Path("brannic0.zip")}, 2, "end in .pkg"},
        {"bad method", {"pkg", "make", "--method", "zstd", Path("res"), Path("b.pkg")}, 2, "zstd"},
        {"not a package", {"pkg", "info", Path("text.pkg")}, 1, "not a readable 7z archive"},
        {"bad pkgInfo.txt", {"pkginfo", "show", Path("bad-info.txt")}, 1, "announces 2"},
        {"missing package",
         {"pkginfo", "write", Path("p.txt"), Path("none.pkg"), "--version", "1"},
         1,
         "cannot read package"},
    };
    for (const FailureCase& c : cases) {
        const auto result = Pack(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
            << c.what << ": " << result.out << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out/escape")));
    EXPECT_FALSE(std::filesystem::exists(Path("escape")));
    EXPECT_FALSE(std::filesystem::exists(Path("o.upk")));
    EXPECT_FALSE(std::filesystem::exists(Path("p.txt")));
}

TEST_F(BrannicPackCliTest, PkgInfoReadsOnlyTheTableOfTheUpkAndSaysWhatTheShellTakes) {
    WriteFile(Path("res/a.txt"), "abc");
    ASSERT_EQ(Pack({"upk", "pack", Path("res"), Path("inner.upk")}).exitCode, 0);
    WriteFile(Path("GameConfig.ini"), "[GameData]\nAppVersion=99\n");
    package::Write7z(Path("brannic0.pkg"), {{"inner.upk", Path("inner.upk")},
                                            {"GameConfig.ini", Path("GameConfig.ini")}});
    // No temporary directory is needed: nothing is extracted.
    const char* tmp = std::getenv("TMPDIR");
    const std::string saved = tmp != nullptr ? tmp : "";
    ::setenv("TMPDIR", Path("no-such-directory").c_str(), 1);
    const auto info = Pack({"pkg", "info", "--entries", Path("brannic0.pkg")});
    if (tmp != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("upk: inner.upk (not named brannic0.upk; the shell takes it"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("ignores the 1 other entries"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("res/a.txt"), std::string::npos) << info.out;
    EXPECT_NE(info.err.find("ignoring entry 'GameConfig.ini'"), std::string::npos) << info.err;
}

TEST_F(BrannicPackCliTest, NamesFromArchivesArePrintedEscapedAndTheCapsAreOptions) {
    WriteFile(Path("evil.upk"), RawUpk()
                                    .Add({0, 4 + 16 + 8, 1,
                                          "a\x1B]0;x\x07"
                                          "b"})
                                    .Data("x")
                                    .Bytes());
    const auto listed = Pack({"upk", "list", Path("evil.upk")});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_NE(listed.err.find("'a\\x1B]0;x\\x07b'"), std::string::npos) << listed.err;
    EXPECT_EQ((listed.out + listed.err).find('\x1B'), std::string::npos);

    WriteFile(Path("res/a.txt"), "a");
    WriteFile(Path("res/b.txt"), "b");
    ASSERT_EQ(Pack({"upk", "pack", Path("res"), Path("two.upk")}).exitCode, 0);
    const auto capped = Pack({"--max-entries", "1", "upk", "list", Path("two.upk")});
    EXPECT_EQ(capped.exitCode, 1);
    EXPECT_NE(capped.err.find("more than the 1 entries allowed"), std::string::npos) << capped.err;
    EXPECT_EQ(Pack({"--max-entries", "1", "upk", "pack", Path("res"), Path("o.upk")}).exitCode, 1);
    EXPECT_EQ(Pack({"--max-bytes", "2", "upk", "list", Path("two.upk")}).exitCode, 0);
    EXPECT_EQ(Pack({"--max-bytes", "1", "upk", "list", Path("two.upk")}).exitCode, 1);
}

TEST_F(BrannicPackCliTest, EveryCommandHasHelp) {
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"upk"},
        {"upk", "pack"},
        {"upk", "unpack"},
        {"upk", "list"},
        {"pkg"},
        {"pkg", "make"},
        {"pkg", "info"},
        {"pkginfo", "write"},
        {"pkginfo", "show"},
        {"lua"},
        {"lua", "bundle"},
        {"lua", "embed"},
        {"config"},
        {"config", "write"},
        {"config", "check"},
        {"bundle"},
        {"bundle", "make"},
        {"bundle", "list"},
        {"installer"},
    };
    for (std::vector<std::string> command : commands) {
        command.push_back("--help");
        const auto result = Pack(command);
        EXPECT_EQ(result.exitCode, 0) << command.front();
        EXPECT_NE(result.out.find("Usage:"), std::string::npos) << result.out;
    }
}

}  // namespace
