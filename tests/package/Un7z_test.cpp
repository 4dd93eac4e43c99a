#include "package/un7z/Un7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "PackageTestSupport.h"
#include "package/PackageWriter.h"
#include "package/un7z/LZMABridge.h"

namespace {

using package::test::Pattern;
using package::test::ReadFile;
using package::test::Snapshot;
using package::test::TreeSnapshot;
using package::test::WriteFile;

// A 7z entry written exactly as given, for archives the package writer refuses to make.
struct RawEntry {
    std::string path;
    unsigned type = AE_IFREG;
    std::string data;
    std::string link;  // symbolic link target
};

void WriteRaw7z(const std::string& out, const std::vector<RawEntry>& entries,
                const char* compression = "lzma1") {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    ASSERT_EQ(archive_write_set_format_7zip(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_option(a.get(), "7zip", "compression", compression),
              ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a.get(), out.c_str()), ARCHIVE_OK);
    for (const RawEntry& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), 0644);
        if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry.get(), e.link.c_str());
        }
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        ASSERT_EQ(archive_write_header(a.get(), entry.get()), ARCHIVE_OK) << e.path;
        if (!e.data.empty()) {
            ASSERT_EQ(archive_write_data(a.get(), e.data.data(), e.data.size()),
                      static_cast<la_ssize_t>(e.data.size()));
        }
    }
    ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
}

class Un7zTest : public package::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories(Path("dest"));
    }
};

TEST_F(Un7zTest, ExtractsLzmaAndLzma2ArchivesWithProgress) {
    for (const char* method : {"lzma1", "lzma2"}) {
        std::filesystem::remove_all(Path("dest"));
        std::filesystem::create_directories(Path("dest"));
        WriteFile(Path("src/a.upk"), Pattern(300000, 1));
        WriteFile(Path("src/b.txt"), "hello");
        package::Write7z(Path("p.pkg"),
                         {{"a.upk", Path("src/a.upk")}, {"dir/b.txt", Path("src/b.txt")}},
                         {method, 6});
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        const std::int32_t result = package::Extract7z(
            Path("p.pkg"), Path("dest"),
            [&](std::int32_t cur, std::int32_t total) { calls.emplace_back(cur, total); });
        ASSERT_EQ(result, UN7Z_OK) << method;
        EXPECT_EQ(ReadFile(Path("dest/a.upk")), Pattern(300000, 1)) << method;
        EXPECT_EQ(ReadFile(Path("dest/dir/b.txt")), "hello") << method;
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].second, 300005);
            if (i > 0) {
                EXPECT_GE(calls[i].first, calls[i - 1].first);
            }
        }
        EXPECT_EQ(calls.back().first, 300005) << method;
        // Nothing but the extracted files: no temporary file is left behind.
        EXPECT_EQ(Snapshot(Path("dest")).size(), 3u) << method;
    }
}

void RecordCall(std::int32_t cur, std::int32_t total);
std::vector<std::pair<std::int32_t, std::int32_t>> g_calls;
void RecordCall(std::int32_t cur, std::int32_t total) {
    g_calls.emplace_back(cur, total);
}

TEST_F(Un7zTest, TheCFunctionTakesAPlainCallbackOrNone) {
    WriteFile(Path("src/x.upk"), "12345");
    package::Write7z(Path("p.pkg"), {{"x.upk", Path("src/x.upk")}});
    g_calls.clear();
    ASSERT_EQ(extract7z(Path("p.pkg").c_str(), Path("dest").c_str(), &RecordCall), 0);
    EXPECT_EQ(g_calls.back(), std::make_pair(5, 5));
    ASSERT_EQ(extract7z(Path("p.pkg").c_str(), Path("dest/").c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(Path("dest/x.upk")), "12345");
    EXPECT_EQ(extract7z(nullptr, Path("dest").c_str(), nullptr), UN7Z_BAD_ARGUMENT);
    EXPECT_EQ(extract7z(Path("p.pkg").c_str(), "", nullptr), UN7Z_BAD_ARGUMENT);
}

TEST_F(Un7zTest, ExistingFilesAreReplaced) {
    WriteFile(Path("src/x.upk"), "new");
    package::Write7z(Path("p.pkg"), {{"x.upk", Path("src/x.upk")}});
    WriteFile(Path("dest/x.upk"), "an older and longer file");
    ASSERT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}), UN7Z_OK);
    EXPECT_EQ(ReadFile(Path("dest/x.upk")), "new");
}

struct BadArchiveCase {
    const char* what;
    std::string bytes;
};

TEST_F(Un7zTest, DamagedInputFailsAndLeavesNoFileUnderItsName) {
    WriteFile(Path("src/a.upk"), Pattern(200000, 4));
    package::Write7z(Path("good.pkg"), {{"a.upk", Path("src/a.upk")}});
    const std::string good = ReadFile(Path("good.pkg"));
    std::string flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    const std::vector<BadArchiveCase> cases = {
        {"empty file", ""},
        {"not an archive", "this is plain text, not 7z"},
        {"7z signature only", good.substr(0, 32)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"corrupted compressed data", flipped},
    };
    for (const BadArchiveCase& c : cases) {
        WriteFile(Path("bad.pkg"), c.bytes);
        std::string error;
        EXPECT_NE(package::Extract7z(Path("bad.pkg"), Path("dest"), {}, &error), UN7Z_OK) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(Snapshot(Path("dest")).empty()) << c.what;
    }
    EXPECT_EQ(package::Extract7z(Path("missing.pkg"), Path("dest"), {}), UN7Z_BAD_ARCHIVE);
    EXPECT_EQ(package::Extract7z(Path("good.pkg"), Path("no-such-dir"), {}), UN7Z_WRITE_FAILED);
    EXPECT_FALSE(std::filesystem::exists(Path("no-such-dir")));
}

