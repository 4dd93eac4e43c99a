// The `pb` module: lua-protobuf's interface over PbSchema and the shared wire core.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "codec/CodecModules.h"
#include "codec/LuaGuard.h"
#include "codec/PbSchema.h"
#include "codec/Wire.h"
#include "engine/core/Errors.h"

namespace codec {
namespace {

constexpr const char* STATE_META = "pb.State";
constexpr std::size_t MAX_SCHEMA_FILE = 64u << 20;

// Tables kept in a state's environment: caches and what scripts set per type.
enum EnvSlot : int {
    KEYS = 1,           // type -> { field names as Lua strings, in field order }
    DEFAULTS = 2,       // type -> defaults table built from the schema
    USER_DEFAULTS = 3,  // type -> defaults table a script set
    HOOKS = 4,          // type -> decode hook
    ENC_HOOKS = 5,      // type -> encode hook
    METATABLES = 6,     // type -> { __index = defaults }
    SPECIAL = 7,        // "*map" / "*array" -> metatable for decoded maps / arrays
    ENV_SLOTS = 7,
};

enum class Int64Mode : std::uint8_t { Number, String, Hex };
enum class DefaultsMode : std::uint8_t { Auto, None, Copy, Metatable };

struct PbOptions {
    bool enumAsName = true;
    Int64Mode int64 = Int64Mode::Number;
    DefaultsMode defaults = DefaultsMode::Auto;
    bool hooks = false;
    bool encodeHooks = false;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeOrder = false;
};

struct PbStateBox {
    PbSchema* schema = nullptr;
    // Bumped whenever the cached keys tables are dropped (PbType::HasKeyIds).
    std::uint64_t epoch = 1;
    // Whether a script ever set a defaults table (else none needs looking up).
    bool userDefaults = false;
};

struct PbModule {
    PbOptions options;
    int stateRef = LUA_NOREF;
    PbStateBox* current = nullptr;
};

PbModule& Module(lua_State* L) {
    return *static_cast<PbModule*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int StateGc(lua_State* L) {
    auto* box = static_cast<PbStateBox*>(luaL_checkudata(L, 1, STATE_META));
    delete box->schema;
    box->schema = nullptr;
    return 0;
}

int StateToString(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

// Pushes a new state userdata with its environment.
PbStateBox* NewState(lua_State* L) {
    auto* box = static_cast<PbStateBox*>(lua_newuserdata(L, sizeof(PbStateBox)));
    box->schema = nullptr;
    box->epoch = 1;
    box->userDefaults = false;
    if (luaL_newmetatable(L, STATE_META)) {
        lua_pushcfunction(L, StateGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
    box->schema = new PbSchema();
    lua_createtable(L, ENV_SLOTS, 0);
    for (int slot = 1; slot <= ENV_SLOTS; ++slot) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
    lua_setfenv(L, -2);
    return box;
}

PbStateBox& Current(lua_State* L, PbModule& module) {
    if (module.current == nullptr) {
        module.current = NewState(L);
        module.stateRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return *module.current;
}

// Pushes env[slot] of the current state.
void PushEnvSlot(lua_State* L, PbModule& module, int slot) {
    Current(L, module);
    lua_rawgeti(L, LUA_REGISTRYINDEX, module.stateRef);
    lua_getfenv(L, -1);
    lua_rawgeti(L, -1, slot);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

// Forgets what was derived from the schema (keys, defaults, metatables).
void DropCaches(lua_State* L, PbModule& module) {
    ++Current(L, module).epoch;
    lua_rawgeti(L, LUA_REGISTRYINDEX, module.stateRef);
    lua_getfenv(L, -1);
    for (int slot : {KEYS, DEFAULTS, METATABLES}) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
    lua_pop(L, 2);
}

PbType& CheckType(lua_State* L, PbModule& module, int arg) {
    std::size_t length = 0;
    const char* name = luaL_checklstring(L, arg, &length);
    PbType* type = Current(L, module).schema->Find(std::string_view(name, length));
    if (type == nullptr) {
        throw engine::KeyNotFoundError("type '" + std::string(name, length) + "' does not exist");
    }
    return *type;
}

WireType WireTypeFor(PbFieldType type) {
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

std::string UnescapeBytes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        char e = text[++i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'x': {
                int value = 0;
                int digits = 0;
                while (digits < 2 && i + 1 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    char h = text[++i];
                    value = value * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                              ? h - '0'
                                              : (std::tolower(h) - 'a' + 10));
                    ++digits;
                }
                out.push_back(static_cast<char>(value));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int k = 0;
                         k < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                         ++k) {
                        value = value * 8 + (text[++i] - '0');
                    }
                    out.push_back(static_cast<char>(value));
                } else {
                    out.push_back(e);
                }
        }
    }
    return out;
}

// The table <-> wire walk of one call. Keeps the current state's environment tables on
// the Lua stack for the call's duration.
class PbWalk {
public:
    PbWalk(lua_State* L, PbModule& module) : m_L(L), m_options(module.options) {
        m_box = &Current(L, module);
        m_epoch = m_box->epoch;
        lua_rawgeti(L, LUA_REGISTRYINDEX, module.stateRef);
        lua_getfenv(L, -1);
        lua_replace(L, -2);
        m_env = lua_gettop(L);
    }

    // --- decoding -------------------------------------------------------------------

    // Pushes the table decoded from `bytes` as `type`.
    void Decode(const PbType& type, std::string_view bytes) {
        WireReader reader(bytes.data(), bytes.size());
        DecodeMessage(type, reader, 0, 0, -1);
    }

    // Decodes into the table at `target` (absolute index); pushes it again.
    void DecodeInto(const PbType& type, std::string_view bytes, int target) {
        WireReader reader(bytes.data(), bytes.size());
        DecodeMessage(type, reader, 0, 0, target);
    }

    // --- encoding -------------------------------------------------------------------

    void Encode(const PbType& type, int table, WireWriter& writer) {
        EncodeMessage(type, table, writer, 0);
    }

    // --- defaults -------------------------------------------------------------------

    // Pushes the defaults table of `type` (a script's, else the schema's).
    void PushDefaults(const PbType& type) {
        EnvGet(USER_DEFAULTS, &type);
        if (!lua_isnil(m_L, -1)) {
            return;
        }
        lua_pop(m_L, 1);
        EnvGet(DEFAULTS, &type);
        if (!lua_isnil(m_L, -1)) {
            return;
        }
        lua_pop(m_L, 1);
        lua_newtable(m_L);
        int table = lua_gettop(m_L);
        int keys = PushKeys(type);
        FillSchemaDefaults(type, table, keys);
        lua_pop(m_L, 1);
        EnvSet(DEFAULTS, &type, table);
    }

    void PushZero(const PbField& field) {
        switch (field.type) {
            case PbFieldType::Bool:
                lua_pushboolean(m_L, 0);
                return;
            case PbFieldType::String:
            case PbFieldType::Bytes:
                lua_pushliteral(m_L, "");
                return;
            case PbFieldType::Enum:
                if (field.ref != nullptr && !field.ref->values.empty()) {
                    PushEnum(*field.ref, field.ref->values.front().number);
                } else {
                    lua_pushinteger(m_L, 0);
                }
                return;
            case PbFieldType::Message:
            case PbFieldType::Group:
                lua_pushnil(m_L);
                return;
            default:
                lua_pushinteger(m_L, 0);
        }
    }

    // Pushes the field's declared default, converted to its Lua value.
    void PushDeclaredDefault(const PbField& field) {
        const std::string& text = *field.defaultText;
        switch (field.type) {
            case PbFieldType::Bool:
                lua_pushboolean(m_L, text == "true");
                return;
            case PbFieldType::String:
                lua_pushlstring(m_L, text.data(), text.size());
                return;
            case PbFieldType::Bytes: {
                std::string bytes = UnescapeBytes(text);
                lua_pushlstring(m_L, bytes.data(), bytes.size());
                return;
            }
            case PbFieldType::Enum: {
                const PbEnumValue* value =
                    field.ref != nullptr ? field.ref->ValueByName(text) : nullptr;
                if (value != nullptr && !m_options.enumAsName) {
                    lua_pushinteger(m_L, value->number);
                } else {
                    lua_pushlstring(m_L, text.data(), text.size());
                }
                return;
            }
            case PbFieldType::Float:
            case PbFieldType::Double:
                if (text == "inf") {
                    lua_pushnumber(m_L, HUGE_VAL);
                } else if (text == "-inf") {
                    lua_pushnumber(m_L, -HUGE_VAL);
                } else if (text == "nan") {
                    lua_pushnumber(m_L, std::numeric_limits<double>::quiet_NaN());
                } else {
                    lua_pushnumber(m_L, std::strtod(text.c_str(), nullptr));
                }
                return;
            default: {
                bool negative = false;
                auto parsed = ParseInteger64Text(text, &negative);
                std::uint64_t bits = parsed ? (negative ? ~*parsed + 1 : *parsed) : 0;
                PushInteger(field.type, bits);
            }
        }
    }

    // Pushes the keys table of `type` and returns its index.
    int PushKeys(const PbType& type) {
        EnvGet(KEYS, &type);
        if (lua_isnil(m_L, -1)) {
            lua_pop(m_L, 1);
            lua_createtable(m_L, static_cast<int>(type.fields.size()), 0);
            std::vector<const void*> ids;
            for (std::size_t i = 0; i < type.fields.size(); ++i) {
                lua_pushlstring(m_L, type.fields[i].name.data(), type.fields[i].name.size());
                ids.push_back(lua_tolstring(m_L, -1, nullptr));
                lua_rawseti(m_L, -2, static_cast<int>(i + 1));
            }
            // The keys table keeps the interned names alive, and with them their ids.
            const_cast<PbType&>(type).SetKeyIds(ids, m_epoch);
            EnvSet(KEYS, &type, lua_gettop(m_L));
        }
        return lua_gettop(m_L);
    }

    // Replaces the value at the top by what the encode hook of `type` returns.
    void ApplyEncodeHook(const PbType& type) { EncodeHook(type); }

    void PushEnum(const PbType& type, std::int32_t number) {
        if (m_options.enumAsName) {
            const PbEnumValue* value = type.ValueByNumber(number);
            if (value != nullptr) {
                lua_pushlstring(m_L, value->name.data(), value->name.size());
                return;
            }
        }
        lua_pushinteger(m_L, number);
    }

private:
    void EnvGet(int slot, const void* key) {
        lua_rawgeti(m_L, m_env, slot);
        lua_pushlightuserdata(m_L, const_cast<void*>(key));
        lua_rawget(m_L, -2);
        lua_replace(m_L, -2);
    }

    void EnvSet(int slot, const void* key, int valueIndex) {
        lua_rawgeti(m_L, m_env, slot);
        lua_pushlightuserdata(m_L, const_cast<void*>(key));
        lua_pushvalue(m_L, valueIndex);
        lua_rawset(m_L, -3);
        lua_pop(m_L, 1);
    }

    // Pushes the special metatable ("*map" / "*array") or nil.
    bool SetSpecialMetatable(const char* name, int table) {
        lua_rawgeti(m_L, m_env, SPECIAL);
        lua_getfield(m_L, -1, name);
        if (lua_istable(m_L, -1)) {
            lua_setmetatable(m_L, table);
            lua_pop(m_L, 1);
            return true;
        }
        lua_pop(m_L, 2);
        return false;
    }

    // Which fields of one message the bytes held.
    struct Seen {
        std::uint64_t first64 = 0;
        std::vector<bool> more;
        void Mark(std::size_t i, std::size_t count) {
            if (i < 64) {
                first64 |= std::uint64_t{1} << i;
                return;
            }
            if (more.empty()) {
                more.resize(count);
            }
            more[i] = true;
        }
        bool Has(std::size_t i) const {
            return i < 64 ? ((first64 >> i) & 1) != 0 : (!more.empty() && more[i]);
        }
    };

    // Sets the schema's defaults; with `seen`, only of the fields it does not mark.
    void FillSchemaDefaults(const PbType& type, int table, int keys, const Seen* seen = nullptr) {
        for (std::size_t i = 0; i < type.fields.size(); ++i) {
            const PbField& field = type.fields[i];
            if (field.Repeated() || (seen != nullptr && seen->Has(i))) {
                continue;
            }
            if (field.defaultText) {
                lua_rawgeti(m_L, keys, static_cast<int>(i + 1));
                PushDeclaredDefault(field);
                lua_rawset(m_L, table);
            } else if (!field.hasPresence) {
                lua_rawgeti(m_L, keys, static_cast<int>(i + 1));
                PushZero(field);
                lua_rawset(m_L, table);
            }
        }
    }

    // Gives the table at `table` its defaults as the options say. True when the schema's
    // defaults are still to be filled in, which the caller does after decoding, for the
    // fields the bytes did not hold (FillSchemaDefaults).
    bool ApplyDefaults(const PbType& type, int table) {
        DefaultsMode mode = m_options.defaults;
        if (mode == DefaultsMode::Auto) {
            mode = type.proto3 ? DefaultsMode::Copy : DefaultsMode::None;
        }
        if (mode == DefaultsMode::None) {
            return false;
        }
        if (mode == DefaultsMode::Metatable) {
            EnvGet(METATABLES, &type);
            if (lua_isnil(m_L, -1)) {
                lua_pop(m_L, 1);
                lua_createtable(m_L, 0, 1);
                PushDefaults(type);
                lua_setfield(m_L, -2, "__index");
                EnvSet(METATABLES, &type, lua_gettop(m_L));
            }
            lua_setmetatable(m_L, table);
            return false;
        }
        if (!m_box->userDefaults) {
            return true;
        }
        EnvGet(USER_DEFAULTS, &type);
        if (lua_istable(m_L, -1)) {
            int source = lua_gettop(m_L);
            lua_pushnil(m_L);
            while (lua_next(m_L, source) != 0) {
                lua_pushvalue(m_L, -2);
                lua_insert(m_L, -2);
                lua_rawset(m_L, table);
            }
            lua_pop(m_L, 1);
            return false;
        }
        lua_pop(m_L, 1);
        return true;
    }

    void PushInteger(PbFieldType type, std::uint64_t bits) {
        switch (type) {
            case PbFieldType::Int32:
            case PbFieldType::SFixed32:
                lua_pushinteger(m_L, static_cast<std::int32_t>(bits));
                return;
            case PbFieldType::SInt32:
                lua_pushinteger(m_L, ZigZagDecode32(static_cast<std::uint32_t>(bits)));
                return;
            case PbFieldType::UInt32:
            case PbFieldType::Fixed32:
                lua_pushnumber(m_L, static_cast<double>(static_cast<std::uint32_t>(bits)));
                return;
            case PbFieldType::Bool:
                lua_pushboolean(m_L, bits != 0);
                return;
            default:
                break;
        }
        bool isSigned = type != PbFieldType::UInt64 && type != PbFieldType::Fixed64;
        if (type == PbFieldType::SInt64) {
            bits = static_cast<std::uint64_t>(ZigZagDecode64(bits));
        }
        if (m_options.int64 != Int64Mode::Number) {
            bool small =
                isSigned
                    ? (static_cast<std::int64_t>(bits) >= INT32_MIN &&
                       static_cast<std::int64_t>(bits) <= static_cast<std::int64_t>(UINT32_MAX))
                    : bits <= UINT32_MAX;
            if (!small) {
                std::string text = Integer64Text(bits, isSigned, m_options.int64 == Int64Mode::Hex);
                lua_pushlstring(m_L, text.data(), text.size());
                return;
            }
        }
        if (isSigned) {
            lua_pushnumber(m_L, static_cast<double>(static_cast<std::int64_t>(bits)));
        } else {
            lua_pushnumber(m_L, static_cast<double>(bits));
        }
    }

    [[noreturn]] void Mismatch(const PbField& field, WireType got, const WireReader& reader) {
        reader.Fail("type mismatch for field '" + field.name +
                    "': " + WireTypeName(WireTypeFor(field.type)) + " expected for type " +
                    PbFieldTypeName(field.type) + ", got " + WireTypeName(got));
    }

    // Pushes one value of `field`, read from `reader` (wire type already checked).
    void PushValue(const PbField& field, WireReader& reader, int depth) {
        switch (field.type) {
            case PbFieldType::Double: {
                std::uint64_t bits = reader.ReadFixed64();
                double value;
                std::memcpy(&value, &bits, sizeof(value));
                lua_pushnumber(m_L, value);
                return;
            }
            case PbFieldType::Float: {
                std::uint32_t bits = reader.ReadFixed32();
                float value;
                std::memcpy(&value, &bits, sizeof(value));
                lua_pushnumber(m_L, static_cast<double>(value));
                return;
            }
            case PbFieldType::Fixed32:
            case PbFieldType::SFixed32:
                PushInteger(field.type, reader.ReadFixed32());
                return;
            case PbFieldType::Fixed64:
            case PbFieldType::SFixed64:
                PushInteger(field.type, reader.ReadFixed64());
                return;
            case PbFieldType::String:
            case PbFieldType::Bytes: {
                std::string_view bytes = reader.ReadBytes("string");
                lua_pushlstring(m_L, bytes.data(), bytes.size());
                return;
            }
            case PbFieldType::Message: {
                std::string_view bytes = reader.ReadBytes("message");
                WireReader inner(bytes.data(), bytes.size(), reader.OffsetOf(bytes));
                DecodeMessage(*field.ref, inner, depth + 1, 0, -1);
                return;
            }
            case PbFieldType::Group:
                DecodeMessage(*field.ref, reader, depth + 1,
                              static_cast<std::uint32_t>(field.number), -1);
                return;
            case PbFieldType::Enum:
                PushEnum(*field.ref, static_cast<std::int32_t>(reader.ReadVarint()));
                return;
            default:
                PushInteger(field.type, reader.ReadVarint());
        }
    }

    void DecodeMapEntry(const PbField& field, int map, std::string_view bytes, std::size_t base,
                        int depth) {
        const PbType& entry = *field.ref;
        const PbField* keyField = entry.FieldByNumber(1);
        const PbField* valueField = entry.FieldByNumber(2);
        WireReader reader(bytes.data(), bytes.size(), base);
        lua_pushnil(m_L);
        lua_pushnil(m_L);
        int keySlot = lua_gettop(m_L) - 1;
        std::uint32_t number = 0;
        WireType wire = WireType::Varint;
        while (reader.ReadTag(&number, &wire)) {
            const PbField* target = number == 1 ? keyField : number == 2 ? valueField : nullptr;
            if (target == nullptr) {
                reader.SkipValue(number, wire, depth);
                continue;
            }
            if (wire != WireTypeFor(target->type)) {
                Mismatch(*target, wire, reader);
            }
            PushValue(*target, reader, depth);
            lua_replace(m_L, keySlot + (number == 1 ? 0 : 1));
        }
        if (lua_isnil(m_L, keySlot) && keyField != nullptr) {
            PushZero(*keyField);
            lua_replace(m_L, keySlot);
        }
        if (lua_isnil(m_L, keySlot + 1) && valueField != nullptr) {
            if (valueField->type == PbFieldType::Message) {
                WireReader empty(nullptr, 0, base);
                DecodeMessage(*valueField->ref, empty, depth + 1, 0, -1);
            } else {
                PushZero(*valueField);
            }
            lua_replace(m_L, keySlot + 1);
        }
        if (lua_isnil(m_L, keySlot) || lua_isnil(m_L, keySlot + 1)) {
            lua_pop(m_L, 2);
            return;
        }
        lua_rawset(m_L, map);
    }

    // Pushes the table of field `index` of the message at `table`, creating it (with room
    // for `expected` items) if needed.
    int PushContainer(int table, int keys, std::size_t index, bool isMap, int expected = 0) {
        lua_rawgeti(m_L, keys, static_cast<int>(index + 1));
        lua_rawget(m_L, table);
        if (!lua_istable(m_L, -1)) {
            lua_pop(m_L, 1);
            lua_createtable(m_L, expected, 0);
            SetSpecialMetatable(isMap ? "*map" : "*array", lua_gettop(m_L));
            lua_rawgeti(m_L, keys, static_cast<int>(index + 1));
            lua_pushvalue(m_L, -2);
            lua_rawset(m_L, table);
        }
        return lua_gettop(m_L);
    }

    // Reads fields of `type` until the reader's end (or the end tag of group
    // `groupNumber`); pushes the table (the one at `target` when given).
    void DecodeMessage(const PbType& type, WireReader& reader, int depth, std::uint32_t groupNumber,
                       int target) {
        if (depth > MAX_DEPTH) {
            reader.Fail("messages nested deeper than " + std::to_string(MAX_DEPTH));
        }
        if (!lua_checkstack(m_L, 12)) {
            reader.Fail("Lua stack exhausted");
        }
        if (target > 0) {
            lua_pushvalue(m_L, target);
        } else {
            lua_createtable(m_L, 0, static_cast<int>(type.fields.size()));
        }
        int table = lua_gettop(m_L);
        int keys = PushKeys(type);
        bool fillAfter = ApplyDefaults(type, table);
        Seen seen;
        const PbField* first = type.fields.empty() ? nullptr : &type.fields[0];
        std::uint32_t number = 0;
        WireType wire = WireType::Varint;
        bool closed = groupNumber == 0;
        while (reader.ReadTag(&number, &wire)) {
            if (wire == WireType::EndGroup) {
                if (number != groupNumber) {
                    reader.Fail("unexpected end of group " + std::to_string(number));
                }
                closed = true;
                break;
            }
            const PbField* field = type.FieldByNumber(number);
            if (field == nullptr) {
                reader.SkipValue(number, wire, depth);
                continue;
            }
            std::size_t index = static_cast<std::size_t>(field - first);
            if (field->isMap) {
                if (wire != WireType::Bytes) {
                    Mismatch(*field, wire, reader);
                }
                std::string_view bytes = reader.ReadBytes("map entry");
                int map = PushContainer(table, keys, index, true);
                DecodeMapEntry(*field, map, bytes, reader.OffsetOf(bytes), depth + 1);
                lua_pop(m_L, 1);
            } else if (field->Repeated()) {
                WireType expected = WireTypeFor(field->type);
                if (wire == WireType::Bytes && expected != WireType::Bytes) {
                    std::string_view bytes = reader.ReadBytes("packed field");
                    // Room for every item the run can hold (at most one per byte).
                    std::size_t items = bytes.size();
                    if (expected == WireType::Fixed32) {
                        items /= 4;
                    } else if (expected == WireType::Fixed64) {
                        items /= 8;
                    } else {
                        items = 0;
                        for (char c : bytes) {
                            items += (static_cast<unsigned char>(c) & 0x80) == 0;
                        }
                    }
                    int array =
                        PushContainer(table, keys, index, false,
                                      static_cast<int>(std::min<std::size_t>(items, 1u << 24)));
                    int n = static_cast<int>(lua_objlen(m_L, array));
                    WireReader packed(bytes.data(), bytes.size(), reader.OffsetOf(bytes));
                    while (!packed.AtEnd()) {
                        PushValue(*field, packed, depth);
                        lua_rawseti(m_L, array, ++n);
                    }
                    lua_pop(m_L, 1);
                } else {
                    if (wire != expected) {
                        Mismatch(*field, wire, reader);
                    }
                    int array = PushContainer(table, keys, index, false);
                    int n = static_cast<int>(lua_objlen(m_L, array));
                    PushValue(*field, reader, depth);
                    lua_rawseti(m_L, array, n + 1);
                    lua_pop(m_L, 1);
                }
            } else {
                if (wire != WireTypeFor(field->type)) {
                    Mismatch(*field, wire, reader);
                }
                lua_rawgeti(m_L, keys, static_cast<int>(index + 1));
                PushValue(*field, reader, depth);
                lua_rawset(m_L, table);
                if (fillAfter) {
                    seen.Mark(index, type.fields.size());
                }
                if (field->oneofIndex >= 0) {
                    // One member of a oneof at a time: the last one read clears the others.
                    const std::string& oneof =
                        type.oneofs[static_cast<std::size_t>(field->oneofIndex)];
                    lua_pushlstring(m_L, oneof.data(), oneof.size());
                    lua_pushvalue(m_L, -1);
                    lua_rawget(m_L, table);
                    lua_rawgeti(m_L, keys, static_cast<int>(index + 1));
                    if (lua_type(m_L, -2) == LUA_TSTRING && !lua_rawequal(m_L, -1, -2)) {
                        lua_pushvalue(m_L, -2);
                        lua_pushnil(m_L);
                        lua_rawset(m_L, table);
                    }
                    lua_replace(m_L, -2);
                    lua_rawset(m_L, table);
                }
            }
        }
        if (!closed) {
            reader.Fail("unterminated group " + std::to_string(groupNumber));
        }
        if (fillAfter) {
            FillSchemaDefaults(type, table, keys, &seen);
        }
        if (m_options.decodeDefaultArray || m_options.decodeDefaultMessage) {
            for (std::size_t i = 0; i < type.fields.size(); ++i) {
                const PbField& field = type.fields[i];
                bool array = field.Repeated() && m_options.decodeDefaultArray;
                bool message = !field.Repeated() && field.type == PbFieldType::Message &&
                               field.oneofIndex < 0 && m_options.decodeDefaultMessage;
                if (!array && !message) {
                    continue;
                }
                lua_rawgeti(m_L, keys, static_cast<int>(i + 1));
                lua_rawget(m_L, table);
                bool absent = lua_isnil(m_L, -1);
                lua_pop(m_L, 1);
                if (!absent) {
                    continue;
                }
                if (array) {
                    PushContainer(table, keys, i, field.isMap);
                    lua_pop(m_L, 1);
                } else if (depth < MAX_DEPTH) {
                    lua_rawgeti(m_L, keys, static_cast<int>(i + 1));
                    WireReader empty(nullptr, 0, reader.Offset());
                    DecodeMessage(*field.ref, empty, depth + 1, 0, -1);
                    lua_rawset(m_L, table);
                }
            }
        }
        lua_pop(m_L, 1);  // keys
        if (m_options.hooks) {
            EnvGet(HOOKS, &type);
            if (lua_isfunction(m_L, -1)) {
                lua_pushvalue(m_L, table);
                lua_call(m_L, 1, 1);
                if (!lua_isnil(m_L, -1)) {
                    lua_replace(m_L, table);
                    return;
                }
            }
            lua_pop(m_L, 1);
        }
    }

    // --- encoding ---------------------------------------------------------------------

    [[noreturn]] void Expected(const PbField& field, const char* what, int index) {
        throw engine::TypeMismatchError(std::string(what) + " expected for field '" + field.name +
                                        "', got " + luaL_typename(m_L, index));
    }

    std::uint64_t ToInteger(const PbField& field, int index) {
        if (lua_type(m_L, index) == LUA_TNUMBER) {
            double value = lua_tonumber(m_L, index);
            if (!(value >= -9223372036854775808.0 && value < 18446744073709551616.0)) {
                throw engine::ArgumentError("integer out of range for field '" + field.name + "'");
            }
            if (value < 0) {
                return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
            }
            return static_cast<std::uint64_t>(value);
        }
        if (lua_type(m_L, index) == LUA_TSTRING) {
            std::size_t length = 0;
            const char* text = lua_tolstring(m_L, index, &length);
            bool negative = false;
            auto parsed = ParseInteger64Text(std::string_view(text, length), &negative);
            if (parsed) {
                return negative ? ~*parsed + 1 : *parsed;
            }
            lua_Number number = lua_tonumber(m_L, index);
            if (number != 0 || lua_isnumber(m_L, index)) {
                return static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
            }
        }
        Expected(field, "number", index);
    }

    double ToNumber(const PbField& field, int index) {
        if (lua_type(m_L, index) == LUA_TNUMBER || lua_isnumber(m_L, index)) {
            return lua_tonumber(m_L, index);
        }
        Expected(field, "number", index);
    }

    std::int32_t ToEnum(const PbField& field, int index) {
        if (lua_type(m_L, index) == LUA_TSTRING) {
            std::size_t length = 0;
            const char* text = lua_tolstring(m_L, index, &length);
            const PbEnumValue* value = field.ref->ValueByName(std::string_view(text, length));
            if (value != nullptr) {
                return value->number;
            }
            if (!lua_isnumber(m_L, index)) {
                throw engine::ArgumentError("unknown enum value '" + std::string(text, length) +
                                            "' for field '" + field.name + "' (" + field.ref->name +
                                            ")");
            }
        }
        if (lua_isnumber(m_L, index)) {
            return static_cast<std::int32_t>(static_cast<std::int64_t>(lua_tonumber(m_L, index)));
        }
        Expected(field, "string or number", index);
    }

    // Applies the encode hook of `type` to the value at the top (replacing it).
    void EncodeHook(const PbType& type) {
        EnvGet(ENC_HOOKS, &type);
        if (!lua_isfunction(m_L, -1)) {
            lua_pop(m_L, 1);
            return;
        }
        lua_pushvalue(m_L, -2);
        lua_call(m_L, 1, 1);
        if (lua_isnil(m_L, -1)) {
            lua_pop(m_L, 1);
        } else {
            lua_replace(m_L, -2);
        }
    }

    // Writes the value at `index` without a tag; true when it was the zero value.
    bool EncodeScalar(const PbField& field, int index, WireWriter& writer) {
        switch (field.type) {
            case PbFieldType::Double: {
                double value = ToNumber(field, index);
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof(bits));
                writer.PutFixed64(bits);
                return bits == 0;
            }
            case PbFieldType::Float: {
                float value = static_cast<float>(ToNumber(field, index));
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof(bits));
                writer.PutFixed32(bits);
                return bits == 0;
            }
            case PbFieldType::Int64:
            case PbFieldType::UInt64: {
                std::uint64_t value = ToInteger(field, index);
                writer.PutVarint(value);
                return value == 0;
            }
            case PbFieldType::Int32: {
                auto value = static_cast<std::int32_t>(ToInteger(field, index));
                writer.PutVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
                return value == 0;
            }
            case PbFieldType::UInt32: {
                auto value = static_cast<std::uint32_t>(ToInteger(field, index));
                writer.PutVarint(value);
                return value == 0;
            }
            case PbFieldType::SInt32: {
                std::uint32_t value =
                    ZigZagEncode32(static_cast<std::int32_t>(ToInteger(field, index)));
                writer.PutVarint(value);
                return value == 0;
            }
            case PbFieldType::SInt64: {
                std::uint64_t value =
                    ZigZagEncode64(static_cast<std::int64_t>(ToInteger(field, index)));
                writer.PutVarint(value);
                return value == 0;
            }
            case PbFieldType::Fixed32:
            case PbFieldType::SFixed32: {
                auto value = static_cast<std::uint32_t>(ToInteger(field, index));
                writer.PutFixed32(value);
                return value == 0;
            }
            case PbFieldType::Fixed64:
            case PbFieldType::SFixed64: {
                std::uint64_t value = ToInteger(field, index);
                writer.PutFixed64(value);
                return value == 0;
            }
            case PbFieldType::Bool: {
                if (lua_type(m_L, index) != LUA_TBOOLEAN) {
                    Expected(field, "boolean", index);
                }
                bool value = lua_toboolean(m_L, index) != 0;
                writer.PutVarint(value ? 1 : 0);
                return !value;
            }
            case PbFieldType::Enum: {
                std::int32_t value = ToEnum(field, index);
                writer.PutVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
                return value == 0;
            }
            case PbFieldType::String:
            case PbFieldType::Bytes: {
                int type = lua_type(m_L, index);
                if (type != LUA_TSTRING && type != LUA_TNUMBER) {
                    Expected(field, "string", index);
                }
                std::size_t length = 0;
                const char* text = lua_tolstring(m_L, index, &length);
                writer.PutBytes(std::string_view(text, length));
                return length == 0;
            }
            case PbFieldType::Message:
            case PbFieldType::Group:
                return false;
        }
        return false;
    }

    // Writes the value at the top of the stack with its tag (and pops nothing); true when
    // it was a scalar's zero value.
    bool EncodeField(const PbField& field, WireWriter& writer, int depth) {
        int index = lua_gettop(m_L);
        if (field.type == PbFieldType::Message || field.type == PbFieldType::Group) {
            if (m_options.encodeHooks) {
                EncodeHook(*field.ref);
            }
            if (!lua_istable(m_L, index)) {
                Expected(field, "table", index);
            }
            if (field.type == PbFieldType::Group) {
                writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::StartGroup);
                EncodeMessage(*field.ref, index, writer, depth + 1);
                writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::EndGroup);
            } else {
                writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::Bytes);
                std::size_t mark = writer.BeginLength();
                EncodeMessage(*field.ref, index, writer, depth + 1);
                writer.EndLength(mark);
            }
            return false;
        }
        if (field.type == PbFieldType::Enum && m_options.encodeHooks) {
            EncodeHook(*field.ref);
        }
        writer.PutTag(static_cast<std::uint32_t>(field.number), WireTypeFor(field.type));
        return EncodeScalar(field, lua_gettop(m_L), writer);
    }

