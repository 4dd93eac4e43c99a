#include "package/un7z/Un7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "PackageTestSupport.h"
#include "engine/core/Coding.h"
#include "engine/core/Log.h"
#include "package/PackageLimits.h"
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

// CRC-32 (IEEE), as the 7z headers use it.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Recomputes the CRCs of the start header and of a plain (not compressed) header after a
// test changed bytes of the header.
void FixHeaderCrcs(std::string& archive) {
    const std::uint64_t offset = engine::DecodeFixed64(archive.data() + 12);
    const std::uint64_t size = engine::DecodeFixed64(archive.data() + 20);
    engine::EncodeFixed32(archive.data() + 28,
                          Crc32(archive.substr(static_cast<std::size_t>(32 + offset),
                                               static_cast<std::size_t>(size))));
    engine::EncodeFixed32(archive.data() + 8, Crc32(archive.substr(12, 20)));
}

// The UTF-16LE form of an ASCII name, as a 7z header stores it.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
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

TEST_F(Un7zTest, ASweepOfSingleByteChangesNeverExtractsAlteredContents) {
    // Damaged compressed bytes come through libarchive as a CRC warning; every changed
    // byte must fail the extraction or leave the contents as they were.
    std::string shop;
    for (int i = 0; i < 40; ++i) {
        shop += "item" + std::to_string(i) + " = { price = " + std::to_string(i * 7) + " }\n";
    }
    WriteFile(Path("src/brannic0.upk"), shop);
    package::Write7z(Path("good.pkg"), {{"brannic0.upk", Path("src/brannic0.upk")}});
    const std::string good = ReadFile(Path("good.pkg"));
    const std::uint64_t packed = engine::DecodeFixed64(good.data() + 12);
    ASSERT_GT(packed, 0u);
    int refused = 0;
    for (std::size_t at = 32; at < 32 + packed; ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        WriteFile(Path("bad.pkg"), bad);
        std::filesystem::remove_all(Path("dest"));
        std::filesystem::create_directories(Path("dest"));
        std::string error;
        const std::int32_t result = package::Extract7z(Path("bad.pkg"), Path("dest"), {}, &error);
        if (result != UN7Z_OK) {
            ++refused;
            EXPECT_TRUE(Snapshot(Path("dest")).empty()) << "byte " << at;
            continue;
        }
        EXPECT_EQ(ReadFile(Path("dest/brannic0.upk")), shop) << "byte " << at << " changed it";
    }
    EXPECT_GT(refused, 0);
}

TEST_F(Un7zTest, ACrcMismatchIsADamagedArchive) {
    WriteFile(Path("src/brannic0.upk"), "price = 10");
    package::Write7z(Path("p.pkg"), {{"brannic0.upk", Path("src/brannic0.upk")}}, {"store", 0});
    std::string bytes = ReadFile(Path("p.pkg"));
    const std::size_t at = bytes.find("price = 10");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] = '9';
    WriteFile(Path("p.pkg"), bytes);
    std::string error;
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error), UN7Z_BAD_ARCHIVE);
    EXPECT_NE(error.find("CRC"), std::string::npos) << error;
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