struct UnsafeCase {
    const char* what;
    std::vector<RawEntry> entries;
};

TEST_F(Un7zTest, UnsafeEntriesAreRefusedBeforeAnythingIsWritten) {
    WriteFile(Path("secret.txt"), "secret");
    const RawEntry ok{"first.txt", AE_IFREG, "fine"};
    const std::vector<UnsafeCase> cases = {
        {"absolute path", {ok, {"/tmp/brannic-un7z-escape.txt", AE_IFREG, "x"}}},
        {"dot-dot", {ok, {"../escape.txt", AE_IFREG, "x"}}},
        {"inner dot-dot", {ok, {"d/../../escape.txt", AE_IFREG, "x"}}},
        {"symbolic link out", {ok, {"link", AE_IFLNK, "", Path("secret.txt")}}},
        {"relative symbolic link", {ok, {"d/link", AE_IFLNK, "", "../../secret.txt"}}},
        {"device", {ok, {"fifo", AE_IFIFO, ""}}},
    };
    for (const UnsafeCase& c : cases) {
        WriteRaw7z(Path("bad.pkg"), c.entries);
        std::string error;
        EXPECT_EQ(package::Extract7z(Path("bad.pkg"), Path("dest"), {}, &error), UN7Z_UNSAFE_ENTRY)
            << c.what << ": " << error;
        EXPECT_TRUE(Snapshot(Path("dest")).empty()) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists("/tmp/brannic-un7z-escape.txt"));
    EXPECT_EQ(ReadFile(Path("secret.txt")), "secret");
}

TEST_F(Un7zTest, LinksAlreadyInTheDestinationAreNotFollowed) {
    WriteFile(Path("outside/x.upk"), "precious");
    std::filesystem::create_directory_symlink(Path("outside"), Path("dest/sub"));
    WriteRaw7z(Path("p.pkg"), {{"sub/x.upk", AE_IFREG, "payload"}});
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}), UN7Z_WRITE_FAILED);
    EXPECT_EQ(ReadFile(Path("outside/x.upk")), "precious");

    // A link in place of the file itself is replaced, not written through.
    std::filesystem::create_symlink(Path("outside/x.upk"), Path("dest/top.upk"));
    WriteRaw7z(Path("q.pkg"), {{"top.upk", AE_IFREG, "payload"}});
    EXPECT_EQ(package::Extract7z(Path("q.pkg"), Path("dest"), {}), UN7Z_OK);
    EXPECT_FALSE(std::filesystem::is_symlink(Path("dest/top.upk")));
    EXPECT_EQ(ReadFile(Path("dest/top.upk")), "payload");
    EXPECT_EQ(ReadFile(Path("outside/x.upk")), "precious");
}

TEST_F(Un7zTest, AByteLimitRefusesLargerArchivesBeforeWriting) {
    WriteFile(Path("src/x.upk"), Pattern(1000, 6));
    WriteFile(Path("src/y.upk"), Pattern(24, 7));
    package::Write7z(Path("p.pkg"), {{"x.upk", Path("src/x.upk")}, {"y.upk", Path("src/y.upk")}});
    std::string error;
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error, 1023), UN7Z_BAD_ARCHIVE);
    EXPECT_NE(error.find("more than 1023"), std::string::npos) << error;
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error, 1024), UN7Z_OK);
}

TEST_F(Un7zTest, NonAsciiNamesSurviveInTheCLocale) {
    const std::string name = "\xE8\xB5\x84\xE6\xBA\x90/\xE5\x85\xA5\xE5\x8F\xA3.upk";
    WriteFile(Path("src/n.upk"), "named");
    package::Write7z(Path("p.pkg"), {{name, Path("src/n.upk")}});
    ASSERT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}), UN7Z_OK);
    EXPECT_EQ(ReadFile(Path("dest/" + name)), "named");
}

TEST_F(Un7zTest, DirectoriesAndEmptyFilesAreCreated) {
    WriteRaw7z(Path("p.pkg"), {{"d", AE_IFDIR, ""}, {"d/e/empty", AE_IFREG, ""}});
    ASSERT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}), UN7Z_OK);
    EXPECT_EQ(Snapshot(Path("dest")),
              (TreeSnapshot{{"d/", "<dir>"}, {"d/e/", "<dir>"}, {"d/e/empty", ""}}));
}

TEST_F(Un7zTest, BridgeForwardsToTheDelegateOnTheCallingThread) {
    WriteFile(Path("src/x.upk"), Pattern(5000, 2));
    package::Write7z(Path("p.pkg"), {{"x.upk", Path("src/x.upk")}});
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::int32_t> seen;
    int receiver = 0;
    LZMABridge::Callback callback =
        LZMABridge::Callback::Make(&receiver, nullptr, [&](std::int32_t cur, std::int32_t total) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(total, 5000);
            seen.push_back(cur);
        });
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg"), Path("dest"), callback), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 5000);
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg"), Path("dest"), {}), 0);
    EXPECT_NE(LZMABridge::lzmaExtract(Path("none.pkg"), Path("dest"), callback), 0);
}

}  // namespace
