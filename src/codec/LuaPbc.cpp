// The `protobuf.c` module: the low-level interface that pbc's Lua wrapper calls, over
// PbSchema and the shared wire core.
//
// Objects are full userdata with their own collectors: an environment (the types it
// registered and its last error), read messages (a parsed index of the fields of one
// message's bytes; sub-messages share the bytes), write messages (fields kept per field
// and serialized in field order, packed where the schema says so) and patterns (a list
// of fields read or written in one call). The explicit *_delete functions free early;
// using an object after that is an error, as is using a sub-message whose root was freed.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodecModules.h"
#include "codec/LuaGuard.h"
#include "codec/PbSchema.h"
#include "codec/Wire.h"
#include "engine/core/Errors.h"

namespace codec {
namespace {

constexpr const char* ENV_META = "protobuf.env";
constexpr const char* RMESSAGE_META = "protobuf.rmessage";
constexpr const char* WMESSAGE_META = "protobuf.wmessage";
constexpr const char* PATTERN_META = "protobuf.pattern";
constexpr const char* GC_META = "protobuf.gc";

// pbc's type codes, as _env_type reports them.
enum PbcType : int {
    PBC_INT = 1,
    PBC_REAL = 2,
    PBC_BOOL = 3,
    PBC_ENUM = 4,
    PBC_STRING = 5,
    PBC_MESSAGE = 6,
    PBC_FIXED64 = 7,
    PBC_FIXED32 = 8,
    PBC_BYTES = 9,
    PBC_INT64 = 10,
    PBC_UINT = 11,
    PBC_UNKNOWN = 12,
    PBC_REPEATED = 128,
};

int PbcTypeOf(const PbField& field) {
    int code = PBC_UNKNOWN;
    switch (field.type) {
        case PbFieldType::Double:
        case PbFieldType::Float:
            code = PBC_REAL;
            break;
        case PbFieldType::Int64:
        case PbFieldType::SInt64:
        case PbFieldType::SFixed64:
            code = PBC_INT64;
            break;
        case PbFieldType::UInt64:
        case PbFieldType::Fixed64:
            code = PBC_FIXED64;
            break;
        case PbFieldType::Int32:
        case PbFieldType::SInt32:
        case PbFieldType::SFixed32:
            code = PBC_INT;
            break;
        case PbFieldType::UInt32:
            code = PBC_UINT;
            break;
        case PbFieldType::Fixed32:
            code = PBC_FIXED32;
            break;
        case PbFieldType::Bool:
            code = PBC_BOOL;
            break;
        case PbFieldType::String:
            code = PBC_STRING;
            break;
        case PbFieldType::Bytes:
            code = PBC_BYTES;
            break;
        case PbFieldType::Message:
            code = PBC_MESSAGE;
            break;
        case PbFieldType::Enum:
            code = PBC_ENUM;
            break;
        case PbFieldType::Group:
            code = PBC_UNKNOWN;
            break;
    }
    return field.Repeated() ? (code | PBC_REPEATED) : code;
}

WireType WireOf(PbFieldType type) {
    switch (type) {
        case PbFieldType::Double:
        case PbFieldType::Fixed64:
        case PbFieldType::SFixed64:
            return WireType::Fixed64;
        case PbFieldType::Float:
        case PbFieldType::Fixed32:
        case PbFieldType::SFixed32:
            return WireType::Fixed32;
        case PbFieldType::String:
        case PbFieldType::Bytes:
        case PbFieldType::Message:
            return WireType::Bytes;
        case PbFieldType::Group:
            return WireType::StartGroup;
        default:
            return WireType::Varint;
    }
}

std::string Bare(const std::string& name) {
    return !name.empty() && name[0] == '.' ? name.substr(1) : name;
}

struct Env {
    PbSchema* schema = nullptr;
    std::string lastError;
    int decodeDepth = 0;
    bool tooDeep = false;  // a nested _decode hit the depth limit: the outer ones fail too
};

// One value read from the wire: the bits of a number, or where a length-delimited
// value lies in the shared buffer.
struct RValue {
    std::uint64_t bits = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct RMessage {
    const PbType* type = nullptr;
    std::shared_ptr<const std::string> buffer;
    std::vector<std::vector<RValue>> values;  // per field index
    bool deleted = false;
};

// Reads the fields of `bytes` (a range of `buffer`) as `type` into `values`.
void ParseFields(const PbType& type, const std::string& buffer, std::size_t begin, std::size_t size,
                 std::vector<std::vector<RValue>>& values) {
    values.assign(type.fields.size(), {});
    WireReader reader(buffer.data() + begin, size, begin);
    std::uint32_t number = 0;
    WireType wire = WireType::Varint;
    const PbField* first = type.fields.empty() ? nullptr : &type.fields[0];
    while (reader.ReadTag(&number, &wire)) {
        const PbField* field = type.FieldByNumber(number);
        if (field == nullptr || field->type == PbFieldType::Group) {
            reader.SkipValue(number, wire, 0);
            continue;
        }
        auto& list = values[static_cast<std::size_t>(field - first)];
        WireType expected = WireOf(field->type);
        if (wire == WireType::Bytes && expected != WireType::Bytes && field->Repeated()) {
            std::string_view run = reader.ReadBytes("packed field");
            WireReader packed(run.data(), run.size(), reader.OffsetOf(run));
            while (!packed.AtEnd()) {
                RValue value;
                value.bits = expected == WireType::Varint    ? packed.ReadVarint()
                             : expected == WireType::Fixed32 ? packed.ReadFixed32()
                                                             : packed.ReadFixed64();
                list.push_back(value);
            }
            continue;
        }
        if (wire != expected) {
            reader.Fail("type mismatch for field '" + field->name + "': " + WireTypeName(expected) +
                        " expected, got " + WireTypeName(wire));
        }
        RValue value;
        switch (wire) {
            case WireType::Varint:
                value.bits = reader.ReadVarint();
                break;
            case WireType::Fixed32:
                value.bits = reader.ReadFixed32();
                break;
            case WireType::Fixed64:
                value.bits = reader.ReadFixed64();
                break;
            default: {
                std::string_view bytes =
                    reader.ReadBytes(field->type == PbFieldType::Message ? "message" : "string");
                value.offset = reader.OffsetOf(bytes);
                value.length = bytes.size();
            }
        }
        if (!field->Repeated()) {
            list.clear();
        }
        list.push_back(value);
    }
}

double NumberOf(const PbField& field, std::uint64_t bits) {
    switch (field.type) {
        case PbFieldType::Double: {
            double v;
            std::memcpy(&v, &bits, 8);
            return v;
        }
        case PbFieldType::Float: {
            auto b32 = static_cast<std::uint32_t>(bits);
            float v;
            std::memcpy(&v, &b32, 4);
            return static_cast<double>(v);
        }
        case PbFieldType::Int32:
        case PbFieldType::SFixed32:
        case PbFieldType::Enum:
            return static_cast<std::int32_t>(bits);
        case PbFieldType::SInt32:
            return ZigZagDecode32(static_cast<std::uint32_t>(bits));
        case PbFieldType::UInt32:
        case PbFieldType::Fixed32:
            return static_cast<std::uint32_t>(bits);
        case PbFieldType::SInt64:
            return static_cast<double>(ZigZagDecode64(bits));
        case PbFieldType::UInt64:
        case PbFieldType::Fixed64:
            return static_cast<double>(bits);
        case PbFieldType::Bool:
            return bits != 0 ? 1 : 0;
        default:
            return static_cast<double>(static_cast<std::int64_t>(bits));
    }
}

// The bits of a declared default (or zero).
std::uint64_t DefaultBits(const PbField& field) {
    if (!field.defaultText) {
        return 0;
    }
    const std::string& text = *field.defaultText;
    switch (field.type) {
        case PbFieldType::Double: {
            double v = std::strtod(text.c_str(), nullptr);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            return bits;
        }
        case PbFieldType::Float: {
            float v = std::strtof(text.c_str(), nullptr);
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            return bits;
        }
        case PbFieldType::Bool:
            return text == "true" ? 1 : 0;
        case PbFieldType::Enum: {
            const PbEnumValue* value =
                field.ref != nullptr ? field.ref->ValueByName(text) : nullptr;
            return value != nullptr
                       ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value->number))
                       : 0;
        }
        case PbFieldType::SInt32:
            return ZigZagEncode32(
                static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10)));
        case PbFieldType::SInt64:
            return ZigZagEncode64(std::strtoll(text.c_str(), nullptr, 10));
        default: {
            bool negative = false;
            auto parsed = ParseInteger64Text(text, &negative);
            return parsed ? (negative ? ~*parsed + 1 : *parsed) : 0;
        }
    }
}

