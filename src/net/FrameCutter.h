// net::CutFrames: the frame cutter of the socket sessions' wire format.
//
// A server sends a sequence of frames, each a payload length N (4 bytes, 32-bit signed,
// little-endian, counting the payload only) followed by N payload bytes, with nothing in
// between; a frame may arrive split over any number of reads and one read may hold several
// frames. CutFrames takes every complete frame off the front of the bytes received so far
// and hands its payload to the caller, in order; an incomplete frame stays for the next
// read. A header with a negative N, or with an N above the caller's limit, is malformed:
// cutting stops there (the frames before it are handed over) and the result says why, so
// that no corrupt header makes the client wait for, or hold, more than the limit.
//
// Pure: runs on whichever thread owns the queue (the network thread).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/Coding.h"
#include "net/ByteQueue.h"

namespace net {

// The bytes of a frame's length field.
constexpr std::size_t FRAME_HEADER_BYTES = 4;

struct CutResult {
    enum class Status { Ok, NegativeLength, TooLong };
    Status status = Status::Ok;
    // The offending length when status is not Ok.
    std::int32_t length = 0;
    // The frames handed over by this call.
    std::size_t frames = 0;

    bool Ok() const { return status == Status::Ok; }
    // What was wrong, for the log ("a frame's length field is negative (-1)").
    std::string Describe(std::int32_t maxFrameBytes) const;
};

// Cuts complete frames off the front of `received`, calling onFrame(payload) for each in
// arrival order (the span is valid during the call only). `maxFrameBytes` >= 0 is the
// largest payload accepted.
template <typename OnFrame>
CutResult CutFrames(ByteQueue& received, std::int32_t maxFrameBytes, OnFrame&& onFrame) {
    CutResult result;
    const std::uint8_t* data = received.Data();
    const std::size_t size = received.Size();
    std::size_t at = 0;
    while (size - at >= FRAME_HEADER_BYTES) {
        const std::int32_t length = engine::DecodeFixedInt32(data + at);
        if (length < 0 || length > maxFrameBytes) {
            result.status =
                length < 0 ? CutResult::Status::NegativeLength : CutResult::Status::TooLong;
            result.length = length;
            break;
        }
        const std::size_t frameBytes = FRAME_HEADER_BYTES + static_cast<std::size_t>(length);
        if (size - at < frameBytes) {
            break;
        }
        onFrame(std::span<const std::uint8_t>(data + at + FRAME_HEADER_BYTES,
                                              static_cast<std::size_t>(length)));
        at += frameBytes;
        ++result.frames;
    }
    received.Consume(at);
    return result;
}

}  // namespace net
