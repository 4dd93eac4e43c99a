// The `sproto.core` module: sproto's core interface over Sproto.
//
// Schemas and their types reach Lua as light userdata, as the game's Lua-side wrapper
// expects (it frees a schema with deleteproto). Every call checks that a light userdata
// it is given is a live schema or a type of one, so a stale or foreign pointer is an
// error, not a crash. saveproto/loadproto share a schema between Lua states of the
// process through 16 slots.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "codec/CodecModules.h"
#include "codec/LuaGuard.h"
#include "codec/Sproto.h"
#include "engine/core/Coding.h"
#include "engine/core/Errors.h"

namespace codec {
namespace {

constexpr int MAX_SPROTO_DEPTH = 64;
constexpr int SAVED_SLOTS = 16;

struct Registry {
    std::mutex mutex;
    struct Live {
        std::shared_ptr<Sproto> sproto;
        int count = 0;
    };
    std::unordered_map<const Sproto*, Live> live;
    std::unordered_map<const SprotoType*, const Sproto*> types;
    std::shared_ptr<Sproto> slots[SAVED_SLOTS];

    void AddLocked(const std::shared_ptr<Sproto>& sproto) {
        Live& entry = live[sproto.get()];
        if (entry.count++ == 0) {
            entry.sproto = sproto;
            for (const auto& type : sproto->Types()) {
                types[type.get()] = sproto.get();
            }
        }
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

const Sproto& CheckSproto(lua_State* L, int arg) {
    const void* pointer = lua_touserdata(L, arg);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.live.find(static_cast<const Sproto*>(pointer));
    if (pointer == nullptr || it == registry.live.end()) {
        throw engine::ArgumentError("bad argument #" + std::to_string(arg) +
                                    " (sproto object expected)");
    }
    return *it->second.sproto;
}

const SprotoType& CheckSprotoType(lua_State* L, int arg) {
    const void* pointer = lua_touserdata(L, arg);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (pointer == nullptr ||
        registry.types.find(static_cast<const SprotoType*>(pointer)) == registry.types.end()) {
        throw engine::ArgumentError("bad argument #" + std::to_string(arg) +
                                    " (sproto type expected)");
    }
    return *static_cast<const SprotoType*>(pointer);
}

// The bytes of argument `arg`: a string, or a light userdata followed by its size.
std::string_view CheckData(lua_State* L, int arg, int* next) {
    if (lua_type(L, arg) == LUA_TLIGHTUSERDATA) {
        const void* pointer = lua_touserdata(L, arg);
        lua_Integer size = luaL_checkinteger(L, arg + 1);
        if (size < 0 || (pointer == nullptr && size != 0)) {
            throw engine::ArgumentError("invalid pointer and size");
        }
        *next = arg + 2;
        return std::string_view(static_cast<const char*>(pointer), static_cast<std::size_t>(size));
    }
    std::size_t length = 0;
    const char* data = luaL_checklstring(L, arg, &length);
    *next = arg + 1;
    return std::string_view(data, length);
}

void PutLength(std::string& out, std::size_t at, std::size_t length) {
    if (length > UINT32_MAX) {
        throw engine::ArgumentError("sproto value too large");
    }
    engine::EncodeFixed32(&out[at], static_cast<std::uint32_t>(length));
}

void PutU32(std::string& out, std::uint32_t value) {
    engine::PutFixed32(&out, value);
}

void PutU64(std::string& out, std::uint64_t value) {
    char bytes[8];
    engine::EncodeFixed64(bytes, value);
    out.append(bytes, 8);
}

class SprotoWalk {
public:
    explicit SprotoWalk(lua_State* L) : m_L(L) {}

    void Encode(const SprotoType& type, int table, std::string& out) {
        EncodeStruct(type, table, out, 0);
    }

    // Pushes the decoded table; returns the bytes used.
    std::size_t Decode(const SprotoType& type, std::string_view data, int target) {
        return DecodeStruct(type, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                            0, target);
    }

private:
    [[noreturn]] void Wrong(const SprotoField& field, const char* what, int index) {
        throw engine::TypeMismatchError("." + field.name + " is not " + what + " (" +
                                        luaL_typename(m_L, index) + ")");
    }

    std::int64_t ToInteger(const SprotoField& field, int index) {
        if (!lua_isnumber(m_L, index)) {
            Wrong(field, "an integer", index);
        }
        double value = lua_tonumber(m_L, index);
        if (field.decimal != 0) {
            value = std::floor(value * static_cast<double>(field.decimal) + 0.5);
        }
        if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
            throw engine::ArgumentError("." + field.name + " is out of the 64-bit range");
        }
        return static_cast<std::int64_t>(value);
    }

    double ToDouble(const SprotoField& field, int index) {
        if (!lua_isnumber(m_L, index)) {
            Wrong(field, "a number", index);
        }
        return lua_tonumber(m_L, index);
    }

    std::string_view ToString(const SprotoField& field, int index) {
        if (lua_type(m_L, index) != LUA_TSTRING && lua_type(m_L, index) != LUA_TNUMBER) {
            Wrong(field, "a string", index);
        }
        std::size_t length = 0;
        const char* text = lua_tolstring(m_L, index, &length);
        return std::string_view(text, length);
    }

    bool ToBoolean(const SprotoField& field, int index) {
        if (lua_type(m_L, index) != LUA_TBOOLEAN) {
            Wrong(field, "a boolean", index);
        }
        return lua_toboolean(m_L, index) != 0;
    }

    // Writes one struct element of an array: its length and content.
    void EncodeElement(const SprotoType& type, int table, std::string& out, int depth) {
        std::size_t at = out.size();
        out.append(4, '\0');
        EncodeStruct(type, table, out, depth + 1);
        PutLength(out, at, out.size() - at - 4);
    }

    void EncodeArray(const SprotoField& field, int array, std::string& out, int depth) {
        if (!lua_istable(m_L, array)) {
            Wrong(field, "a table", array);
        }
        if (field.kind == SprotoField::Kind::Struct && field.key != nullptr) {
            lua_pushnil(m_L);
            while (lua_next(m_L, array) != 0) {
                int value = lua_gettop(m_L);
                if (field.map) {
                    // key -> value: the element struct is made of the pair.
                    lua_createtable(m_L, 0, 2);
                    lua_pushvalue(m_L, value - 1);
                    lua_setfield(m_L, -2, field.type->fields[0].name.c_str());
                    lua_pushvalue(m_L, value);
                    lua_setfield(m_L, -2, field.type->fields[1].name.c_str());
                    EncodeElement(*field.type, lua_gettop(m_L), out, depth);
                    lua_pop(m_L, 1);
                } else {
                    if (!lua_istable(m_L, value)) {
                        Wrong(field, "a table of structs", value);
                    }
                    EncodeElement(*field.type, value, out, depth);
                }
                lua_pop(m_L, 1);
            }
            return;
        }
        int n = static_cast<int>(lua_objlen(m_L, array));
        if (n == 0) {
            return;
        }
        switch (field.kind) {
            case SprotoField::Kind::Integer: {
                bool wide = false;
                for (int i = 1; i <= n && !wide; ++i) {
                    lua_rawgeti(m_L, array, i);
                    std::int64_t v = ToInteger(field, lua_gettop(m_L));
                    wide = v < INT32_MIN || v > INT32_MAX;
                    lua_pop(m_L, 1);
                }
                out.push_back(wide ? 8 : 4);
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(m_L, array, i);
                    std::int64_t v = ToInteger(field, lua_gettop(m_L));
                    if (wide) {
                        PutU64(out, static_cast<std::uint64_t>(v));
                    } else {
                        PutU32(out, static_cast<std::uint32_t>(v));
                    }
                    lua_pop(m_L, 1);
                }
                return;
            }
            case SprotoField::Kind::Boolean:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(m_L, array, i);
                    out.push_back(ToBoolean(field, lua_gettop(m_L)) ? 1 : 0);
                    lua_pop(m_L, 1);
                }
                return;
            case SprotoField::Kind::Double:
                out.push_back(8);
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(m_L, array, i);
                    double v = ToDouble(field, lua_gettop(m_L));
                    std::uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    PutU64(out, bits);
                    lua_pop(m_L, 1);
                }
                return;
            case SprotoField::Kind::String:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(m_L, array, i);
                    std::string_view text = ToString(field, lua_gettop(m_L));
                    PutU32(out, static_cast<std::uint32_t>(text.size()));
                    out.append(text.data(), text.size());
                    lua_pop(m_L, 1);
                }
                return;
            case SprotoField::Kind::Struct:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(m_L, array, i);
                    if (!lua_istable(m_L, -1)) {
                        Wrong(field, "a table of structs", lua_gettop(m_L));
                    }
                    EncodeElement(*field.type, lua_gettop(m_L), out, depth);
                    lua_pop(m_L, 1);
                }
                return;
        }
    }

    void EncodeStruct(const SprotoType& type, int table, std::string& out, int depth) {
        if (depth > MAX_SPROTO_DEPTH) {
            throw engine::ArgumentError("sproto struct '" + type.name + "' nested deeper than " +
                                        std::to_string(MAX_SPROTO_DEPTH) +
                                        " (a table that holds itself?)");
        }
        std::size_t count = type.fields.size();
        if (!lua_checkstack(m_L, static_cast<int>(count) + 8)) {
            throw engine::InvalidOperationError("Lua stack exhausted");
        }
        int base = lua_gettop(m_L);
        for (const SprotoField& field : type.fields) {
            lua_getfield(m_L, table, field.name.c_str());
        }
        // Field words: a skip word before a gap in the tags, then the value or 0.
        std::uint16_t small[64];
        std::vector<std::uint16_t> large;
        std::uint16_t* words = small;
        if (count * 2 > 64) {
            large.resize(count * 2);
            words = large.data();
        }
        std::size_t wordCount = 0;
        int lastTag = -1;
        for (std::size_t i = 0; i < count; ++i) {
            int index = base + 1 + static_cast<int>(i);
            if (lua_isnil(m_L, index)) {
                continue;
            }
            const SprotoField& field = type.fields[i];
            std::uint16_t word = 0;
            if (!field.array) {
                if (field.kind == SprotoField::Kind::Integer) {
                    std::int64_t v = ToInteger(field, index);
                    if (v >= 0 && v < 0x7fff) {
                        word = static_cast<std::uint16_t>((v + 1) * 2);
                    }
                } else if (field.kind == SprotoField::Kind::Boolean) {
                    word = ToBoolean(field, index) ? 4 : 2;
                }
            }
            if (field.tag > lastTag + 1) {
                words[wordCount++] = static_cast<std::uint16_t>((field.tag - lastTag - 1) * 2 - 1);
            }
            words[wordCount++] = word;
            lastTag = field.tag;
        }
        char header[2];
        engine::EncodeFixed16(header, static_cast<std::uint16_t>(wordCount));
        out.append(header, 2);
        for (std::size_t w = 0; w < wordCount; ++w) {
            engine::EncodeFixed16(header, words[w]);
            out.append(header, 2);
        }
        for (std::size_t i = 0; i < count; ++i) {
            int index = base + 1 + static_cast<int>(i);
            if (lua_isnil(m_L, index)) {
                continue;
            }
            const SprotoField& field = type.fields[i];
            if (field.array) {
                std::size_t at = out.size();
                out.append(4, '\0');
                EncodeArray(field, index, out, depth);
                PutLength(out, at, out.size() - at - 4);
                continue;
            }
            switch (field.kind) {
                case SprotoField::Kind::Integer: {
                    std::int64_t v = ToInteger(field, index);
                    if (v >= 0 && v < 0x7fff) {
                        break;
                    }
                    if (v >= INT32_MIN && v <= INT32_MAX) {
                        PutU32(out, 4);
                        PutU32(out, static_cast<std::uint32_t>(v));
                    } else {
                        PutU32(out, 8);
                        PutU64(out, static_cast<std::uint64_t>(v));
                    }
                    break;
                }
                case SprotoField::Kind::Boolean:
                    break;
                case SprotoField::Kind::Double: {
                    double v = ToDouble(field, index);
                    std::uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    PutU32(out, 8);
                    PutU64(out, bits);
                    break;
                }
                case SprotoField::Kind::String: {
                    std::string_view text = ToString(field, index);
                    PutU32(out, static_cast<std::uint32_t>(text.size()));
                    out.append(text.data(), text.size());
                    break;
                }
                case SprotoField::Kind::Struct:
                    if (!lua_istable(m_L, index)) {
                        Wrong(field, "a table", index);
                    }
                    EncodeElement(*field.type, index, out, depth);
                    break;
            }
        }
        lua_settop(m_L, base);
    }

    void PushInteger(const SprotoField& field, std::int64_t value) {
        if (field.decimal != 0) {
            lua_pushnumber(m_L, static_cast<double>(value) / static_cast<double>(field.decimal));
        } else {
            lua_pushnumber(m_L, static_cast<double>(value));
        }
    }

    [[noreturn]] void Bad(const SprotoField& field, const std::string& what) {
        throw SprotoError("invalid sproto message: field ." + field.name + " " + what);
    }

    void DecodeArray(const SprotoField& field, const std::uint8_t* data, std::uint32_t size,
                     int depth) {
        switch (field.kind) {
            case SprotoField::Kind::Integer:
            case SprotoField::Kind::Double: {
                if (size == 0) {
                    lua_newtable(m_L);
                    return;
                }
                std::uint32_t width = data[0];
                bool ok = field.kind == SprotoField::Kind::Double ? width == 8
                                                                  : (width == 4 || width == 8);
                if (!ok || (size - 1) % width != 0) {
                    Bad(field, "has an array of " + std::to_string(width) + "-byte items in " +
                                   std::to_string(size) + " bytes");
                }
                int n = static_cast<int>((size - 1) / width);
                lua_createtable(m_L, n, 0);
                const std::uint8_t* p = data + 1;
                for (int i = 1; i <= n; ++i, p += width) {
                    if (field.kind == SprotoField::Kind::Double) {
                        std::uint64_t bits = engine::DecodeFixed64(p);
                        double v;
                        std::memcpy(&v, &bits, 8);
                        lua_pushnumber(m_L, v);
                    } else if (width == 4) {
                        PushInteger(field, engine::DecodeFixedInt32(p));
                    } else {
                        PushInteger(field, static_cast<std::int64_t>(engine::DecodeFixed64(p)));
                    }
                    lua_rawseti(m_L, -2, i);
                }
                return;
            }
            case SprotoField::Kind::Boolean:
                lua_createtable(m_L, static_cast<int>(size), 0);
                for (std::uint32_t i = 0; i < size; ++i) {
                    lua_pushboolean(m_L, data[i] != 0);
                    lua_rawseti(m_L, -2, static_cast<int>(i + 1));
                }
                return;
            case SprotoField::Kind::String:
            case SprotoField::Kind::Struct: {
                lua_newtable(m_L);
                int table = lua_gettop(m_L);
                const std::uint8_t* p = data;
                const std::uint8_t* end = data + size;
                int n = 0;
                while (p < end) {
                    if (end - p < 4) {
                        Bad(field, "has an array item cut off");
                    }
                    std::uint32_t length = engine::DecodeFixed32(p);
                    if (static_cast<std::size_t>(end - p - 4) < length) {
                        Bad(field, "has an array item past the end");
                    }
                    if (field.kind == SprotoField::Kind::String) {
                        lua_pushlstring(m_L, reinterpret_cast<const char*>(p + 4), length);
                        lua_rawseti(m_L, table, ++n);
                    } else {
                        DecodeStruct(*field.type, p + 4, length, depth + 1, 0);
                        int element = lua_gettop(m_L);
                        if (field.key == nullptr) {
                            lua_rawseti(m_L, table, ++n);
                        } else {
                            lua_getfield(m_L, element, field.key->name.c_str());
                            if (lua_isnil(m_L, -1)) {
                                Bad(field, "has an item without its key ." + field.key->name);
                            }
                            if (field.map) {
                                lua_getfield(m_L, element, field.type->fields[1].name.c_str());
                            } else {
                                lua_pushvalue(m_L, element);
                            }
                            lua_rawset(m_L, table);
                            lua_pop(m_L, 1);
                        }
                    }
                    p += 4 + length;
                }
                return;
            }
        }
    }

    std::size_t DecodeStruct(const SprotoType& type, const std::uint8_t* data, std::size_t size,
                             int depth, int target) {
        if (depth > MAX_SPROTO_DEPTH) {
            throw SprotoError("invalid sproto message: structs nested deeper than " +
                              std::to_string(MAX_SPROTO_DEPTH));
        }
        if (!lua_checkstack(m_L, 8)) {
            throw SprotoError("Lua stack exhausted");
        }
        SprotoStructReader reader(data, size);
        if (target > 0) {
            lua_pushvalue(m_L, target);
        } else {
            lua_createtable(m_L, 0, static_cast<int>(type.fields.size()));
        }
        int table = lua_gettop(m_L);
        SprotoStructReader::Field item{};
        while (reader.Next(&item)) {
            const SprotoField* field = type.FieldByTag(item.tag);
            if (field == nullptr) {
                continue;  // a field of a newer schema
            }
            lua_pushlstring(m_L, field->name.data(), field->name.size());
            if (field->array) {
                if (!item.inData) {
                    Bad(*field, "is an array without data");
                }
                DecodeArray(*field, item.data, item.size, depth);
            } else {
                switch (field->kind) {
                    case SprotoField::Kind::Integer:
                        if (!item.inData) {
                            PushInteger(*field, item.value);
                        } else if (item.size == 4) {
                            PushInteger(*field, engine::DecodeFixedInt32(item.data));
                        } else if (item.size == 8) {
                            PushInteger(*field, static_cast<std::int64_t>(
                                                    engine::DecodeFixed64(item.data)));
                        } else {
                            Bad(*field, "is an integer of " + std::to_string(item.size) + " bytes");
                        }
                        break;
                    case SprotoField::Kind::Boolean:
                        if (item.inData) {
                            Bad(*field, "is a boolean in the data part");
                        }
                        lua_pushboolean(m_L, item.value != 0);
                        break;
                    case SprotoField::Kind::Double: {
                        if (!item.inData || item.size != 8) {
                            Bad(*field, "is not an 8-byte double");
                        }
                        std::uint64_t bits = engine::DecodeFixed64(item.data);
                        double v;
                        std::memcpy(&v, &bits, 8);
                        lua_pushnumber(m_L, v);
                        break;
                    }
                    case SprotoField::Kind::String:
                        if (!item.inData) {
                            Bad(*field, "is a string without data");
                        }
                        lua_pushlstring(m_L, reinterpret_cast<const char*>(item.data), item.size);
                        break;
                    case SprotoField::Kind::Struct:
                        if (!item.inData) {
                            Bad(*field, "is a struct without data");
                        }
                        DecodeStruct(*field->type, item.data, item.size, depth + 1, 0);
                        break;
                }
            }
            lua_rawset(m_L, table);
        }
        return reader.Used();
    }

    lua_State* m_L;
};