std::uint64_t DefaultEnumBits(const PbField& field) {
    if (!field.defaultText && field.ref != nullptr && !field.ref->values.empty()) {
        return static_cast<std::uint64_t>(
            static_cast<std::int64_t>(field.ref->values.front().number));
    }
    return DefaultBits(field);
}

// --- write messages ---------------------------------------------------------------------

struct WMessage {
    const PbType* type = nullptr;
    struct Item {
        std::uint64_t bits = 0;
        std::string bytes;
        std::shared_ptr<WMessage> sub;
    };
    std::vector<std::vector<Item>> items;  // per field index
    std::string serialized;                // what _wmessage_buffer last handed out

    void Serialize(WireWriter& writer) const {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const PbField& field = type->fields[i];
            const auto& list = items[i];
            if (list.empty()) {
                continue;
            }
            auto number = static_cast<std::uint32_t>(field.number);
            WireType wire = WireOf(field.type);
            if (field.packed) {
                writer.PutTag(number, WireType::Bytes);
                std::size_t mark = writer.BeginLength();
                for (const Item& item : list) {
                    PutScalar(writer, wire, item.bits);
                }
                writer.EndLength(mark);
                continue;
            }
            for (const Item& item : list) {
                writer.PutTag(number, wire);
                if (field.type == PbFieldType::Message) {
                    std::size_t mark = writer.BeginLength();
                    if (item.sub) {
                        item.sub->Serialize(writer);
                    }
                    writer.EndLength(mark);
                } else if (wire == WireType::Bytes) {
                    writer.PutBytes(item.bytes);
                } else {
                    PutScalar(writer, wire, item.bits);
                }
            }
        }
    }

    static void PutScalar(WireWriter& writer, WireType wire, std::uint64_t bits) {
        if (wire == WireType::Fixed32) {
            writer.PutFixed32(static_cast<std::uint32_t>(bits));
        } else if (wire == WireType::Fixed64) {
            writer.PutFixed64(bits);
        } else {
            writer.PutVarint(bits);
        }
    }
};