    void EncodeMap(const PbField& field, int map, WireWriter& writer, int depth) {
        const PbType& entry = *field.ref;
        const PbField* keyField = entry.FieldByNumber(1);
        const PbField* valueField = entry.FieldByNumber(2);
        if (keyField == nullptr || valueField == nullptr) {
            return;
        }
        lua_pushnil(m_L);
        while (lua_next(m_L, map) != 0) {
            writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::Bytes);
            std::size_t mark = writer.BeginLength();
            // The key is copied first: converting it to a string in place would confuse
            // lua_next.
            lua_pushvalue(m_L, -2);
            EncodeField(*keyField, writer, depth);
            lua_pop(m_L, 1);
            lua_pushvalue(m_L, -1);
            EncodeField(*valueField, writer, depth + 1);
            lua_pop(m_L, 2);
            writer.EndLength(mark);
        }
    }

    // Writes field `field` whose value (not nil) is at `value`.
    void EncodeFieldAt(const PbField& field, int value, WireWriter& writer, int depth) {
        if (field.Repeated()) {
            if (!lua_istable(m_L, value)) {
                Expected(field, "table", value);
            }
            if (field.isMap) {
                EncodeMap(field, value, writer, depth + 1);
                return;
            }
            int n = static_cast<int>(lua_objlen(m_L, value));
            if (field.packed) {
                if (n == 0) {
                    return;
                }
                writer.PutTag(static_cast<std::uint32_t>(field.number), WireType::Bytes);
                std::size_t mark = writer.BeginLength();
                for (int k = 1; k <= n; ++k) {
                    lua_rawgeti(m_L, value, k);
                    if (field.type == PbFieldType::Enum && m_options.encodeHooks) {
                        EncodeHook(*field.ref);
                    }
                    EncodeScalar(field, lua_gettop(m_L), writer);
                    lua_pop(m_L, 1);
                }
                writer.EndLength(mark);
                return;
            }
            for (int k = 1; k <= n; ++k) {
                lua_rawgeti(m_L, value, k);
                EncodeField(field, writer, depth);
                lua_pop(m_L, 1);
            }
            return;
        }
        // A zero value of a field without presence is written, then taken back.
        std::size_t mark = writer.Size();
        bool pushed = value != lua_gettop(m_L);
        if (pushed) {
            lua_pushvalue(m_L, value);
        }
        bool zero = EncodeField(field, writer, depth);
        if (pushed) {
            lua_pop(m_L, 1);
        }
        if (zero && !field.hasPresence && !m_options.encodeDefaults) {
            writer.Truncate(mark);
        }
    }

    void EncodeMessage(const PbType& type, int table, WireWriter& writer, int depth) {
        if (depth > MAX_DEPTH) {
            throw engine::ArgumentError("message '" + type.name + "' nested deeper than " +
                                        std::to_string(MAX_DEPTH) +
                                        " (a table that holds itself?)");
        }
        if (!lua_checkstack(m_L, 12)) {
            throw engine::InvalidOperationError("Lua stack exhausted");
        }
        int keys = lua_gettop(m_L) + 1;
        if (m_options.encodeOrder || !type.HasKeyIds(m_epoch)) {
            PushKeys(type);
        }
        if (m_options.encodeOrder) {
            for (std::size_t i = 0; i < type.fields.size(); ++i) {
                lua_rawgeti(m_L, keys, static_cast<int>(i + 1));
                lua_rawget(m_L, table);
                int value = lua_gettop(m_L);
                if (!lua_isnil(m_L, value)) {
                    EncodeFieldAt(type.fields[i], value, writer, depth);
                }
                lua_settop(m_L, value - 1);
            }
        } else {
            // The table's own keys, in the order lua_next gives them; keys that name no
            // field are left alone.
            lua_pushnil(m_L);
            while (lua_next(m_L, table) != 0) {
                int value = lua_gettop(m_L);
                if (lua_type(m_L, value - 1) == LUA_TSTRING) {
                    int index = type.KeyIndex(lua_tolstring(m_L, value - 1, nullptr));
                    if (index >= 0) {
                        EncodeFieldAt(type.fields[static_cast<std::size_t>(index)], value, writer,
                                      depth);
                    }
                }
                lua_settop(m_L, value - 1);
            }
        }
        lua_settop(m_L, keys - 1);
    }

    lua_State* m_L;
    const PbOptions& m_options;
    int m_env = 0;
    PbStateBox* m_box = nullptr;
    std::uint64_t m_epoch = 0;
};