int NewProto(lua_State* L) {
    std::size_t length = 0;
    const char* data = luaL_checklstring(L, 1, &length);
    return LuaGuarded(L, [&] {
        std::shared_ptr<Sproto> sproto = Sproto::Parse(std::string_view(data, length));
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.AddLocked(sproto);
        lua_pushlightuserdata(L, sproto.get());
        return 1;
    });
}

int DeleteProto(lua_State* L) {
    const void* pointer = lua_touserdata(L, 1);
    Registry& registry = TheRegistry();
    std::shared_ptr<Sproto> dropped;  // freed after the lock is released
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.live.find(static_cast<const Sproto*>(pointer));
        if (it != registry.live.end() && --it->second.count == 0) {
            dropped = it->second.sproto;
            for (const auto& type : dropped->Types()) {
                registry.types.erase(type.get());
            }
            registry.live.erase(it);
        }
    }
    return 0;
}

int SaveProto(lua_State* L) {
    return LuaGuarded(L, [&] {
        const Sproto& sproto = CheckSproto(L, 1);
        lua_Integer index = luaL_checkinteger(L, 2);
        if (index < 0 || index >= SAVED_SLOTS) {
            throw engine::ArgumentError("sproto slot " + std::to_string(index) +
                                        " out of range (0-" + std::to_string(SAVED_SLOTS - 1) +
                                        ")");
        }
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.slots[index] = registry.live[&sproto].sproto;
        return 0;
    });
}