// Userdata boxes. A sub-message box keeps its root alive through its environment.
struct EnvBox {
    Env* env;
};
struct RBox {
    std::shared_ptr<RMessage> message;
};
struct WBox {
    // A root owns its message; a sub-message's box only watches its message, which the
    // root's tree owns (it expires when the root is freed or the field written again).
    std::shared_ptr<WMessage> root;
    std::weak_ptr<WMessage> sub;
};
struct Pattern {
    const PbType* type = nullptr;
    std::vector<const PbField*> fields;
};
struct PatternBox {
    Pattern* pattern;
};

template <typename T>
T* NewBox(lua_State* L, const char* meta, lua_CFunction gc) {
    void* memory = lua_newuserdata(L, sizeof(T));
    T* box = new (memory) T();
    if (luaL_newmetatable(L, meta)) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return box;
}

int EnvGc(lua_State* L) {
    auto* box = static_cast<EnvBox*>(luaL_checkudata(L, 1, ENV_META));
    if (box->env != nullptr) {
        delete box->env->schema;
        delete box->env;
        box->env = nullptr;
    }
    return 0;
}

int RGc(lua_State* L) {
    auto* box = static_cast<RBox*>(luaL_checkudata(L, 1, RMESSAGE_META));
    box->message.reset();
    box->~RBox();
    return 0;
}

int WGc(lua_State* L) {
    auto* box = static_cast<WBox*>(luaL_checkudata(L, 1, WMESSAGE_META));
    box->~WBox();
    return 0;
}

int PatternGc(lua_State* L) {
    auto* box = static_cast<PatternBox*>(luaL_checkudata(L, 1, PATTERN_META));
    delete box->pattern;
    box->pattern = nullptr;
    return 0;
}

int NoGc(lua_State*) {
    return 0;
}

Env& CheckEnv(lua_State* L, int arg) {
    auto* box = static_cast<EnvBox*>(luaL_checkudata(L, arg, ENV_META));
    if (box->env == nullptr) {
        throw engine::InvalidOperationError("protobuf environment already collected");
    }
    return *box->env;
}

RMessage& CheckR(lua_State* L, int arg) {
    auto* box = static_cast<RBox*>(luaL_checkudata(L, arg, RMESSAGE_META));
    if (!box->message || box->message->deleted) {
        throw engine::InvalidOperationError("read message already deleted");
    }
    return *box->message;
}

WMessage& CheckW(lua_State* L, int arg) {
    auto* box = static_cast<WBox*>(luaL_checkudata(L, arg, WMESSAGE_META));
    WMessage* message = box->root ? box->root.get() : box->sub.lock().get();
    if (message == nullptr) {
        throw engine::InvalidOperationError("write message already deleted");
    }
    // Still owned by its root's tree, which nothing in the calling function frees.
    return *message;
}

Pattern& CheckPattern(lua_State* L, int arg) {
    auto* box = static_cast<PatternBox*>(luaL_checkudata(L, arg, PATTERN_META));
    if (box->pattern == nullptr) {
        throw engine::InvalidOperationError("pattern already deleted");
    }
    return *box->pattern;
}

std::string_view CheckText(lua_State* L, int arg) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, arg, &length);
    return std::string_view(text, length);
}

// A buffer argument: a string, or a light userdata followed by a length.
std::string_view CheckBuffer(lua_State* L, int arg) {
    if (lua_type(L, arg) == LUA_TLIGHTUSERDATA) {
        const void* pointer = lua_touserdata(L, arg);
        lua_Integer length = luaL_checkinteger(L, arg + 1);
        if (length < 0 || (pointer == nullptr && length != 0)) {
            throw engine::ArgumentError("invalid pointer and length");
        }
        return std::string_view(static_cast<const char*>(pointer),
                                static_cast<std::size_t>(length));
    }
    return CheckText(L, arg);
}

const PbField& FieldOf(const PbType& type, std::string_view key) {
    const PbField* field = type.FieldByName(key);
    if (field == nullptr) {
        throw engine::KeyNotFoundError("no field '" + std::string(key) + "' in message '" +
                                       Bare(type.name) + "'");
    }
    return *field;
}

std::size_t IndexOf(const PbType& type, const PbField& field) {
    return static_cast<std::size_t>(&field - &type.fields[0]);
}

// --- environment ------------------------------------------------------------------------

int EnvNew(lua_State* L) {
    auto* box = NewBox<EnvBox>(L, ENV_META, EnvGc);
    box->env = new Env();
    box->env->schema = new PbSchema();
    return 1;
}

