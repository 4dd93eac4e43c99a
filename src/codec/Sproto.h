// Sproto: a schema in sproto's binary bundle form, and the 0-packing of its messages.
//
// The bundle is what the game's Lua-side schema parser produces: itself a sproto
// message of the self-describing group type (types with their fields, protocols with
// their request and response types). Parse checks all of it (bounds, field kinds, type
// indices, tag order, main-index keys) and throws SprotoError on the first fault, so a
// Sproto that exists is consistent. Pack and Unpack are the 0-packing and its inverse
// (each 8-byte word becomes a bit mask of its non-zero bytes followed by those bytes;
// runs of dense words are copied behind a 0xff mask). Pure values: a Sproto is never
// changed after Parse, so several Lua states may read one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Errors.h"

namespace codec {

class SprotoError : public engine::FormatError {
public:
    using FormatError::FormatError;
};

struct SprotoType;

struct SprotoField {
    enum class Kind : std::uint8_t { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

    std::string name;
    int tag = 0;
    Kind kind = Kind::Integer;
    bool array = false;
    bool binary = false;       // String: bytes rather than text (no difference in Lua)
    std::int64_t decimal = 0;  // Integer: fixed-point scale (100 for two decimals), 0 if none
    const SprotoType* type = nullptr;  // Struct
    int keyTag = -1;                   // struct arrays keyed by one of their fields (main index)
    const SprotoField* key = nullptr;
    bool map = false;  // two-field struct arrays read as key -> value
};

struct SprotoType {
    std::string name;
    std::vector<SprotoField> fields;  // in tag order
    const SprotoField* FieldByTag(int tag) const;

    int Base() const { return m_base; }

private:
    friend class Sproto;
    int m_base = -1;  // first tag when tags are consecutive, else -1
};

struct SprotoProtocol {
    std::string name;
    int tag = 0;
    const SprotoType* request = nullptr;
    const SprotoType* response = nullptr;
    bool confirm = false;  // "response nil": an answer with no content is expected
};

class Sproto {
public:
    // Reads a schema bundle; throws SprotoError when it is not a sound one.
    static std::unique_ptr<Sproto> Parse(std::string_view bundle);

    const SprotoType* Type(std::string_view name) const;
    const SprotoProtocol* ProtocolByName(std::string_view name) const;
    const SprotoProtocol* ProtocolByTag(int tag) const;
    const std::vector<std::unique_ptr<SprotoType>>& Types() const { return m_types; }
    const std::vector<SprotoProtocol>& Protocols() const { return m_protocols; }

    // A readable listing of the types and protocols.
    std::string Dump() const;

private:
    std::vector<std::unique_ptr<SprotoType>> m_types;
    std::unordered_map<std::string_view, const SprotoType*> m_byName;
    std::vector<SprotoProtocol> m_protocols;  // in tag order
};

// The 0-packing of `data` (padded with zeros to a multiple of 8 bytes).
std::string SprotoPack(std::string_view data);
// The inverse; throws SprotoError on a mask whose bytes or run is cut off.
std::string SprotoUnpack(std::string_view packed);

// A read-only view of one encoded struct: its field words and data parts, checked
// against the bytes' end. Used by the schema reader and by the Lua decoder.
class SprotoStructReader {
public:
    // Throws SprotoError when the header or the field words do not fit.
    SprotoStructReader(const std::uint8_t* data, std::size_t size);

    struct Field {
        int tag;
        bool inData;         // the value is the data part below
        std::int64_t value;  // the inline value (when !inData)
        const std::uint8_t* data;
        std::uint32_t size;
    };
    // The next field; false at the end. Throws SprotoError when a data part does not fit.
    bool Next(Field* field);
    // Bytes used by the struct (header, words and every data part read so far).
    std::size_t Used() const { return static_cast<std::size_t>(m_data - m_begin); }

private:
    const std::uint8_t* m_begin;
    const std::uint8_t* m_end;
    const std::uint8_t* m_word;
    const std::uint8_t* m_wordsEnd;
    const std::uint8_t* m_data;
    int m_tag = -1;
};

}  // namespace codec