TEST_F(Un7zTest, HeadersAnnouncingMoreThanTheFileHoldsAreRefusedBeforeTheLibraryReadsThem) {
    // The fuzz find: 271 bytes whose start header gives a header of 260 TB, in which a
    // property announces 21 GB; libarchive sized a read buffer from it.
    const std::string find = ReadFile(BRANNIC_FUZZ_CORPUS "/un7z/un7z-oom-271b.7z");
    ASSERT_EQ(find.size(), 271u);
    WriteFile(Path("find.7z"), find);
    std::string error;
    EXPECT_EQ(package::Extract7z(Path("find.7z"), Path("dest"), {}, &error), UN7Z_BAD_ARCHIVE);
    EXPECT_NE(error.find("lies outside the file"), std::string::npos) << error;

    // A compressed header ("encoded header": packed bytes and how to decode them) that
    // announces more decoded bytes than a header may take: 2^40.
    const std::string packed(16, '\x5A');
    const std::string encoded = std::string(
                                    "\x17"                      // encoded header
                                    "\x06\x00\x01\x09\x10\x00"  // one packed stream of 16
                                    "\x07\x0B\x01\x00"          // one folder
                                    "\x01\x23\x03\x01\x01\x05\x5D\x00\x00\x01\x00"  // LZMA
                                    "\x0C",
                                    23) +
                                std::string("\xFE\x00\x00\x00\x00\x00\x01\x00", 8) +  // 2^40
                                std::string("\x00\x00", 2);
    std::string huge =
        std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0') + packed + encoded;
    engine::EncodeFixed64(huge.data() + 12, packed.size());
    engine::EncodeFixed64(huge.data() + 20, encoded.size());
    FixHeaderCrcs(huge);
    WriteFile(Path("huge.pkg"), huge);
    EXPECT_EQ(package::Extract7z(Path("huge.pkg"), Path("dest"), {}, &error), UN7Z_BAD_ARCHIVE);
    EXPECT_NE(error.find("decodes to 1099511627776 bytes"), std::string::npos) << error;
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

TEST_F(Un7zTest, ANameThatIsNotUtf16IsRefusedAsSuch) {
    // A lone surrogate (U+D800) in place of a letter of the stored UTF-16 name.
    WriteFile(Path("src/AB.upk"), "payload");
    package::Write7z(Path("p.pkg"), {{"AB.upk", Path("src/AB.upk")}}, {"store", 0});
    std::string bytes = ReadFile(Path("p.pkg"));
    const std::size_t name = bytes.find(Utf16("AB.upk"));
    if (name == std::string::npos) {
        GTEST_SKIP() << "the writer compressed the header";
    }
    bytes[name] = '\x00';
    bytes[name + 1] = '\xD8';
    FixHeaderCrcs(bytes);
    WriteFile(Path("p.pkg"), bytes);
    std::string error;
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error), UN7Z_UNSAFE_ENTRY);
    EXPECT_NE(error.find("not valid UTF-16"), std::string::npos) << error;
    EXPECT_EQ(error.find("empty path"), std::string::npos) << error;
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

TEST_F(Un7zTest, EntriesThatClashAreRefusedBeforeAnythingIsWritten) {
    const std::vector<UnsafeCase> cases = {
        {"a file and a directory of one name", {{"a", AE_IFDIR, ""}, {"a", AE_IFREG, "x"}}},
        {"a file that another entry needs as its directory",
         {{"first.txt", AE_IFREG, "1"}, {"a", AE_IFREG, "x"}, {"a/b", AE_IFREG, "y"}}},
        {"the other separator", {{"a\\b", AE_IFREG, "x"}, {"a/b/c", AE_IFREG, "y"}}},
        {"the same file twice", {{"f", AE_IFREG, "1"}, {"f", AE_IFREG, "2"}}},
    };
    for (const UnsafeCase& c : cases) {
        WriteRaw7z(Path("bad.pkg"), c.entries);
        std::string error;
        EXPECT_EQ(package::Extract7z(Path("bad.pkg"), Path("dest"), {}, &error), UN7Z_UNSAFE_ENTRY)
            << c.what << ": " << error;
        EXPECT_TRUE(Snapshot(Path("dest")).empty()) << c.what;
    }
}