int EnvRegister(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        std::string_view bytes = CheckBuffer(L, 2);
        std::size_t offset = 0;
        if (!env.schema->Load(bytes, &offset)) {
            env.lastError =
                "register fail: not a FileDescriptorSet (offset " + std::to_string(offset) + ")";
            throw engine::FormatError(env.lastError);
        }
        return 0;
    });
}

int EnvType(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        const PbType* type = env.schema->Find(CheckText(L, 2));
        if (lua_isnoneornil(L, 3)) {
            lua_pushboolean(L, type != nullptr);
            return 1;
        }
        const PbField* field = type == nullptr ? nullptr : type->FieldByName(CheckText(L, 3));
        if (field == nullptr) {
            lua_pushinteger(L, 0);
            return 1;
        }
        lua_pushinteger(L, PbcTypeOf(*field));
        if (field->ref != nullptr) {
            std::string name = Bare(field->ref->name);
            lua_pushlstring(L, name.data(), name.size());
            return 2;
        }
        return 1;
    });
}

int EnvEnumId(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        const PbType* type = env.schema->Find(CheckText(L, 2));
        if (type == nullptr || type->kind != PbType::Kind::Enum) {
            return 0;
        }
        const PbEnumValue* value = type->ValueByName(CheckText(L, 3));
        if (value == nullptr) {
            return 0;
        }
        lua_pushinteger(L, value->number);
        return 1;
    });
}

int LastError(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        lua_pushlstring(L, env.lastError.data(), env.lastError.size());
        return 1;
    });
}

// --- read messages ----------------------------------------------------------------------

void PushR(lua_State* L, std::shared_ptr<RMessage> message) {
    auto* box = NewBox<RBox>(L, RMESSAGE_META, RGc);
    box->message = std::move(message);
}

int RNew(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        std::string_view name = CheckText(L, 2);
        std::string_view bytes = CheckBuffer(L, 3);
        const PbType* type = env.schema->Find(name);
        if (type == nullptr || type->kind == PbType::Kind::Enum) {
            env.lastError = "no message type '" + std::string(name) + "'";
            return 0;
        }
        auto message = std::make_shared<RMessage>();
        message->type = type;
        message->buffer = std::make_shared<const std::string>(bytes);
        try {
            ParseFields(*type, *message->buffer, 0, message->buffer->size(), message->values);
        } catch (const WireError& e) {
            env.lastError = std::string(e.what()) + " (" + Bare(type->name) + ")";
            return 0;
        }
        PushR(L, std::move(message));
        return 1;
    });
}

int RDelete(lua_State* L) {
    auto* box = static_cast<RBox*>(luaL_checkudata(L, 1, RMESSAGE_META));
    if (box->message) {
        box->message->deleted = true;
        box->message.reset();
    }
    return 0;
}

// The value `index` of field `key`; null when absent (the caller then uses the default).
const RValue* RGet(RMessage& message, const PbField& field, lua_Integer index) {
    const auto& list = message.values[IndexOf(*message.type, field)];
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return nullptr;
    }
    return &list[static_cast<std::size_t>(index)];
}

std::uint64_t RBits(RMessage& message, const PbField& field, lua_Integer index) {
    const RValue* value = RGet(message, field, index);
    if (value != nullptr) {
        return value->bits;
    }
    return field.type == PbFieldType::Enum ? DefaultEnumBits(field) : DefaultBits(field);
}

int RInteger(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        std::uint64_t bits = RBits(message, field, luaL_optinteger(L, 3, 0));
        lua_pushnumber(L, NumberOf(field, bits));
        lua_pushnumber(L, static_cast<double>(static_cast<std::uint32_t>(bits >> 32)));
        return 2;
    });
}

int RInt32(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        double value = NumberOf(field, RBits(message, field, luaL_optinteger(L, 3, 0)));
        lua_pushinteger(L, static_cast<std::int32_t>(static_cast<std::int64_t>(value)));
        return 1;
    });
}

int RInt52(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        lua_pushnumber(L, NumberOf(field, RBits(message, field, luaL_optinteger(L, 3, 0))));
        return 1;
    });
}

int RUInt52(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        std::uint64_t bits = RBits(message, field, luaL_optinteger(L, 3, 0));
        lua_pushnumber(L, static_cast<double>(bits));
        return 1;
    });
}

// 64-bit values as their 8 little-endian bytes.
int RInt64(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        std::uint64_t bits = RBits(message, field, luaL_optinteger(L, 3, 0));
        if (field.type == PbFieldType::SInt64) {
            bits = static_cast<std::uint64_t>(ZigZagDecode64(bits));
        } else if (field.type == PbFieldType::SInt32) {
            bits = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(ZigZagDecode32(static_cast<std::uint32_t>(bits))));
        }
        char bytes[8];
        engine::EncodeFixed64(bytes, bits);
        lua_pushlstring(L, bytes, 8);
        return 1;
    });
}

int RReal(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        lua_pushnumber(L, NumberOf(field, RBits(message, field, luaL_optinteger(L, 3, 0))));
        return 1;
    });
}