// --- module functions -----------------------------------------------------------------

std::string_view CheckBytes(lua_State* L, int arg) {
    std::size_t length = 0;
    const char* data = luaL_checklstring(L, arg, &length);
    return std::string_view(data, length);
}

int LoadBytes(lua_State* L, PbModule& module, std::string_view bytes) {
    std::size_t offset = 0;
    bool ok = Current(L, module).schema->Load(bytes, &offset);
    if (ok) {
        DropCaches(L, module);
    }
    lua_pushboolean(L, ok);
    lua_pushinteger(L, static_cast<lua_Integer>(offset));
    return 2;
}

int Load(lua_State* L) {
    PbModule& module = Module(L);
    std::string_view bytes = CheckBytes(L, 1);
    return LuaGuarded(L, [&] { return LoadBytes(L, module, bytes); });
}

int LoadFile(lua_State* L) {
    PbModule& module = Module(L);
    const char* path = luaL_checkstring(L, 1);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            bytes = content.str();
        }
        if (!in || bytes.size() > MAX_SCHEMA_FILE) {
            lua_pushboolean(L, 0);
            lua_pushinteger(L, 0);
            return 2;
        }
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    bytes.clear();
    std::string_view view = CheckBytes(L, -1);
    return LuaGuarded(L, [&] { return LoadBytes(L, module, view); });
}

