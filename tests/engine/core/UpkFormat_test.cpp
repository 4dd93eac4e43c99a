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

TEST(UpkFormatTest, ACountOfZeroOrBelowIsAnEmptyArchive) {
    for (std::int32_t count : {0, -1, -2147483647 - 1}) {
        std::string bytes(4, '\0');
        engine::EncodeFixedInt32(bytes.data(), count);
        const UpkToc toc = Decode(bytes + "whatever follows");
        EXPECT_TRUE(toc.entries.empty()) << count;
        EXPECT_EQ(toc.count, count);
    }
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
    // Out of order but inside the data area is fine.
    UpkToc swapped = toc;
    swapped.entries[0].startPos = toc.entries[1].startPos - 1;
    swapped.entries[1].startPos = toc.entries[0].startPos;
    EXPECT_NO_THROW(Decode(Archive(swapped, "xyz")));
}

}  // namespace