int RString(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        lua_Integer index = luaL_optinteger(L, 3, 0);
        if (field.type == PbFieldType::Enum) {
            auto number = static_cast<std::int32_t>(RBits(message, field, index));
            const PbEnumValue* value = field.ref->ValueByNumber(number);
            if (value != nullptr) {
                lua_pushlstring(L, value->name.data(), value->name.size());
            } else {
                lua_pushinteger(L, number);
            }
            return 1;
        }
        const RValue* value = RGet(message, field, index);
        if (value == nullptr) {
            std::string text = field.defaultText ? *field.defaultText : std::string();
            lua_pushlstring(L, text.data(), text.size());
        } else {
            lua_pushlstring(L, message.buffer->data() + value->offset, value->length);
        }
        return 1;
    });
}

int RMessageOf(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        if (field.type != PbFieldType::Message) {
            throw engine::TypeMismatchError("field '" + field.name + "' is not a message");
        }
        const RValue* value = RGet(message, field, luaL_optinteger(L, 3, 0));
        if (value == nullptr) {
            return 0;
        }
        auto sub = std::make_shared<RMessage>();
        sub->type = field.ref;
        sub->buffer = message.buffer;
        ParseFields(*field.ref, *sub->buffer, value->offset, value->length, sub->values);
        PushR(L, std::move(sub));
        return 1;
    });
}

int RSize(lua_State* L) {
    return LuaGuarded(L, [&] {
        RMessage& message = CheckR(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        lua_pushinteger(
            L, static_cast<lua_Integer>(message.values[IndexOf(*message.type, field)].size()));
        return 1;
    });
}

// --- write messages ---------------------------------------------------------------------

int WNew(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        std::string_view name = CheckText(L, 2);
        const PbType* type = env.schema->Find(name);
        if (type == nullptr || type->kind == PbType::Kind::Enum) {
            env.lastError = "no message type '" + std::string(name) + "'";
            return 0;
        }
        auto* box = NewBox<WBox>(L, WMESSAGE_META, WGc);
        box->root = std::make_shared<WMessage>();
        box->root->type = type;
        box->root->items.resize(type->fields.size());
        return 1;
    });
}

int WDelete(lua_State* L) {
    auto* box = static_cast<WBox*>(luaL_checkudata(L, 1, WMESSAGE_META));
    box->root.reset();
    box->sub.reset();
    return 0;
}

WMessage::Item& WAdd(WMessage& message, const PbField& field) {
    auto& list = message.items[IndexOf(*message.type, field)];
    if (!field.Repeated()) {
        list.clear();
    }
    list.emplace_back();
    return list.back();
}

std::uint64_t IntegerBits(const PbField& field, double value) {
    if (!(value >= -9223372036854775808.0 && value < 18446744073709551616.0)) {
        throw engine::ArgumentError("integer out of range for field '" + field.name + "'");
    }
    std::uint64_t bits = value < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                   : static_cast<std::uint64_t>(value);
    switch (field.type) {
        case PbFieldType::Int32:
        case PbFieldType::Enum:
            return static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(bits)));
        case PbFieldType::UInt32:
        case PbFieldType::Fixed32:
        case PbFieldType::SFixed32:
            return static_cast<std::uint32_t>(bits);
        case PbFieldType::SInt32:
            return ZigZagEncode32(static_cast<std::int32_t>(bits));
        case PbFieldType::SInt64:
            return ZigZagEncode64(static_cast<std::int64_t>(bits));
        case PbFieldType::Bool:
            return bits != 0 ? 1 : 0;
        case PbFieldType::Double: {
            std::uint64_t out;
            std::memcpy(&out, &value, 8);
            return out;
        }
        case PbFieldType::Float: {
            float f = static_cast<float>(value);
            std::uint32_t out;
            std::memcpy(&out, &f, 4);
            return out;
        }
        default:
            return bits;
    }
}

void CheckNumeric(const PbField& field) {
    if (WireOf(field.type) == WireType::Bytes || field.type == PbFieldType::Group) {
        throw engine::TypeMismatchError("field '" + field.name + "' is not a number");
    }
}