int LoadProto(lua_State* L) {
    lua_Integer index = luaL_checkinteger(L, 1);
    return LuaGuarded(L, [&] {
        if (index < 0 || index >= SAVED_SLOTS) {
            throw engine::ArgumentError("sproto slot " + std::to_string(index) +
                                        " out of range (0-" + std::to_string(SAVED_SLOTS - 1) +
                                        ")");
        }
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        std::shared_ptr<Sproto> sproto = registry.slots[index];
        if (!sproto) {
            throw engine::KeyNotFoundError("no sproto saved in slot " + std::to_string(index));
        }
        registry.AddLocked(sproto);
        lua_pushlightuserdata(L, sproto.get());
        return 1;
    });
}

int DumpProto(lua_State* L) {
    return LuaGuarded(L, [&] {
        std::string text = CheckSproto(L, 1).Dump();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    });
}

int QueryType(lua_State* L) {
    std::size_t length = 0;
    const char* name = luaL_checklstring(L, 2, &length);
    return LuaGuarded(L, [&] {
        const SprotoType* type = CheckSproto(L, 1).Type(std::string_view(name, length));
        if (type == nullptr) {
            return 0;
        }
        lua_pushlightuserdata(L, const_cast<SprotoType*>(type));
        return 1;
    });
}

int Encode(lua_State* L) {
    return LuaGuarded(L, [&] {
        const SprotoType& type = CheckSprotoType(L, 1);
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_settop(L, 2);
        std::string out;
        out.reserve(128);
        SprotoWalk(L).Encode(type, 2, out);
        lua_pushlstring(L, out.data(), out.size());
        return 1;
    });
}

