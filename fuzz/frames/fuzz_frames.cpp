// Feeds the frame cutter a server's byte stream in reads of sizes the input chooses, with
// a frame length limit it chooses too. What is cut, written back as frames, followed by
// what is left, must be the stream read so far; after a malformed header nothing more is
// cut, the header is at the front of what is left, and it is malformed as reported.
//
// Input: byte 0 picks the limit, byte 1 seeds the read sizes, the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Coding.h"
#include "net/ByteQueue.h"
#include "net/FrameCutter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static const std::int32_t LIMITS[] = {0, 1, 7, 64, 1000, 4096, 1 << 24};
    const std::int32_t limit = LIMITS[data[0] % (sizeof(LIMITS) / sizeof(LIMITS[0]))];
    std::uint32_t seed = data[1] | 1u;
    const std::uint8_t* stream = data + 2;
    const std::size_t length = size - 2;

    net::ByteQueue queue;
    std::string rebuilt;
    std::size_t fed = 0;
    net::CutResult result;
    while (fed < length && result.Ok()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t read = std::min<std::size_t>(length - fed, 1 + (seed >> 16) % 300);
        std::uint8_t* room = queue.Reserve(read);
        std::copy(stream + fed, stream + fed + read, room);
        queue.Commit(read);
        fed += read;
        result = net::CutFrames(queue, limit, [&](std::span<const std::uint8_t> payload) {
            if (payload.size() > static_cast<std::size_t>(limit)) {
                std::abort();
            }
            char header[4];
            engine::EncodeFixedInt32(header, static_cast<std::int32_t>(payload.size()));
            rebuilt.append(header, 4);
            rebuilt.append(reinterpret_cast<const char*>(payload.data()), payload.size());
        });
    }
    const std::string left(reinterpret_cast<const char*>(queue.Data()), queue.Size());
    if (rebuilt + left != std::string(reinterpret_cast<const char*>(stream), fed)) {
        std::abort();
    }
    if (!result.Ok()) {
        if (left.size() < 4) {
            std::abort();
        }
        const std::int32_t n = engine::DecodeFixedInt32(left.data());
        if (n != result.length || (n >= 0 && n <= limit)) {
            std::abort();
        }
        // Cutting again changes nothing.
        std::size_t more = 0;
        net::CutFrames(queue, limit, [&](std::span<const std::uint8_t>) { ++more; });
        if (more != 0 || queue.Size() != left.size()) {
            std::abort();
        }
    } else if (left.size() >= 4) {
        const std::int32_t n = engine::DecodeFixedInt32(left.data());
        if (n < 0 || n > limit || left.size() >= 4 + static_cast<std::size_t>(n)) {
            std::abort();  // a complete frame or a bad header was left behind
        }
    }
    return 0;
}