int Clear(lua_State* L) {
    PbModule& module = Module(L);
    PbSchema& schema = *Current(L, module).schema;
    if (lua_isnoneornil(L, 1)) {
        schema.Clear();
    } else {
        schema.Clear(CheckBytes(L, 1));
    }
    DropCaches(L, module);
    return 0;
}

// Encodes the table at `table` as `type`; pushes the bytes.
void EncodeTo(lua_State* L, PbModule& module, const PbType& type, int table) {
    PbWalk walk(L, module);
    if (module.options.encodeHooks) {
        lua_pushvalue(L, table);
        walk.ApplyEncodeHook(type);
        table = lua_gettop(L);
        if (!lua_istable(L, table)) {
            throw engine::TypeMismatchError("the encode hook of '" + type.name +
                                            "' returned no table");
        }
    }
    WireWriter writer;
    walk.Encode(type, table, writer);
    lua_pushlstring(L, writer.View().data(), writer.Size());
}

int Encode(lua_State* L) {
    PbModule& module = Module(L);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    return LuaGuarded(L, [&] {
        const PbType& type = CheckType(L, module, 1);
        EncodeTo(L, module, type, 2);
        return 1;
    });
}

int Decode(lua_State* L) {
    PbModule& module = Module(L);
    std::string_view bytes;
    if (!lua_isnoneornil(L, 2)) {
        bytes = CheckBytes(L, 2);
    }
    bool into = lua_istable(L, 3);
    lua_settop(L, 3);
    return LuaGuarded(L, [&] {
        const PbType& type = CheckType(L, module, 1);
        PbWalk walk(L, module);
        if (into) {
            walk.DecodeInto(type, bytes, 3);
        } else {
            walk.Decode(type, bytes);
        }
        return 1;
    });
}