TEST_F(Un7zTest, ControlCharactersInNamesAreRefusedAndPrintedEscaped) {
    WriteRaw7z(Path("bad.pkg"), {{"a\x1B]0;owned\x07.upk", AE_IFREG, "x"}});
    engine::ScopedLogCapture log;
    EXPECT_EQ(extract7z(Path("bad.pkg").c_str(), Path("dest").c_str(), nullptr), UN7Z_UNSAFE_ENTRY);
    ASSERT_FALSE(log.Sink().Lines().empty());
    const std::string line = log.Sink().Lines().back().text;
    EXPECT_NE(line.find("a\\x1B]0;owned\\x07.upk"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1B'), std::string::npos);
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

TEST_F(Un7zTest, APackageGivesOnlyItsUpkArchive) {
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::int32_t result;
        const char* written;  // the source of brannic0.upk, or null
    };
    const std::vector<Case> cases = {
        {"named after the package",
         {{"GameConfig.ini", AE_IFREG, "evil"},
          {"brannic0.upk", AE_IFREG, "the upk"},
          {"other.upk", AE_IFREG, "another"},
          {"prefs.db", AE_IFREG, "junk"}},
         UN7Z_OK,
         "the upk"},
        {"the only root .upk file",
         {{"d/x.upk", AE_IFREG, "deep"}, {"real.upk", AE_IFREG, "real"}},
         UN7Z_OK,
         "real"},
        {"a directory of the UPK's name",
         {{"brannic0.upk", AE_IFDIR, ""}, {"brannic0.upk/x", AE_IFREG, "x"}},
         UN7Z_BAD_ARCHIVE,
         nullptr},
        {"two candidates",
         {{"a.upk", AE_IFREG, "a"}, {"b.upk", AE_IFREG, "b"}},
         UN7Z_BAD_ARCHIVE,
         nullptr},
        {"no UPK archive", {{"GameConfig.ini", AE_IFREG, "evil"}}, UN7Z_BAD_ARCHIVE, nullptr},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Path("dest"));
        std::filesystem::create_directories(Path("dest"));
        WriteRaw7z(Path("p.pkg"), c.entries);
        package::Un7zOptions options;
        options.upkName = "brannic0.upk";
        engine::ScopedLogCapture log;
        std::string error;
        EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error, options), c.result)
            << c.what << ": " << error;
        if (c.written != nullptr) {
            EXPECT_EQ(Snapshot(Path("dest")), (TreeSnapshot{{"brannic0.upk", c.written}}))
                << c.what;
            EXPECT_TRUE(log.Sink().Contains("ignoring entry")) << c.what;
        } else {
            EXPECT_TRUE(Snapshot(Path("dest")).empty()) << c.what;
        }
    }
}

TEST_F(Un7zTest, TheCapsCountEntriesAndBytes) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back({"f" + std::to_string(i), AE_IFREG, "0123456789"});
    }
    WriteRaw7z(Path("p.pkg"), entries);
    struct Case {
        std::int64_t maxEntries;
        std::int64_t maxBytes;
        std::int32_t result;
    };
    const Case cases[] = {{5, 50, UN7Z_OK}, {4, 50, UN7Z_BAD_ARCHIVE}, {5, 49, UN7Z_BAD_ARCHIVE}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(Path("dest"));
        std::filesystem::create_directories(Path("dest"));
        package::Un7zOptions options;
        options.maxEntries = c.maxEntries;
        options.maxBytes = c.maxBytes;
        std::string error;
        EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error, options), c.result)
            << c.maxEntries << " " << c.maxBytes << ": " << error;
        EXPECT_EQ(Snapshot(Path("dest")).size(), c.result == UN7Z_OK ? 5u : 0u);
    }
    // The C function and the bridge use the process-wide setting.
    package::ScopedPackageLimits limits({4, 1000});
    EXPECT_EQ(extract7z(Path("p.pkg").c_str(), Path("dest").c_str(), nullptr), UN7Z_BAD_ARCHIVE);
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg"), Path("dest"), {}), UN7Z_BAD_ARCHIVE);
}

TEST_F(Un7zTest, TheStopFlagEndsTheExtractionBetweenBlocks) {
    WriteFile(Path("src/big.upk"), std::string(4 << 20, 'z'));
    package::Write7z(Path("p.pkg"), {{"big.upk", Path("src/big.upk")}});
    int asked = 0;
    package::Un7zOptions options;
    options.stopRequested = [&asked] { return ++asked > 8; };
    std::string error;
    EXPECT_EQ(package::Extract7z(Path("p.pkg"), Path("dest"), {}, &error, options), UN7Z_STOPPED);
    EXPECT_GT(asked, 8);
    EXPECT_TRUE(Snapshot(Path("dest")).empty());  // no file under its name, no temporary one
}

TEST_F(Un7zTest, TheBridgeRefusesPathsTheCCallWouldCutShort) {
    WriteFile(Path("src/x.upk"), "x");
    package::Write7z(Path("p.pkg"), {{"x.upk", Path("src/x.upk")}});
    engine::ScopedLogCapture log;
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg") + std::string("\0junk", 5), Path("dest"), {}),
              UN7Z_BAD_ARGUMENT);
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg"), Path("dest") + std::string("\0/x", 3), {}),
              UN7Z_BAD_ARGUMENT);
    EXPECT_EQ(LZMABridge::lzmaExtract(Path("p.pkg"), "", {}), UN7Z_BAD_ARGUMENT);
    EXPECT_TRUE(log.Sink().Contains("holds a NUL byte"));
    EXPECT_TRUE(Snapshot(Path("dest")).empty());
}

}  // namespace
