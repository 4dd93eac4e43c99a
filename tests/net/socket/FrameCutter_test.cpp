// The frame cutter and its offset buffer: frames split and merged, zero-length frames,
// leftovers, malformed headers, and a cost that stays linear in the bytes received.
#include "net/FrameCutter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ByteQueue.h"

namespace {

std::string Frame(const std::string& payload) {
    std::string out(4, '\0');
    engine::EncodeFixedInt32(out.data(), static_cast<std::int32_t>(payload.size()));
    return out + payload;
}

std::string Header(std::int32_t length) {
    std::string out(4, '\0');
    engine::EncodeFixedInt32(out.data(), length);
    return out;
}

struct Fed {
    std::vector<std::string> frames;
    net::CutResult last;
    std::string left;
};

// Feeds `stream` in `chunks` (sizes, cycled) and cuts after every chunk.
Fed Feed(const std::string& stream, std::vector<std::size_t> chunks, std::int32_t limit = 1 << 20) {
    Fed fed;
    net::ByteQueue queue;
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < stream.size()) {
        const std::size_t n = std::min(chunks[next++ % chunks.size()], stream.size() - at);
        queue.Append(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n);
        at += n;
        fed.last = net::CutFrames(queue, limit, [&](std::span<const std::uint8_t> p) {
            fed.frames.emplace_back(p.begin(), p.end());
        });
        if (!fed.last.Ok()) {
            break;
        }
    }
    fed.left.assign(reinterpret_cast<const char*>(queue.Data()), queue.Size());
    return fed;
}

struct Case {
    const char* name;
    std::string stream;
    std::vector<std::size_t> chunks;
    std::vector<std::string> frames;
    std::string left;
    net::CutResult::Status status = net::CutResult::Status::Ok;
    std::int32_t limit = 80 * 1024;
};

TEST(FrameCutter, CutsWhatEachCaseSays) {
    const std::string big(70000, 'b');
    const Case cases[] = {
        {"one frame in one read", Frame("hello"), {100}, {"hello"}, ""},
        {"one frame byte by byte", Frame("hello"), {1}, {"hello"}, ""},
        {"a frame over reads of 3", Frame("split frame"), {3}, {"split frame"}, ""},
        {"three frames and a partial one in one read",
         Frame("a") + Frame("bb") + Frame("ccc") + Frame("dddd").substr(0, 6),
         {1000},
         {"a", "bb", "ccc"},
         Frame("dddd").substr(0, 6)},
        {"a zero-length frame as soon as its header is in",
         Frame("") + Frame("x"),
         {4, 100},
         {"", "x"},
         ""},
        {"1 to 3 bytes wait",
         std::string("\x05\x00\x00", 3),
         {1},
         {},
         std::string("\x05\x00\x00", 3)},
        {"a header longer than the bytes present waits",
         Header(10) + "abc",
         {100},
         {},
         Header(10) + "abc"},
        {"a frame larger than one read", Frame(big) + Frame("z"), {4096}, {big, "z"}, ""},
        {"a negative length after a good frame",
         Frame("ok") + Header(-1) + "junk",
         {100},
         {"ok"},
         Header(-1) + "junk",
         net::CutResult::Status::NegativeLength},
        {"the most negative length",
         Header(INT32_MIN),
         {4},
         {},
         Header(INT32_MIN),
         net::CutResult::Status::NegativeLength},
        {"a length above the limit fails at its header",
         Frame("ok") + Header(1025),
         {100},
         {"ok"},
         Header(1025),
         net::CutResult::Status::TooLong,
         1024},
        {"a length at the limit is a frame",
         Frame(std::string(1024, 'L')),
         {300},
         {std::string(1024, 'L')},
         "",
         net::CutResult::Status::Ok,
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fed fed = Feed(c.stream, c.chunks, c.limit);
        EXPECT_EQ(fed.frames, c.frames);
        EXPECT_EQ(fed.left, c.left);
        EXPECT_EQ(fed.last.status, c.status);
    }
}

TEST(FrameCutter, DescribesMalformedHeaders) {
    net::CutResult negative{net::CutResult::Status::NegativeLength, -7, 0};
    EXPECT_EQ(negative.Describe(100), "FormatError: a frame's length field is negative (-7)");
    net::CutResult tooLong{net::CutResult::Status::TooLong, 2147483647, 0};
    EXPECT_EQ(
        tooLong.Describe(16777216),
        "FormatError: a frame of 2147483647 bytes is longer than the limit of 16777216 bytes");
}

// 16 384 frames of 64 bytes in one read: cutting them one by one off the front of a list
// would move about 550 MB; an offset moves nothing but the leftovers.
TEST(FrameCutter, CuttingManyFramesMovesEachByteAtMostOnce) {
    std::string stream;
    for (int i = 0; i < 16384; ++i) {
        stream += Frame(std::string(64, static_cast<char>('a' + i % 26)));
    }
    net::ByteQueue queue;
    queue.Append(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
    const std::uint64_t movedBefore = queue.BytesMoved();
    std::size_t frames = 0;
    net::CutFrames(queue, 1 << 20, [&](std::span<const std::uint8_t>) { ++frames; });
    EXPECT_EQ(frames, 16384u);
    EXPECT_EQ(queue.BytesMoved(), movedBefore);
    EXPECT_TRUE(queue.Empty());

    // The same stream in reads of 4096 bytes (frames straddle reads).
    net::ByteQueue streamed;
    frames = 0;
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, stream.size() - at);
        std::uint8_t* room = streamed.Reserve(4096);
        std::memcpy(room, stream.data() + at, n);
        streamed.Commit(n);
        net::CutFrames(streamed, 1 << 20, [&](std::span<const std::uint8_t>) { ++frames; });
    }
    EXPECT_EQ(frames, 16384u);
    EXPECT_LE(streamed.BytesMoved(), stream.size());
    EXPECT_LE(streamed.Capacity(), 3 * 4096u);
}

TEST(ByteQueue, KeepsOrderThroughGrowthAndReclaim) {
    net::ByteQueue queue;
    std::string expected;
    std::string out;
    unsigned char next = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string piece(static_cast<std::size_t>(round % 300 + 1), '\0');
        for (char& c : piece) {
            c = static_cast<char>(next++);
        }
        queue.Append(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        expected += piece;
        const std::size_t take = std::min<std::size_t>(queue.Size(), round % 7 * 40);
        out.append(reinterpret_cast<const char*>(queue.Data()), take);
        queue.Consume(take);
    }
    out.append(reinterpret_cast<const char*>(queue.Data()), queue.Size());
    EXPECT_EQ(out, expected);
    EXPECT_LE(queue.BytesMoved(), 2 * expected.size());
}

TEST(ByteQueue, GivesLargeStorageBackWhenEmptied) {
    net::ByteQueue queue;
    std::vector<std::uint8_t> big(net::ByteQueue::SHRINK_ABOVE * 2, 7);
    queue.Append(big.data(), big.size());
    EXPECT_GE(queue.Capacity(), big.size());
    queue.Consume(big.size() - 1);
    EXPECT_GE(queue.Capacity(), big.size());
    queue.Consume(1);
    EXPECT_EQ(queue.Capacity(), 0u);
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