int WInteger(lua_State* L) {
    return LuaGuarded(L, [&] {
        WMessage& message = CheckW(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        CheckNumeric(field);
        double low = luaL_checknumber(L, 3);
        std::uint64_t bits = 0;
        if (!lua_isnoneornil(L, 4)) {
            auto hi = static_cast<std::uint32_t>(static_cast<std::int64_t>(luaL_checknumber(L, 4)));
            bits = (static_cast<std::uint64_t>(hi) << 32) |
                   static_cast<std::uint32_t>(static_cast<std::int64_t>(low));
            if (field.type == PbFieldType::SInt64) {
                bits = ZigZagEncode64(static_cast<std::int64_t>(bits));
            }
        } else {
            bits = IntegerBits(field, std::trunc(low));
        }
        WAdd(message, field).bits = bits;
        return 0;
    });
}

int WReal(lua_State* L) {
    return LuaGuarded(L, [&] {
        WMessage& message = CheckW(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        CheckNumeric(field);
        WAdd(message, field).bits = IntegerBits(field, luaL_checknumber(L, 3));
        return 0;
    });
}

// 64-bit values from their 8 little-endian bytes, or from a number.
int WInt64(lua_State* L) {
    return LuaGuarded(L, [&] {
        WMessage& message = CheckW(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        CheckNumeric(field);
        std::uint64_t bits = 0;
        if (lua_type(L, 3) == LUA_TSTRING) {
            std::string_view bytes = CheckText(L, 3);
            if (bytes.size() != 8) {
                throw engine::ArgumentError("an int64 is 8 bytes, not " +
                                            std::to_string(bytes.size()));
            }
            bits = engine::DecodeFixed64(bytes.data());
            if (field.type == PbFieldType::SInt64) {
                bits = ZigZagEncode64(static_cast<std::int64_t>(bits));
            }
        } else {
            bits = IntegerBits(field, std::trunc(luaL_checknumber(L, 3)));
        }
        WAdd(message, field).bits = bits;
        return 0;
    });
}

int WString(lua_State* L) {
    return LuaGuarded(L, [&] {
        WMessage& message = CheckW(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        std::string_view text = CheckText(L, 3);
        if (field.type == PbFieldType::Enum) {
            const PbEnumValue* value = field.ref->ValueByName(text);
            if (value == nullptr) {
                throw engine::ArgumentError("unknown enum value '" + std::string(text) +
                                            "' for field '" + field.name + "'");
            }
            WAdd(message, field).bits = IntegerBits(field, value->number);
            return 0;
        }
        if (field.type != PbFieldType::String && field.type != PbFieldType::Bytes) {
            throw engine::TypeMismatchError("field '" + field.name + "' is not a string");
        }
        WAdd(message, field).bytes.assign(text.data(), text.size());
        return 0;
    });
}

int WMessageOf(lua_State* L) {
    return LuaGuarded(L, [&] {
        WMessage& message = CheckW(L, 1);
        const PbField& field = FieldOf(*message.type, CheckText(L, 2));
        if (field.type != PbFieldType::Message) {
            throw engine::TypeMismatchError("field '" + field.name + "' is not a message");
        }
        WMessage::Item& item = WAdd(message, field);
        item.sub = std::make_shared<WMessage>();
        item.sub->type = field.ref;
        item.sub->items.resize(field.ref->fields.size());
        auto* box = NewBox<WBox>(L, WMESSAGE_META, WGc);
        box->sub = item.sub;
        // The environment keeps the root's box (and so the tree) alive while this lives.
        auto* parent = static_cast<WBox*>(lua_touserdata(L, 1));
        lua_createtable(L, 1, 0);
        if (parent->root) {
            lua_pushvalue(L, 1);
        } else {
            lua_getfenv(L, 1);
            lua_rawgeti(L, -1, 1);
            lua_replace(L, -2);
        }
        lua_rawseti(L, -2, 1);
        lua_setfenv(L, -2);
        return 1;
    });
}

// Serialized afresh each time: a sub-message may have changed since.
const std::string& WSerialized(WMessage& message) {
    WireWriter writer;
    message.Serialize(writer);
    message.serialized.assign(writer.View());
    return message.serialized;
}

int WBuffer(lua_State* L) {
    return LuaGuarded(L, [&] {
        const std::string& bytes = WSerialized(CheckW(L, 1));
        lua_pushlightuserdata(L, const_cast<char*>(bytes.data()));
        lua_pushinteger(L, static_cast<lua_Integer>(bytes.size()));
        return 2;
    });
}

int WBufferString(lua_State* L) {
    return LuaGuarded(L, [&] {
        const std::string& bytes = WSerialized(CheckW(L, 1));
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    });
}

// --- one-call decoding ------------------------------------------------------------------

// Pushes field value `value` of `field` for _decode and patterns.
void PushDecoded(lua_State* L, const PbField& field, const RValue& value, const std::string& buffer,
                 int callback) {
    switch (field.type) {
        case PbFieldType::String:
        case PbFieldType::Bytes:
            lua_pushlstring(L, buffer.data() + value.offset, value.length);
            return;
        case PbFieldType::Message: {
            if (callback == 0) {
                lua_pushlstring(L, buffer.data() + value.offset, value.length);
                return;
            }
            std::string name = Bare(field.ref->name);
            lua_pushvalue(L, callback);
            lua_pushlstring(L, name.data(), name.size());
            lua_pushlstring(L, buffer.data() + value.offset, value.length);
            lua_call(L, 2, 1);
            return;
        }
        case PbFieldType::Bool:
            lua_pushboolean(L, value.bits != 0);
            return;
        case PbFieldType::Enum: {
            const PbEnumValue* named =
                field.ref->ValueByNumber(static_cast<std::int32_t>(value.bits));
            if (named != nullptr) {
                lua_pushlstring(L, named->name.data(), named->name.size());
            } else {
                lua_pushinteger(L, static_cast<std::int32_t>(value.bits));
            }
            return;
        }
        default:
            lua_pushnumber(L, NumberOf(field, value.bits));
    }
}

struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// _decode(env, callback, table, typename, buffer [, length]) -> true | false
int Decode(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        luaL_checktype(L, 2, LUA_TFUNCTION);
        luaL_checktype(L, 3, LUA_TTABLE);
        std::string_view name = CheckText(L, 4);
        std::string_view bytes = CheckBuffer(L, 5);
        const PbType* type = env.schema->Find(name);
        if (type == nullptr || type->kind == PbType::Kind::Enum) {
            env.lastError = "no message type '" + std::string(name) + "'";
            lua_pushboolean(L, 0);
            return 1;
        }
        DepthGuard guard(env.decodeDepth);
        if (env.decodeDepth == 1) {
            env.tooDeep = false;
        }
        if (env.decodeDepth > MAX_DEPTH) {
            env.lastError = "messages nested deeper than " + std::to_string(MAX_DEPTH);
            env.tooDeep = true;
            lua_pushboolean(L, 0);
            return 1;
        }
        std::string buffer(bytes);
        std::vector<std::vector<RValue>> values;
        try {
            ParseFields(*type, buffer, 0, buffer.size(), values);
        } catch (const WireError& e) {
            env.lastError = std::string(e.what()) + " (" + Bare(type->name) + ")";
            lua_pushboolean(L, 0);
            return 1;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const PbField& field = type->fields[i];
            if (values[i].empty()) {
                continue;
            }
            lua_pushlstring(L, field.name.data(), field.name.size());
            if (field.Repeated()) {
                lua_createtable(L, static_cast<int>(values[i].size()), 0);
                int n = 0;
                for (const RValue& value : values[i]) {
                    PushDecoded(L, field, value, buffer, 2);
                    lua_rawseti(L, -2, ++n);
                }
            } else {
                PushDecoded(L, field, values[i].back(), buffer, 2);
            }
            lua_rawset(L, 3);
        }
        lua_pushboolean(L, !env.tooDeep);
        return 1;
    });
}

// --- patterns ---------------------------------------------------------------------------

int PatternNew(lua_State* L) {
    return LuaGuarded(L, [&] {
        Env& env = CheckEnv(L, 1);
        std::string_view name = CheckText(L, 2);
        std::string_view format = CheckText(L, 3);
        const PbType* type = env.schema->Find(name);
        if (type == nullptr || type->kind == PbType::Kind::Enum) {
            env.lastError = "no message type '" + std::string(name) + "'";
            return 0;
        }
        auto pattern = std::make_unique<Pattern>();
        pattern->type = type;
        std::size_t i = 0;
        while (i < format.size()) {
            while (i < format.size() &&
                   (format[i] == ' ' || format[i] == '@' || format[i] == '\t')) {
                ++i;
            }
            std::size_t start = i;
            while (i < format.size() && format[i] != ' ' && format[i] != '\t') {
                ++i;
            }
            std::string_view token = format.substr(start, i - start);
            if (token.empty() || token[0] == '%') {
                continue;
            }
            const PbField* field = type->FieldByName(token);
            if (field == nullptr) {
                env.lastError =
                    "no field '" + std::string(token) + "' in message '" + Bare(type->name) + "'";
                return 0;
            }
            pattern->fields.push_back(field);
        }
        auto* box = NewBox<PatternBox>(L, PATTERN_META, PatternGc);
        box->pattern = pattern.release();
        return 1;
    });
}

int PatternDelete(lua_State* L) {
    auto* box = static_cast<PatternBox*>(luaL_checkudata(L, 1, PATTERN_META));
    delete box->pattern;
    box->pattern = nullptr;
    return 0;
}

// The size of the record a format describes: 8 bytes per scalar, 16 per string, message
// or array (the wrapper passes it back unchanged).
int PatternSize(lua_State* L) {
    std::string_view format = CheckText(L, 1);
    lua_Integer size = 0;
    for (char c : format) {
        size += (c == 's' || c == 'm' || (c >= 'A' && c <= 'Z')) ? 16 : 8;
    }
    lua_pushinteger(L, size);
    return 1;
}

int PatternPack(lua_State* L) {
    return LuaGuarded(L, [&] {
        Pattern& pattern = CheckPattern(L, 1);
        WMessage message;
        message.type = pattern.type;
        message.items.resize(pattern.type->fields.size());
        for (std::size_t k = 0; k < pattern.fields.size(); ++k) {
            const PbField& field = *pattern.fields[k];
            int arg = 4 + static_cast<int>(k);
            auto put = [&](int index) {
                WMessage::Item& item = WAdd(message, field);
                switch (field.type) {
                    case PbFieldType::String:
                    case PbFieldType::Bytes:
                    case PbFieldType::Message: {
                        std::string_view text = CheckText(L, index);
                        if (field.type == PbFieldType::Message) {
                            // A sub-message given as its bytes.
                            item.sub = nullptr;
                        }
                        item.bytes.assign(text.data(), text.size());
                        break;
                    }
                    case PbFieldType::Bool:
                        item.bits = lua_toboolean(L, index) ? 1 : 0;
                        break;
                    case PbFieldType::Enum:
                        if (lua_type(L, index) == LUA_TSTRING) {
                            const PbEnumValue* value = field.ref->ValueByName(CheckText(L, index));
                            if (value == nullptr) {
                                throw engine::ArgumentError("unknown enum value for field '" +
                                                            field.name + "'");
                            }
                            item.bits = IntegerBits(field, value->number);
                            break;
                        }
                        item.bits = IntegerBits(field, std::trunc(luaL_checknumber(L, index)));
                        break;
                    case PbFieldType::Double:
                    case PbFieldType::Float:
                        item.bits = IntegerBits(field, luaL_checknumber(L, index));
                        break;
                    default:
                        item.bits = IntegerBits(field, std::trunc(luaL_checknumber(L, index)));
                }
            };
            if (lua_isnoneornil(L, arg)) {
                continue;
            }
            if (field.Repeated()) {
                luaL_checktype(L, arg, LUA_TTABLE);
                int n = static_cast<int>(lua_objlen(L, arg));
                for (int j = 1; j <= n; ++j) {
                    lua_rawgeti(L, arg, j);
                    put(lua_gettop(L));
                    lua_pop(L, 1);
                }
            } else {
                put(arg);
            }
        }
        // Messages given as bytes are written as bytes.
        WireWriter writer;
        for (std::size_t i = 0; i < message.items.size(); ++i) {
            const PbField& field = pattern.type->fields[i];
            if (field.type == PbFieldType::Message) {
                for (const auto& item : message.items[i]) {
                    writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::Bytes);
                    writer.PutBytes(item.bytes);
                }
                message.items[i].clear();
            }
        }
        std::string messages(writer.View());
        WireWriter rest;
        message.Serialize(rest);
        rest.PutRaw(messages);
        lua_pushlstring(L, rest.View().data(), rest.Size());
        return 1;
    });
}

int PatternUnpack(lua_State* L) {
    return LuaGuarded(L, [&] {
        Pattern& pattern = CheckPattern(L, 1);
        std::string buffer(CheckBuffer(L, 4));
        std::vector<std::vector<RValue>> values;
        ParseFields(*pattern.type, buffer, 0, buffer.size(), values);
        if (!lua_checkstack(L, static_cast<int>(pattern.fields.size()) + 4)) {
            throw engine::InvalidOperationError("too many fields to unpack");
        }
        for (const PbField* field : pattern.fields) {
            const auto& list = values[IndexOf(*pattern.type, *field)];
            if (field->Repeated()) {
                lua_createtable(L, static_cast<int>(list.size()), 0);
                int n = 0;
                for (const RValue& value : list) {
                    PushDecoded(L, *field, value, buffer, 0);
                    lua_rawseti(L, -2, ++n);
                }
            } else if (!list.empty()) {
                PushDecoded(L, *field, list.back(), buffer, 0);
            } else if (field->type == PbFieldType::Message) {
                lua_pushnil(L);
            } else if (field->type == PbFieldType::String || field->type == PbFieldType::Bytes) {
                lua_pushstring(L, field->defaultText ? field->defaultText->c_str() : "");
            } else {
                RValue value;
                value.bits = field->type == PbFieldType::Enum ? DefaultEnumBits(*field)
                                                              : DefaultBits(*field);
                PushDecoded(L, *field, value, buffer, 0);
            }
        }
        return static_cast<int>(pattern.fields.size());
    });
}

// --- collector --------------------------------------------------------------------------

int GcNew(lua_State* L) {
    NewBox<EnvBox>(L, GC_META, NoGc)->env = nullptr;
    lua_newtable(L);
    lua_setfenv(L, -2);
    return 1;
}

// Keeps the object alive as long as the collector object (the wrapper's caches).
int GcAdd(lua_State* L) {
    luaL_checkudata(L, 1, GC_META);
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    return 0;
}

const luaL_Reg FUNCTIONS[] = {
    {"_env_new", EnvNew},
    {"_env_register", EnvRegister},
    {"_env_type", EnvType},
    {"_env_enum_id", EnvEnumId},
    {"_last_error", LastError},
    {"_rmessage_new", RNew},
    {"_rmessage_delete", RDelete},
    {"_rmessage_integer", RInteger},
    {"_rmessage_int32", RInt32},
    {"_rmessage_int64", RInt64},
    {"_rmessage_int52", RInt52},
    {"_rmessage_uint52", RUInt52},
    {"_rmessage_real", RReal},
    {"_rmessage_string", RString},
    {"_rmessage_message", RMessageOf},
    {"_rmessage_size", RSize},
    {"_wmessage_new", WNew},
    {"_wmessage_delete", WDelete},
    {"_wmessage_integer", WInteger},
    {"_wmessage_int32", WInteger},
    {"_wmessage_int52", WInteger},
    {"_wmessage_uint52", WInteger},
    {"_wmessage_int64", WInt64},
    {"_wmessage_real", WReal},
    {"_wmessage_string", WString},
    {"_wmessage_message", WMessageOf},
    {"_wmessage_buffer", WBuffer},
    {"_wmessage_buffer_string", WBufferString},
    {"_decode", Decode},
    {"_pattern_new", PatternNew},
    {"_pattern_delete", PatternDelete},
    {"_pattern_size", PatternSize},
    {"_pattern_pack", PatternPack},
    {"_pattern_unpack", PatternUnpack},
    {"_gc", GcNew},
    {"_add_pattern", GcAdd},
    {"_add_rmessage", GcAdd},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace codec

extern "C" int luaopen_protobuf_c(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, codec::FUNCTIONS);
    return 1;
}