int Pack(lua_State* L) {
    PbModule& module = Module(L);
    return LuaGuarded(L, [&] {
        const PbType& type = CheckType(L, module, 1);
        int count = lua_gettop(L) - 1;
        lua_createtable(L, 0, static_cast<int>(type.fields.size()));
        int table = lua_gettop(L);
        for (int i = 0; i < count && static_cast<std::size_t>(i) < type.fields.size(); ++i) {
            const std::string& name = type.fields[static_cast<std::size_t>(i)].name;
            lua_pushlstring(L, name.data(), name.size());
            lua_pushvalue(L, i + 2);
            lua_rawset(L, table);
        }
        EncodeTo(L, module, type, table);
        return 1;
    });
}

int Unpack(lua_State* L) {
    PbModule& module = Module(L);
    std::string_view bytes = CheckBytes(L, 1);
    lua_settop(L, 2);
    return LuaGuarded(L, [&] {
        const PbType& type = CheckType(L, module, 2);
        PbWalk walk(L, module);
        walk.Decode(type, bytes);
        int table = lua_gettop(L);
        int count = static_cast<int>(type.fields.size());
        if (!lua_checkstack(L, count + 2)) {
            throw engine::InvalidOperationError("too many fields to unpack");
        }
        for (const PbField& field : type.fields) {
            lua_pushlstring(L, field.name.data(), field.name.size());
            lua_rawget(L, table);
        }
        return count;
    });
}