int Decode(lua_State* L) {
    return LuaGuarded(L, [&] {
        const SprotoType& type = CheckSprotoType(L, 1);
        int next = 0;
        std::string_view data = CheckData(L, 2, &next);
        int target = lua_istable(L, next) ? next : 0;
        std::size_t used = SprotoWalk(L).Decode(type, data, target);
        lua_pushinteger(L, static_cast<lua_Integer>(used));
        return 2;
    });
}

int Pack(lua_State* L) {
    return LuaGuarded(L, [&] {
        int next = 0;
        std::string packed = SprotoPack(CheckData(L, 1, &next));
        lua_pushlstring(L, packed.data(), packed.size());
        return 1;
    });
}

int Unpack(lua_State* L) {
    return LuaGuarded(L, [&] {
        int next = 0;
        std::string data = SprotoUnpack(CheckData(L, 1, &next));
        lua_pushlstring(L, data.data(), data.size());
        return 1;
    });
}

void PushType(lua_State* L, const SprotoType* type) {
    if (type == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushlightuserdata(L, const_cast<SprotoType*>(type));
    }
}

int Protocol(lua_State* L) {
    return LuaGuarded(L, [&] {
        const Sproto& sproto = CheckSproto(L, 1);
        const SprotoProtocol* protocol = nullptr;
        if (lua_type(L, 2) == LUA_TNUMBER) {
            protocol = sproto.ProtocolByTag(static_cast<int>(lua_tointeger(L, 2)));
            if (protocol == nullptr) {
                return 0;
            }
            lua_pushlstring(L, protocol->name.data(), protocol->name.size());
        } else {
            std::size_t length = 0;
            const char* name = luaL_checklstring(L, 2, &length);
            protocol = sproto.ProtocolByName(std::string_view(name, length));
            if (protocol == nullptr) {
                return 0;
            }
            lua_pushinteger(L, protocol->tag);
        }
        PushType(L, protocol->request);
        PushType(L, protocol->response);
        lua_pushboolean(L, protocol->confirm);
        return 4;
    });
}

int Default(lua_State* L) {
    return LuaGuarded(L, [&] {
        const SprotoType& type = CheckSprotoType(L, 1);
        lua_createtable(L, 0, static_cast<int>(type.fields.size()));
        for (const SprotoField& field : type.fields) {
            if (field.array || field.kind == SprotoField::Kind::Struct) {
                continue;
            }
            switch (field.kind) {
                case SprotoField::Kind::Boolean:
                    lua_pushboolean(L, 0);
                    break;
                case SprotoField::Kind::String:
                    lua_pushliteral(L, "");
                    break;
                default:
                    lua_pushinteger(L, 0);
            }
            lua_setfield(L, -2, field.name.c_str());
        }
        return 1;
    });
}

const luaL_Reg FUNCTIONS[] = {
    {"newproto", NewProto},   {"deleteproto", DeleteProto}, {"saveproto", SaveProto},
    {"loadproto", LoadProto}, {"dumpproto", DumpProto},     {"querytype", QueryType},
    {"encode", Encode},       {"decode", Decode},           {"pack", Pack},
    {"unpack", Unpack},       {"protocol", Protocol},       {"default", Default},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace codec

extern "C" int luaopen_sproto_core(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, codec::FUNCTIONS);
    return 1;
}
