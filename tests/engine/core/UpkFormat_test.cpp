// The one UPK codec: what LayOut and EncodeTo write, DecodeFrom reads back, and what one
// side refuses the other refuses too.
#include "engine/core/UpkFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"

namespace {

using engine::UpkEntry;
using engine::UpkToc;
using Files = std::vector<std::pair<std::string, std::int64_t>>;

UpkToc Decode(const std::string& bytes) {
    engine::MemoryByteSource source(bytes.data(), bytes.size());
    return UpkToc::DecodeFrom(source);
}

// The archive of `toc` with `data` after the headers.
std::string Archive(const UpkToc& toc, const std::string& data) {
    std::string bytes;
    toc.EncodeTo(&bytes);
    return bytes + data;
}

TEST(UpkFormatTest, LaysOutTheDocumentedExampleAndReadsItBack) {
    // The folder "pack" with a.txt (3 bytes) and sub/b.bin (empty).
    const UpkToc toc = UpkToc::LayOut({{"pack/a.txt", 3}, {"pack/sub/b.bin", 0}});
    ASSERT_EQ(toc.entries.size(), 2u);
    EXPECT_EQ(toc.headersEnd, 60);
    EXPECT_EQ(toc.entries[0].startPos, 60);
    EXPECT_EQ(toc.entries[1].startPos, 63);
    EXPECT_EQ(toc.entries[1].id, 1);
    EXPECT_EQ(toc.archiveSize, 63);
    const std::string bytes = Archive(toc, "abc");
    ASSERT_EQ(bytes.size(), 63u);
    EXPECT_EQ(engine::DecodeFixedInt32(bytes.data()), 2);
    EXPECT_EQ(engine::DecodeFixedInt32(bytes.data() + 4 + 12), 10);  // pathLength

    const UpkToc read = Decode(bytes);
    EXPECT_EQ(read.count, 2);
    EXPECT_EQ(read.totalSize, 3);
    EXPECT_EQ(read.headersEnd, 60);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.entries[i].id, toc.entries[i].id);
        EXPECT_EQ(read.entries[i].startPos, toc.entries[i].startPos);
        EXPECT_EQ(read.entries[i].size, toc.entries[i].size);
        EXPECT_EQ(read.entries[i].path, toc.entries[i].path);
    }
    // Non-ASCII paths count their UTF-8 bytes.
    EXPECT_EQ(UpkToc::LayOut({{"\xE8\xB5\x84.txt", 1}}).entries[0].pathLength, 7);
}

TEST(UpkFormatTest, ACountOfZeroOrBelowIsAnEmptyArchiveOnlyInAFileOfJustTheCount) {
    for (std::int32_t count : {0, -1, -2147483647 - 1}) {
        std::string bytes(4, '\0');
        engine::EncodeFixedInt32(bytes.data(), count);
        const UpkToc toc = Decode(bytes);
        EXPECT_TRUE(toc.entries.empty()) << count;
        EXPECT_EQ(toc.count, count);
        // A zero-filled or damaged file is not an empty archive.
        for (const std::string& more : {std::string(1, '\0'), std::string("whatever follows")}) {
            try {
                Decode(bytes + more);
                ADD_FAILURE() << count << " followed by " << more.size() << " bytes was accepted";
            } catch (const engine::FormatError& error) {
                EXPECT_NE(std::string(error.what()).find("only a file of exactly 4 bytes"),
                          std::string::npos)
                    << error.what();
            }
        }
    }
    EXPECT_THROW(Decode(std::string(4096, '\0')), engine::FormatError);
    EXPECT_TRUE(Decode(Archive(UpkToc::LayOut({}), "")).entries.empty());
}

TEST(UpkFormatTest, WhatTheLayoutRefusesTheDecoderRefusesToo) {
    const Files refused[] = {
        {{"a/../b", 1}},
        {{"/abs", 1}},
        {{"", 1}},
        {{"a\xC0\xAF", 1}},
        {{"same", 1}, {"same", 1}},
        {{"d", 1}, {"d/x", 1}},  // a file and a directory at once
        {{"d/x", 1}, {"d", 1}},
        {{"a\\b", 1}, {"a/b/c", 1}},  // the writers read both separators alike
        {{"a/b", 1}, {"a\\b", 1}},
        {{"a\x1B[2Jb", 1}},  // control characters: a terminal escape,
        {{"a\nb", 1}},       // a newline that would forge a log line,
        {{"a\x7F", 1}},
        {{"a\xE2\x80\xAEtxt.exe", 1}},  // a right-to-left override
    };
    for (const Files& files : refused) {
        SCOPED_TRACE(files.front().first + (files.size() > 1 ? ", " + files[1].first : ""));
        EXPECT_THROW(UpkToc::LayOut(files), engine::ArgumentError);
        // Lay out harmless paths of the same lengths, then put the refused ones in.
        Files harmless;
        for (std::size_t i = 0; i < files.size(); ++i) {
            harmless.emplace_back(std::string(files[i].first.size(), 'a' + static_cast<char>(i)),
                                  files[i].second);
        }
        if (files.front().first.empty()) {
            continue;  // no harmless path is empty
        }
        UpkToc toc = UpkToc::LayOut(harmless);
        for (std::size_t i = 0; i < files.size(); ++i) {
            toc.entries[i].path = files[i].first;
        }
        EXPECT_THROW(Decode(Archive(toc, std::string(files.size(), 'x'))), engine::FormatError);
    }
    EXPECT_THROW(UpkToc::LayOut({{"a", -1}}), engine::ArgumentError);
    EXPECT_THROW(UpkToc::LayOut({{"a", engine::UPK_MAX_SIZE}}), engine::ArgumentError);
}

