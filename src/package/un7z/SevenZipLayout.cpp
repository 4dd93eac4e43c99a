#include "package/un7z/SevenZipLayout.h"

#include <cstring>
#include <vector>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"

namespace package {

namespace {

constexpr unsigned char SIGNATURE[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::int64_t START_HEADER_BYTES = 32;

// Property ids of the 7z headers.
enum : unsigned char {
    K_END = 0x00,
    K_HEADER = 0x01,
    K_PACK_INFO = 0x06,
    K_UNPACK_INFO = 0x07,
    K_SIZE = 0x09,
    K_CRC = 0x0A,
    K_FOLDER = 0x0B,
    K_CODERS_UNPACK_SIZE = 0x0C,
    K_ENCODED_HEADER = 0x17,
};

// Coders and streams of one folder that an honest archive stays far below.
constexpr std::uint64_t MAX_CODERS = 64;
constexpr std::uint64_t MAX_STREAMS_PER_CODER = 64;

struct Damaged {
    std::string why;
};

// Reads the bytes of an encoded header's stream description.
class Cursor {
public:
    explicit Cursor(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    unsigned char Byte() {
        if (m_at >= m_bytes.size()) {
            throw Damaged{"the encoded header ends early"};
        }
        return m_bytes[m_at++];
    }
    void Skip(std::uint64_t count) {
        if (count > m_bytes.size() - m_at) {
            throw Damaged{"the encoded header ends early"};
        }
        m_at += static_cast<std::size_t>(count);
    }
    // A 7z NUMBER: the leading one bits of the first byte say how many bytes follow.
    std::uint64_t Number() {
        const unsigned char first = Byte();
        std::uint64_t value = 0;
        unsigned char mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
            mask = static_cast<unsigned char>(mask >> 1);
        }
        return value;
    }
    // A count of items that each take at least one byte of what is left.
    std::uint64_t Count(const char* what) {
        const std::uint64_t count = Number();
        if (count > m_bytes.size() - m_at) {
            throw Damaged{std::string("the encoded header announces too many ") + what};
        }
        return count;
    }
    void SkipDigests(std::uint64_t count) {
        std::uint64_t defined = count;
        if (Byte() == 0) {
            defined = 0;
            for (std::uint64_t i = 0; i < count; i += 8) {
                const unsigned char bits = Byte();
                for (std::uint64_t k = i; k < count && k < i + 8; ++k) {
                    defined += (bits >> (7 - (k - i))) & 1u;
                }
            }
        }
        Skip(defined * 4);
    }

private:
    const std::vector<unsigned char>& m_bytes;
    std::size_t m_at = 0;
};

// Skips one folder of an UnpackInfo; answers its number of output streams.
std::uint64_t SkipFolder(Cursor& in) {
    const std::uint64_t coders = in.Number();
    if (coders == 0 || coders > MAX_CODERS) {
        throw Damaged{"a folder of the encoded header has " + std::to_string(coders) + " coders"};
    }
    std::uint64_t inStreams = 0;
    std::uint64_t outStreams = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        const unsigned char flags = in.Byte();
        if ((flags & 0x80) != 0) {
            throw Damaged{"a coder of the encoded header has alternative methods"};
        }
        in.Skip(flags & 0x0Fu);
        std::uint64_t coderIn = 1;
        std::uint64_t coderOut = 1;
        if ((flags & 0x10) != 0) {
            coderIn = in.Number();
            coderOut = in.Number();
            if (coderIn > MAX_STREAMS_PER_CODER || coderOut > MAX_STREAMS_PER_CODER) {
                throw Damaged{"a coder of the encoded header has too many streams"};
            }
        }
        if ((flags & 0x20) != 0) {
            in.Skip(in.Number());
        }
        inStreams += coderIn;
        outStreams += coderOut;
    }
    if (outStreams == 0 || inStreams < outStreams) {
        throw Damaged{"a folder of the encoded header binds its streams wrongly"};
    }
    const std::uint64_t bindPairs = outStreams - 1;
    for (std::uint64_t i = 0; i < bindPairs; ++i) {
        in.Number();
        in.Number();
    }
    const std::uint64_t packed = inStreams - bindPairs;
    if (packed > 1) {
        for (std::uint64_t i = 0; i < packed; ++i) {
            in.Number();
        }
    }
    return outStreams;
}

// Walks the stream description of an encoded header up to the sizes of its decoded
// streams, each of which must stay within `maxBytes`.
void CheckEncodedHeader(const std::vector<unsigned char>& header, std::int64_t maxBytes) {
    Cursor in(header);
    in.Byte();  // K_ENCODED_HEADER
    for (;;) {
        const unsigned char id = in.Byte();
        if (id == K_PACK_INFO) {
            in.Number();  // position of the packed streams
            const std::uint64_t streams = in.Count("packed streams");
            for (unsigned char part = in.Byte(); part != K_END; part = in.Byte()) {
                if (part == K_SIZE) {
                    for (std::uint64_t i = 0; i < streams; ++i) {
                        in.Number();
                    }
                } else if (part == K_CRC) {
                    in.SkipDigests(streams);
                } else {
                    throw Damaged{"unknown property " + std::to_string(part) +
                                  " in the packed streams of the encoded header"};
                }
            }
        } else if (id == K_UNPACK_INFO) {
            if (in.Byte() != K_FOLDER) {
                throw Damaged{"the encoded header describes no folder"};
            }
            const std::uint64_t folders = in.Count("folders");
            if (in.Byte() != 0) {
                throw Damaged{"the encoded header keeps its folders elsewhere"};
            }
            std::uint64_t outStreams = 0;
            for (std::uint64_t i = 0; i < folders; ++i) {
                outStreams += SkipFolder(in);
            }
            if (in.Byte() != K_CODERS_UNPACK_SIZE) {
                throw Damaged{"the encoded header gives no decoded sizes"};
            }
            for (std::uint64_t i = 0; i < outStreams; ++i) {
                const std::uint64_t size = in.Number();
                if (size > static_cast<std::uint64_t>(maxBytes)) {
                    throw Damaged{"the encoded header decodes to " + std::to_string(size) +
                                  " bytes, more than the " + std::to_string(maxBytes) +
                                  " a header may take"};
                }
            }
            return;  // every decoded size is checked
        } else {
            throw Damaged{"unexpected property " + std::to_string(id) + " in the encoded header"};
        }
    }
}

}  // namespace

std::string CheckSevenZipLayout(int fd, std::int64_t size, const std::string& name,
                                std::int64_t maxHeaderBytes) {
    unsigned char start[START_HEADER_BYTES];
    if (size < START_HEADER_BYTES ||
        engine::ReadFullyAt(fd, start, sizeof(start), 0, name) != sizeof(start) ||
        std::memcmp(start, SIGNATURE, sizeof(SIGNATURE)) != 0) {
        return "not a 7z archive (no 7z signature and start header)";
    }
    const std::uint64_t offset = engine::DecodeFixed64(start + 12);
    const std::uint64_t length = engine::DecodeFixed64(start + 20);
    const auto room = static_cast<std::uint64_t>(size - START_HEADER_BYTES);
    if (offset > room || length > room - offset) {
        return "damaged 7z archive: its header (" + std::to_string(length) + " bytes at " +
               std::to_string(offset) + ") lies outside the file of " + std::to_string(size) +
               " bytes";
    }
    if (length > static_cast<std::uint64_t>(maxHeaderBytes)) {
        return "its header takes " + std::to_string(length) + " bytes, more than the " +
               std::to_string(maxHeaderBytes) + " allowed";
    }
    if (length == 0) {
        return {};  // no entries
    }
    const auto at = static_cast<std::int64_t>(START_HEADER_BYTES + offset);
    unsigned char kind = 0;
    if (engine::ReadFullyAt(fd, &kind, 1, at, name) != 1) {
        return "damaged 7z archive: its header cannot be read";
    }
    if (kind == K_HEADER) {
        return {};
    }
    if (kind != K_ENCODED_HEADER) {
        return "damaged 7z archive: its header starts with " + std::to_string(kind);
    }
    std::vector<unsigned char> header(static_cast<std::size_t>(length));
    if (engine::ReadFullyAt(fd, header.data(), header.size(), at, name) != header.size()) {
        return "damaged 7z archive: its header cannot be read";
    }
    try {
        CheckEncodedHeader(header, maxHeaderBytes);
    } catch (const Damaged& damaged) {
        return "damaged 7z archive: " + damaged.why;
    }
    return {};
}

}  // namespace package
