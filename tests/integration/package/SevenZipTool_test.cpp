// Packages exchanged with the real 7-Zip (7zz): archives it makes with LZMA and LZMA2 are
// extracted by extract7z, and packages made by `brannic-pack pkg make` are extracted by it.
#include <gtest/gtest.h>

#include "PackageTestSupport.h"
#include "package/UG_UPKFolder.h"
#include "package/un7z/Un7z.h"

namespace {

using Compress::UPK::UG_UPKFolder;
using package::test::Pattern;
using package::test::ReadFile;
using package::test::RunProgram;
using package::test::Snapshot;
using package::test::WriteFile;

const std::string SEVEN_ZIP = BRANNIC_7ZZ_PROGRAM;
const std::string BRANNIC_PACK = BRANNIC_PACK_PROGRAM;

class SevenZipToolTest : public package::test::TempDirTest {
protected:
    // A small resource tree with a compressible and an incompressible file.
    void MakeTree(const std::string& folder) {
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            text += "resource line " + std::to_string(i % 97) + "\n";
        }
        WriteFile(Path(folder + "/Android/ui.txt"), text);
        WriteFile(Path(folder + "/Android/atlas/a.bin"), Pattern(150000, 3));
        WriteFile(Path(folder + "/Android/empty.dat"), "");
        WriteFile(Path(folder + "/Lua/\xE5\x85\xA5\xE5\x8F\xA3.lua"), "print('hi')\n");
    }

    // 7zz with `args`, run inside `directory` through a shell-free cd: 7zz stores paths
    // relative to the names given, so the names are given relative to the test's root.
    package::test::ProgramResult SevenZip(std::vector<std::string> args) {
        args.insert(args.begin(), SEVEN_ZIP);
        return RunProgram(args, Root());
    }
};

struct MethodCase {
    const char* method;
    const char* listed;  // what 7zz lists as the method
};

TEST_F(SevenZipToolTest, ExtractsArchivesMadeBy7zzWithLzmaAndLzma2) {
    MakeTree("res");
    UG_UPKFolder::PackFolder(Path("res/"), Path("brannic0.upk"), {});
    const std::string upk = ReadFile(Path("brannic0.upk"));
    for (const MethodCase& c : {MethodCase{"LZMA", "LZMA:"}, MethodCase{"LZMA2", "LZMA2:"}}) {
        const std::string archive = Path(std::string("pkg-") + c.method + ".7z");
        const auto made = SevenZip({"a", "-t7z", std::string("-m0=") + c.method, "-mmt=1", "-bd",
                                    archive, Path("brannic0.upk"), Path("res")});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        const auto listed = SevenZip({"l", "-slt", archive});
        EXPECT_NE(listed.out.find(std::string("Method = ") + c.listed), std::string::npos)
            << listed.out;

        const std::string dest = Path(std::string("dest-") + c.method);
        std::filesystem::create_directories(dest);
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        std::string error;
        ASSERT_EQ(package::Extract7z(
                      archive, dest,
                      [&](std::int32_t cur, std::int32_t total) { calls.emplace_back(cur, total); },
                      &error),
                  UN7Z_OK)
            << c.method << ": " << error;
        EXPECT_EQ(ReadFile(dest + "/brannic0.upk"), upk) << c.method;
        EXPECT_EQ(Snapshot(dest + "/res"), Snapshot(Path("res"))) << c.method;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, calls.back().second);
    }
}

TEST_F(SevenZipToolTest, SolidArchivesWithCompressedHeaders) {
    MakeTree("res");
    const std::string archive = Path("solid.7z");
    const auto made = SevenZip(
        {"a", "-t7z", "-m0=LZMA2", "-mx=9", "-ms=on", "-mhc=on", "-bd", archive, Path("res")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::create_directories(Path("dest"));
    ASSERT_EQ(package::Extract7z(archive, Path("dest"), {}), UN7Z_OK);
    EXPECT_EQ(Snapshot(Path("dest/res")), Snapshot(Path("res")));
}

TEST_F(SevenZipToolTest, EncryptedArchivesAreRefused) {
    WriteFile(Path("x.upk"), "secret");
    const auto made =
        SevenZip({"a", "-t7z", "-m0=LZMA", "-psecret", "-bd", Path("enc.7z"), Path("x.upk")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::create_directories(Path("dest"));
    EXPECT_NE(package::Extract7z(Path("enc.7z"), Path("dest"), {}), UN7Z_OK);
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

TEST_F(SevenZipToolTest, PackagesMadeByBrannicPackExtractWith7zz) {
    MakeTree("res");
    const auto made =
        RunProgram({BRANNIC_PACK, "pkg", "make", Path("res/"), Path("brannic3.pkg")}, Root());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("pkgInfo.txt line: brannic3.pkg "), std::string::npos) << made.out;

    const auto listed = SevenZip({"l", "-slt", "-t7z", Path("brannic3.pkg")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Path = brannic3.upk"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Method = LZMA:"), std::string::npos) << listed.out;

    const auto extracted =
        SevenZip({"x", "-t7z", "-y", "-bd", "-o" + Path("x"), Path("brannic3.pkg")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.out << extracted.err;
    EXPECT_EQ(Snapshot(Path("x")).size(), 1u);  // the UPK archive and nothing else
    UG_UPKFolder::PackFolder(Path("res/"), Path("direct.upk"), {});
    EXPECT_EQ(ReadFile(Path("x/brannic3.upk")), ReadFile(Path("direct.upk")));

    // The shell's own path: extract7z, then the unpacker.
    std::filesystem::create_directories(Path("shell"));
    ASSERT_EQ(package::Extract7z(Path("brannic3.pkg"), Path("shell"), {}), UN7Z_OK);
    UG_UPKFolder::UnPackFolder(Path("shell/brannic3.upk"), Path("shell/brannic/"), {});
    EXPECT_EQ(Snapshot(Path("shell/brannic")), Snapshot(Path("res")));
}

}  // namespace