TEST(UpkFormatTest, DataMustLieAfterTheHeadersAndInsideTheArchive) {
    UpkToc toc = UpkToc::LayOut({{"a", 2}, {"b", 1}});
    struct Case {
        const char* what;
        std::int32_t startPos;
        std::int32_t size;
    };
    const Case cases[] = {
        {"inside the headers", 3, 1},
        {"past the end", static_cast<std::int32_t>(toc.archiveSize), 1},
        {"negative size", toc.entries[1].startPos, -1},
        {"overflowing end", 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        UpkToc bad = toc;
        bad.entries[1].startPos = c.startPos;
        bad.entries[1].size = c.size;
        EXPECT_THROW(Decode(Archive(bad, "xyz")), engine::FormatError) << c.what;
    }
    // Out of order but inside the data area is fine, and so are two empty entries and an
    // empty entry inside another entry's bytes (they share no byte).
    UpkToc swapped = toc;
    swapped.entries[0].startPos = toc.entries[1].startPos - 1;
    swapped.entries[1].startPos = toc.entries[0].startPos;
    EXPECT_NO_THROW(Decode(Archive(swapped, "xyz")));
    UpkToc empties = UpkToc::LayOut({{"a", 2}, {"b", 0}, {"c", 0}, {"d", 1}});
    empties.entries[1].startPos = empties.entries[0].startPos + 1;
    empties.entries[2].startPos = empties.entries[0].startPos + 1;
    EXPECT_NO_THROW(Decode(Archive(empties, "xyz")));
}

TEST(UpkFormatTest, EntriesMayNotShareBytes) {
    // 2048 entries pointing at the same 1 MiB would write 2 GiB from a small package.
    const UpkToc toc = UpkToc::LayOut({{"a", 4}, {"b", 4}, {"c", 4}});
    struct Case {
        const char* what;
        std::int32_t bStart;
        std::int32_t cStart;
    };
    const std::int32_t data = toc.entries[0].startPos;
    const Case cases[] = {
        {"the same range twice", data, data + 8},
        {"the last byte of one is the first of the next", data + 3, data + 8},
        {"one inside another", data + 4, data + 5},
        {"out of order and overlapping", data + 8, data + 6},
    };
    for (const Case& c : cases) {
        UpkToc bad = toc;
        bad.entries[1].startPos = c.bStart;
        bad.entries[2].startPos = c.cStart;
        try {
            Decode(Archive(bad, std::string(12, 'x')));
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find("overlaps"), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
    // All the entries' bytes are more than the data area holds.
    UpkToc all = UpkToc::LayOut({{"a", 8}, {"b", 8}});
    all.entries[1].startPos = all.entries[0].startPos;
    EXPECT_THROW(Decode(Archive(all, std::string(8, 'x'))), engine::FormatError);
}

TEST(UpkFormatTest, TheCapsBindTheReaderAndTheWriterAlike) {
    const UpkToc toc = UpkToc::LayOut({{"a", 3}, {"b", 2}, {"c", 1}});
    const std::string bytes = Archive(toc, "aaabbc");
    struct Case {
        const char* what;
        engine::UpkLimits limits;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {"defaults", {}, true, ""},
        {"exactly the entries", {3, 6}, true, ""},
        {"one entry too many", {2, 6}, false, "more than the 2 entries allowed"},
        {"one byte too many", {3, 5}, false, "more than the 5 allowed"},
    };
    for (const Case& c : cases) {
        engine::MemoryByteSource source(bytes.data(), bytes.size());
        if (c.accepted) {
            EXPECT_EQ(UpkToc::DecodeFrom(source, c.limits).entries.size(), 3u) << c.what;
            EXPECT_NO_THROW(UpkToc::LayOut({{"a", 3}, {"b", 2}, {"c", 1}}, c.limits)) << c.what;
            continue;
        }
        try {
            UpkToc::DecodeFrom(source, c.limits);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_THROW(UpkToc::LayOut({{"a", 3}, {"b", 2}, {"c", 1}}, c.limits),
                     engine::ArgumentError)
            << c.what;
    }
    EXPECT_GT(engine::UPK_DEFAULT_MAX_ENTRIES, 0);
}

TEST(UpkFormatTest, RefusedNamesArePrintedEscaped) {
    UpkToc toc = UpkToc::LayOut({{"ok", 1}, {std::string(12, 'x'), 1}});
    toc.entries[1].path = "evil\x1B]0;\n\xE2\x80\xAE";
    try {
        Decode(Archive(toc, "xy"));
        FAIL() << "accepted";
    } catch (const engine::FormatError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("'evil\\x1B]0;\\x0A\\u{202E}'"), std::string::npos) << text;
        EXPECT_NE(text.find("control character U+001B"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1B'), std::string::npos);
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

TEST(UpkFormatTest, ClashesAreFoundDeepInATree) {
    // Entries below two directories 500 levels deep, alternating.
    std::string deepA;
    std::string deepB;
    for (int level = 0; level < 500; ++level) {
        deepA += "a/";
        deepB += "b/";
    }
    Files files;
    for (int i = 0; i < 1000; ++i) {
        files.emplace_back((i % 2 == 0 ? deepA : deepB) + std::to_string(i), 0);
    }
    const UpkToc toc = UpkToc::LayOut(files);
    EXPECT_EQ(Decode(Archive(toc, "")).entries.size(), 1000u);
    files.emplace_back(deepA.substr(0, deepA.size() - 1), 0);  // "a/a/.../a" as a file too
    EXPECT_THROW(UpkToc::LayOut(files), engine::ArgumentError);
}

}  // namespace