const char* KindName(const PbType& type) {
    switch (type.kind) {
        case PbType::Kind::Enum:
            return "enum";
        case PbType::Kind::Map:
            return "map";
        default:
            return "message";
    }
}

int PushTypeInfo(lua_State* L, const PbType& type) {
    lua_pushlstring(L, type.name.data(), type.name.size());
    lua_pushlstring(L, type.basename.data(), type.basename.size());
    lua_pushstring(L, KindName(type));
    return 3;
}

int TypeInfo(lua_State* L) {
    PbModule& module = Module(L);
    std::string_view name = CheckBytes(L, 1);
    PbType* type = Current(L, module).schema->Find(name);
    if (type == nullptr) {
        return 0;
    }
    return PushTypeInfo(L, *type);
}

int TypesNext(lua_State* L) {
    PbModule& module = Module(L);
    int index = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    while (true) {
        lua_rawgeti(L, lua_upvalueindex(2), ++index);
        if (lua_isnil(L, -1)) {
            return 0;
        }
        lua_pushinteger(L, index);
        lua_replace(L, lua_upvalueindex(3));
        PbType* type = Current(L, module).schema->Find(CheckBytes(L, -1));
        lua_pop(L, 1);
        if (type != nullptr) {
            return PushTypeInfo(L, *type);
        }
    }
}

