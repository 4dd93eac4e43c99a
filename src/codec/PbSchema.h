// PbSchema: the message and enum types that `pb` and `protobuf.c` encode and decode.
//
// Types come from serialized FileDescriptorSet messages (what `protoc
// --descriptor_set_out` writes), parsed with libprotobuf's descriptor classes and copied
// into the plain records below, which the wire walks read. Types are named by their full
// name with a leading dot (".pkg.Outer.Inner"); Find also takes the name without the dot.
// A field may name a type that no loaded file defines yet: it then points at a
// placeholder record that a later Load fills in, so loading order does not matter.
// Records are never moved or freed while the schema lives (Clear only empties them), so
// the pointers the walks keep stay valid. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace codec {

// Field types, numbered as in descriptor.proto.
enum class PbFieldType : std::uint8_t {
    Double = 1,
    Float = 2,
    Int64 = 3,
    UInt64 = 4,
    Int32 = 5,
    Fixed64 = 6,
    Fixed32 = 7,
    Bool = 8,
    String = 9,
    Group = 10,
    Message = 11,
    Bytes = 12,
    UInt32 = 13,
    Enum = 14,
    SFixed32 = 15,
    SFixed64 = 16,
    SInt32 = 17,
    SInt64 = 18,
};

// The type's name as descriptor.proto spells it in lower case ("int32", "message").
const char* PbFieldTypeName(PbFieldType type);
// True for the types that a packed repeated field may hold.
bool PbPackable(PbFieldType type);

enum class PbLabel : std::uint8_t { Optional = 1, Required = 2, Repeated = 3 };

struct PbType;

struct PbField {
    std::string name;
    std::int32_t number = 0;
    PbFieldType type = PbFieldType::Int32;
    PbLabel label = PbLabel::Optional;
    bool packed = false;                     // repeated scalars written as one length-delimited run
    bool hasPresence = true;                 // false for proto3 singular scalars outside a oneof
    bool isMap = false;                      // repeated field of a map-entry type
    PbType* ref = nullptr;                   // message or enum type
    std::optional<std::string> defaultText;  // as descriptor.proto holds it
    int oneofIndex = -1;                     // index into PbType::oneofs (real oneofs only)
    bool Repeated() const { return label == PbLabel::Repeated; }
};

struct PbEnumValue {
    std::string name;
    std::int32_t number = 0;
};

struct PbType {
    enum class Kind : std::uint8_t { Message, Enum, Map };

    std::string name;      // ".pkg.Outer.Inner"
    std::string basename;  // "Inner"
    Kind kind = Kind::Message;
    bool defined = false;  // false for a placeholder named by a field only
    bool proto3 = false;
    bool isGroup = false;

    // Messages: fields in field-number order.
    std::vector<PbField> fields;
    std::vector<std::string> oneofs;
    // Enums: values in declaration order.
    std::vector<PbEnumValue> values;

    const PbField* FieldByNumber(std::uint32_t number) const;
    const PbField* FieldByName(std::string_view fieldName) const;
    const PbEnumValue* ValueByName(std::string_view valueName) const;
    const PbEnumValue* ValueByNumber(std::int32_t number) const;

    // Rebuilds the lookup tables after the fields or values changed.
    void Index();

    // Identities of the field names as one Lua state interns them (the addresses of the
    // interned strings), for the `pb` module's walk over a table's keys: set with
    // SetKeyIds while those strings are kept alive (the caller's `epoch` says for how
    // long: HasKeyIds(epoch)), found with KeyIndex (-1 if none).
    void SetKeyIds(const std::vector<const void*>& ids, std::uint64_t epoch);
    bool HasKeyIds(std::uint64_t epoch) const { return m_keyEpoch == epoch && !m_keySlots.empty(); }
    int KeyIndex(const void* id) const {
        if (m_keySlots.empty()) {
            return -1;
        }
        std::size_t mask = m_keySlots.size() - 1;
        for (std::size_t i = KeyHash(id) & mask;; i = (i + 1) & mask) {
            const auto& slot = m_keySlots[i];
            if (slot.first == id) {
                return slot.second;
            }
            if (slot.first == nullptr) {
                return -1;
            }
        }
    }

private:
    static std::size_t KeyHash(const void* id) {
        return static_cast<std::size_t>(
            (reinterpret_cast<std::uintptr_t>(id) >> 3) * 0x9E3779B97F4A7C15ull >> 32);
    }

    std::vector<std::pair<const void*, int>> m_keySlots;
    std::uint64_t m_keyEpoch = 0;
    std::vector<std::int32_t> m_dense;  // number -> index + 1, for small numbers
    std::unordered_map<std::uint32_t, std::size_t> m_sparse;
    std::unordered_map<std::string_view, std::size_t> m_byName;
    std::unordered_map<std::string_view, std::size_t> m_valueByName;
    std::unordered_map<std::int32_t, std::size_t> m_valueByNumber;
    std::vector<std::int32_t> m_valueDense;  // number - m_valueLow -> index + 1
    std::int32_t m_valueLow = 0;
};

class PbSchema {
public:
    PbSchema() = default;
    PbSchema(const PbSchema&) = delete;
    PbSchema& operator=(const PbSchema&) = delete;

    // Adds every type of a serialized FileDescriptorSet; a type loaded again replaces the
    // earlier definition in place. False (nothing changed) when the bytes do not parse;
    // `*errorOffset` is then where a wire walk of the bytes first failed (their size when
    // the wire format is sound and a descriptor field is not).
    bool Load(std::string_view bytes, std::size_t* errorOffset = nullptr);

    // The type named `name` (with or without its leading dot); null when unknown or
    // only a placeholder.
    PbType* Find(std::string_view name) const;

    // Every defined type, in the order they were first loaded.
    std::vector<PbType*> Types() const;

    // Forgets every type (records stay allocated, emptied, so old pointers stay safe).
    void Clear();
    // Forgets one type.
    void Clear(std::string_view name);

    // Bumped by every change; caches of derived values compare it.
    std::uint64_t Generation() const { return m_generation; }

private:
    PbType* Intern(const std::string& fullName);

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    std::unordered_map<std::string, std::unique_ptr<PbType>> m_types;
    // Every type under its full name and under the name without the leading dot.
    std::unordered_map<std::string, PbType*, NameHash, std::equal_to<>> m_lookup;
    std::vector<PbType*> m_order;
    std::uint64_t m_generation = 0;
};

}  // namespace codec