int Types(lua_State* L) {
    PbModule& module = Module(L);
    std::vector<PbType*> types = Current(L, module).schema->Types();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_createtable(L, static_cast<int>(types.size()), 0);
    for (std::size_t i = 0; i < types.size(); ++i) {
        lua_pushlstring(L, types[i]->name.data(), types[i]->name.size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 3);
    return 1;
}

const char* LabelName(const PbField& field) {
    if (field.Repeated()) {
        return field.packed ? "packed" : "repeated";
    }
    return "optional";
}

int PushFieldInfo(lua_State* L, PbModule& module, const PbType& type, const PbField& field) {
    lua_pushlstring(L, field.name.data(), field.name.size());
    lua_pushinteger(L, field.number);
    if (field.ref != nullptr) {
        lua_pushlstring(L, field.ref->name.data(), field.ref->name.size());
    } else {
        lua_pushstring(L, PbFieldTypeName(field.type));
    }
    if (field.defaultText) {
        PbWalk walk(L, module);
        walk.PushDeclaredDefault(field);
        lua_replace(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_pushstring(L, LabelName(field));
    if (field.oneofIndex >= 0) {
        const std::string& oneof = type.oneofs[static_cast<std::size_t>(field.oneofIndex)];
        lua_pushlstring(L, oneof.data(), oneof.size());
        lua_pushinteger(L, field.oneofIndex + 1);
        return 7;
    }
    return 5;
}

int FieldsNext(lua_State* L) {
    PbModule& module = Module(L);
    auto* type = static_cast<PbType*>(lua_touserdata(L, lua_upvalueindex(2)));
    auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    if (index >= type->fields.size()) {
        return 0;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(index + 1));
    lua_replace(L, lua_upvalueindex(3));
    return LuaGuarded(L, [&] { return PushFieldInfo(L, module, *type, type->fields[index]); });
}

int Fields(lua_State* L) {
    PbModule& module = Module(L);
    return LuaGuarded(L, [&] {
        PbType& type = CheckType(L, module, 1);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushlightuserdata(L, &type);
        lua_pushinteger(L, 0);
        lua_pushcclosure(L, FieldsNext, 3);
        return 1;
    });
}

int Field(lua_State* L) {
    PbModule& module = Module(L);
    return LuaGuarded(L, [&] {
        PbType& type = CheckType(L, module, 1);
        const PbField* field = nullptr;
        if (lua_type(L, 2) == LUA_TNUMBER) {
            field = type.FieldByNumber(static_cast<std::uint32_t>(lua_tointeger(L, 2)));
        } else {
            field = type.FieldByName(CheckBytes(L, 2));
        }
        if (field == nullptr) {
            return 0;
        }
        return PushFieldInfo(L, module, type, *field);
    });
}

struct FormatName {
    char format;
    const char* name;
};
constexpr FormatName FORMATS[] = {
    {'i', "int32"},   {'u', "uint32"}, {'j', "sint32"}, {'x', "fixed32"}, {'y', "sfixed32"},
    {'I', "int64"},   {'U', "uint64"}, {'J', "sint64"}, {'X', "fixed64"}, {'Y', "sfixed64"},
    {'f', "float"},   {'F', "double"}, {'b', "bool"},   {'s', "string"},  {'s', "bytes"},
    {'s', "message"}, {'v', "enum"},   {'s', "group"},
};

int TypeFormat(lua_State* L) {
    std::string_view name = CheckBytes(L, 1);
    if (name.size() == 1) {
        for (const FormatName& entry : FORMATS) {
            if (entry.format == name[0]) {
                lua_pushstring(L, entry.name);
                return 1;
            }
        }
    }
    for (const FormatName& entry : FORMATS) {
        if (name == entry.name) {
            char format[2] = {entry.format, '\0'};
            lua_pushstring(L, format);
            return 1;
        }
    }
    PbType* type = Current(L, Module(L)).schema->Find(name);
    if (type != nullptr) {
        lua_pushstring(L, type->kind == PbType::Kind::Enum ? "v" : "s");
        return 1;
    }
    lua_pushstring(L, "!");
    return 1;
}

int Enum(lua_State* L) {
    PbModule& module = Module(L);
    return LuaGuarded(L, [&] {
        PbType& type = CheckType(L, module, 1);
        if (lua_type(L, 2) == LUA_TNUMBER) {
            const PbEnumValue* value =
                type.ValueByNumber(static_cast<std::int32_t>(lua_tointeger(L, 2)));
            if (value == nullptr) {
                return 0;
            }
            lua_pushlstring(L, value->name.data(), value->name.size());
            return 1;
        }
        const PbEnumValue* value = type.ValueByName(CheckBytes(L, 2));
        if (value == nullptr) {
            return 0;
        }
        lua_pushinteger(L, value->number);
        return 1;
    });
}

// pb.defaults(type [, table | nil]); "*map" and "*array" name the decoded containers'
// metatables.
int Defaults(lua_State* L) {
    PbModule& module = Module(L);
    std::string_view name = CheckBytes(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktype(L, 2, LUA_TTABLE);
    }
    lua_settop(L, 2);
    return LuaGuarded(L, [&] {
        if (name == "*map" || name == "*array") {
            PushEnvSlot(L, module, SPECIAL);
            lua_pushlstring(L, name.data(), name.size());
            lua_rawget(L, -2);
            if (set) {
                lua_pushlstring(L, name.data(), name.size());
                lua_pushvalue(L, 2);
                lua_rawset(L, -4);
            }
            return 1;
        }
        const PbType& type = CheckType(L, module, 1);
        PbWalk walk(L, module);
        walk.PushDefaults(type);
        if (set) {
            if (!lua_isnil(L, 2)) {
                Current(L, module).userDefaults = true;
            }
            PushEnvSlot(L, module, USER_DEFAULTS);
            lua_pushlightuserdata(L, const_cast<PbType*>(&type));
            lua_pushvalue(L, 2);
            lua_rawset(L, -3);
            lua_pop(L, 1);
            PushEnvSlot(L, module, METATABLES);
            lua_pushlightuserdata(L, const_cast<PbType*>(&type));
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        return 1;
    });
}

int SetHook(lua_State* L, int slot) {
    PbModule& module = Module(L);
    bool set = lua_gettop(L) >= 2;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktype(L, 2, LUA_TFUNCTION);
    }
    lua_settop(L, 2);
    return LuaGuarded(L, [&] {
        const PbType& type = CheckType(L, module, 1);
        PushEnvSlot(L, module, slot);
        lua_pushlightuserdata(L, const_cast<PbType*>(&type));
        lua_rawget(L, -2);
        if (set) {
            lua_pushlightuserdata(L, const_cast<PbType*>(&type));
            lua_pushvalue(L, 2);
            lua_rawset(L, -4);
        }
        return 1;
    });
}

int Hook(lua_State* L) {
    return SetHook(L, HOOKS);
}

int EncodeHookFn(lua_State* L) {
    return SetHook(L, ENC_HOOKS);
}

int Option(lua_State* L) {
    PbOptions& options = Module(L).options;
    std::string_view name = CheckBytes(L, 1);
    struct Entry {
        const char* name;
        void (*apply)(PbOptions&);
    };
    static const Entry ENTRIES[] = {
        {"enum_as_name", [](PbOptions& o) { o.enumAsName = true; }},
        {"enum_as_value", [](PbOptions& o) { o.enumAsName = false; }},
        {"int64_as_number", [](PbOptions& o) { o.int64 = Int64Mode::Number; }},
        {"int64_as_string", [](PbOptions& o) { o.int64 = Int64Mode::String; }},
        {"int64_as_hexstring", [](PbOptions& o) { o.int64 = Int64Mode::Hex; }},
        {"auto_default_values", [](PbOptions& o) { o.defaults = DefaultsMode::Auto; }},
        {"no_default_values", [](PbOptions& o) { o.defaults = DefaultsMode::None; }},
        {"use_default_values", [](PbOptions& o) { o.defaults = DefaultsMode::Copy; }},
        {"use_default_metatable", [](PbOptions& o) { o.defaults = DefaultsMode::Metatable; }},
        {"enable_hooks", [](PbOptions& o) { o.hooks = true; }},
        {"disable_hooks", [](PbOptions& o) { o.hooks = false; }},
        {"enable_enchooks", [](PbOptions& o) { o.encodeHooks = true; }},
        {"disable_enchooks", [](PbOptions& o) { o.encodeHooks = false; }},
        {"encode_default_values", [](PbOptions& o) { o.encodeDefaults = true; }},
        {"no_encode_default_values", [](PbOptions& o) { o.encodeDefaults = false; }},
        {"decode_default_array", [](PbOptions& o) { o.decodeDefaultArray = true; }},
        {"no_decode_default_array", [](PbOptions& o) { o.decodeDefaultArray = false; }},
        {"decode_default_message", [](PbOptions& o) { o.decodeDefaultMessage = true; }},
        {"no_decode_default_message", [](PbOptions& o) { o.decodeDefaultMessage = false; }},
        {"encode_order", [](PbOptions& o) { o.encodeOrder = true; }},
        {"no_encode_order", [](PbOptions& o) { o.encodeOrder = false; }},
    };
    for (const Entry& entry : ENTRIES) {
        if (name == entry.name) {
            entry.apply(options);
            lua_pushboolean(L, 1);
            return 1;
        }
    }
    lua_pushboolean(L, 0);
    return 1;
}

int State(lua_State* L) {
    PbModule& module = Module(L);
    if (module.current != nullptr) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, module.stateRef);
    } else {
        lua_pushnil(L);
    }
    if (lua_gettop(L) == 1) {
        return 1;  // pb.state(): the current state only
    }
    if (lua_isnil(L, 1)) {
        if (module.current != nullptr) {
            luaL_unref(L, LUA_REGISTRYINDEX, module.stateRef);
            module.stateRef = LUA_NOREF;
            module.current = nullptr;
        }
        return 1;
    }
    auto* box = static_cast<PbStateBox*>(luaL_checkudata(L, 1, STATE_META));
    if (box->schema == nullptr) {
        return luaL_argerror(L, 1, "state already collected");
    }
    if (module.current != nullptr) {
        luaL_unref(L, LUA_REGISTRYINDEX, module.stateRef);
    }
    lua_pushvalue(L, 1);
    module.stateRef = luaL_ref(L, LUA_REGISTRYINDEX);
    module.current = box;
    return 1;
}

int ToHex(lua_State* L) {
    std::string_view bytes = CheckBytes(L, 1);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(' ');
        }
        auto byte = static_cast<unsigned char>(bytes[i]);
        out.push_back("0123456789ABCDEF"[byte >> 4]);
        out.push_back("0123456789ABCDEF"[byte & 15]);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int FromHex(lua_State* L) {
    std::string_view text = CheckBytes(L, 1);
    std::string out;
    int high = -1;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

const luaL_Reg FUNCTIONS[] = {
    {"clear", Clear},       {"load", Load},
    {"loadfile", LoadFile}, {"encode", Encode},
    {"decode", Decode},     {"pack", Pack},
    {"unpack", Unpack},     {"types", Types},
    {"type", TypeInfo},     {"fields", Fields},
    {"field", Field},       {"typefmt", TypeFormat},
    {"enum", Enum},         {"defaults", Defaults},
    {"hook", Hook},         {"encode_hook", EncodeHookFn},
    {"option", Option},     {"state", State},
    {"tohex", ToHex},       {"fromhex", FromHex},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace codec

extern "C" int luaopen_pb(lua_State* L) {
    lua_newtable(L);
    auto* module = static_cast<codec::PbModule*>(lua_newuserdata(L, sizeof(codec::PbModule)));
    new (module) codec::PbModule();
    luaL_openlib(L, nullptr, codec::FUNCTIONS, 1);
    return 1;
}
