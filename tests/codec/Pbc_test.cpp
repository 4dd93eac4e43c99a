// The `protobuf.c` module against libprotobuf: messages written field by field parse into
// the same messages, libprotobuf's bytes read back field by field, in one call and through
// patterns, and hostile bytes leave a clear last error.
#include <google/protobuf/util/message_differencer.h>

#include "CodecLua.h"
#include "game.pb.h"
#include "legacy.pb.h"

namespace codec_test {
namespace {

using google::protobuf::util::MessageDifferencer;

class PbcTest : public CodecLua {
protected:
    void SetUp() override {
        CodecLua::SetUp();
        ASSERT_EQ(Run(R"(
            c = require "protobuf.c"
            function eq(a, b, what) if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end end
            env = c._env_new()
            c._env_register(env, DESCRIPTORS)
            -- What the wrapper's decode does: a table per message, sub-messages through
            -- the callback.
            function decode(typename, bytes)
                local t = {}
                if not c._decode(env, decode, t, typename, bytes) then return false, c._last_error(env) end
                return t
            end
        )"),
                  "");
    }
};

TEST_F(PbcTest, WrittenMessagesParseWithLibprotobuf) {
    ASSERT_EQ(Run(R"(
        local w = c._wmessage_new(env, "game.Player")
        c._wmessage_integer(w, "id", 12345678901)
        c._wmessage_string(w, "name", "hero")
        c._wmessage_integer(w, "level", 42)
        local pos = c._wmessage_message(w, "position")
        c._wmessage_real(pos, "x", 1.5)
        c._wmessage_real(pos, "y", -2)
        for _, id in ipairs { 1, 2 } do
            local item = c._wmessage_message(w, "items")
            c._wmessage_integer(item, "id", id)
            c._wmessage_string(item, "kind", id == 1 and "SWORD" or "POTION")
            c._wmessage_integer(item, "stats", 7)
            c._wmessage_integer(item, "stats", -8)
        end
        c._wmessage_integer(w, "big_delta", 1, -3)   -- low and high 32 bits: -3 * 2^32 + 1
        c._wmessage_int64(w, "stamp", "\1\0\0\0\0\1\0\0")
        c._wmessage_integer(w, "online", 1)
        c._wmessage_string(w, "tags", "a")
        c._wmessage_string(w, "tags", "b")
        OUT = c._wmessage_buffer_string(w)
        local pointer, length = c._wmessage_buffer(w)
        eq(type(pointer), "userdata", "buffer pointer")
        eq(length, #OUT, "buffer length")
        local r = c._rmessage_new(env, "game.Player", pointer, length)
        eq(c._rmessage_string(r, "name", 0), "hero", "read back from the pointer")
        c._wmessage_real(pos, "z", 0.5)
        eq(#c._wmessage_buffer_string(w), #OUT + 5, "a sub-message written after the root's bytes were taken")
        c._wmessage_real(pos, "z", 0)
        local first = c._wmessage_message(w, "position")
        assert(not pcall(c._wmessage_real, pos, "x", 1), "a sub-message replaced by writing its field again")
        c._wmessage_real(first, "x", 1.5)
        c._wmessage_real(first, "y", -2)
        c._wmessage_delete(w)
        local ok, err = pcall(c._wmessage_integer, first, "z", 1)
        assert(not ok and err:find("already deleted"), "a sub-message of a deleted root: " .. tostring(err))
    )"),
              "");
    game::Player expected;
    expected.set_id(12345678901);
    expected.set_name("hero");
    expected.set_level(42);
    expected.mutable_position()->set_x(1.5f);
    expected.mutable_position()->set_y(-2);
    for (int id : {1, 2}) {
        game::Item* item = expected.add_items();
        item->set_id(id);
        item->set_kind(id == 1 ? game::SWORD : game::POTION);
        item->add_stats(7);
        item->add_stats(-8);
    }
    expected.set_big_delta(-3ll * (1ll << 32) + 1);
    expected.set_stamp((1ull << 40) + 1);
    expected.set_online(true);
    expected.add_tags("a");
    expected.add_tags("b");
    game::Player parsed;
    ASSERT_TRUE(parsed.ParseFromString(GetString("OUT")));
    std::string diff;
    MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differ.Compare(parsed, expected)) << diff;
    EXPECT_EQ(GetString("OUT"), expected.SerializeAsString()) << "field order and packing";
}

TEST_F(PbcTest, ReadMessagesAndOneCallDecodingReadLibprotobufBytes) {
    game::Player player;
    player.set_name("hero");
    player.set_level(-42);
    player.set_id(-9000000000);
    player.mutable_position()->set_z(0.25f);
    player.add_items()->set_name("blade");
    game::Item* drink = player.add_items();
    drink->set_kind(game::POTION);
    drink->add_stats(5);
    drink->add_stats(6);
    player.set_crc(4294967295u);
    player.add_tags("x");
    SetString("IN", player.SerializeAsString());
    legacy::Defaults defaults;
    defaults.set_id(1);
    SetString("LEGACY", defaults.SerializeAsString());
    EXPECT_EQ(Run(R"(
        local r = c._rmessage_new(env, "game.Player", IN)
        eq(c._rmessage_string(r, "name", 0), "hero", "string")
        eq(c._rmessage_integer(r, "level", 0), -42, "int32")
        eq(c._rmessage_int52(r, "id", 0), -9000000000, "int64 as a number")
        eq(c._rmessage_int64(r, "id", 0), "\0\230\142\231\253\255\255\255", "int64 as 8 bytes")
        eq(c._rmessage_uint52(r, "crc", 0), 4294967295, "fixed32")
        eq(c._rmessage_size(r, "items"), 2, "repeated size")
        eq(c._rmessage_size(r, "attrs"), 0, "absent repeated")
        local drink = c._rmessage_message(r, "items", 1)
        eq(c._rmessage_string(drink, "kind", 0), "POTION", "enum name")
        eq(c._rmessage_integer(drink, "kind", 0), -3, "enum number")
        eq(c._rmessage_size(drink, "stats"), 2, "packed size")
        eq(c._rmessage_integer(drink, "stats", 1), 6, "packed item")
        eq(c._rmessage_real(c._rmessage_message(r, "position", 0), "z", 0), 0.25, "float")
        eq(c._rmessage_message(r, "items", 5), nil, "past the last item")
        c._rmessage_delete(r)
        eq(c._rmessage_string(drink, "kind", 0), "POTION", "sub-messages share the bytes")
        assert(not pcall(c._rmessage_string, r, "name", 0), "deleted")

        local l = c._rmessage_new(env, "legacy.Defaults", LEGACY)
        eq(c._rmessage_integer(l, "hp", 0), 777, "declared default")
        eq(c._rmessage_string(l, "title", 0), "hero", "string default")
        eq(c._rmessage_string(l, "mode", 0), "FAST", "enum default")
        eq(c._rmessage_integer(l, "alive", 0), 1, "bool default")

        local t = assert(decode("game.Player", IN))
        eq(t.name, "hero", "decoded string")
        eq(t.id, -9000000000, "decoded int64")
        eq(t.items[2].kind, "POTION", "decoded enum")
        eq(t.items[2].stats[2], 6, "decoded packed")
        eq(t.items[1].name, "blade", "decoded sub-message")
        eq(t.position.z, 0.25, "decoded float")
        eq(t.tags[1], "x", "decoded repeated string")
        eq(t.level, -42, "decoded negative")
    )"),
              "");
}

TEST_F(PbcTest, TypeQueriesPatternsAndEnumIds) {
    std::string bytes;
    ASSERT_EQ(Run(R"(
        eq(c._env_type(env, "game.Player"), true, "type exists")
        eq(c._env_type(env, "game.Nope"), false, "no such type")
        local code, name = c._env_type(env, "game.Player", "items")
        eq(code, 6 + 128, "repeated message")
        eq(name, "game.Item", "its type")
        eq(c._env_type(env, "game.Player", "level"), 1, "int")
        eq(c._env_type(env, "game.Player", "gold"), 2, "real")
        eq(c._env_type(env, "game.Player", "online"), 3, "bool")
        eq(c._env_type(env, "game.Item", "kind"), 4, "enum")
        eq(c._env_type(env, "game.Player", "name"), 5, "string")
        eq(c._env_type(env, "game.Player", "avatar"), 9, "bytes")
        eq(c._env_type(env, "game.Player", "id"), 10, "int64")
        eq(c._env_type(env, "game.Player", "nope"), 0, "no such field")
        eq(c._env_enum_id(env, "game.Kind", "POTION"), -3, "enum id")
        eq(c._env_enum_id(env, "game.Kind", "BOW"), nil, "unknown enum name")

        local p = c._pattern_new(env, "game.Item", "@id %d name %s kind %d stats %a")
        local size = c._pattern_size("isiI")
        OUT = c._pattern_pack(p, "isiI", size, 7, "gem", 2, { 1, 2, 3 })
        local id, name, kind, stats = c._pattern_unpack(p, "isiI", size, OUT)
        eq(id, 7, "unpacked int")
        eq(name, "gem", "unpacked string")
        eq(kind, "SHIELD", "unpacked enum")
        eq(#stats, 3, "unpacked array")
        local none = c._pattern_unpack(p, "i", size, "")
        eq(none, 0, "absent field")
        eq(c._pattern_new(env, "game.Item", "nope %d"), nil, "unknown field")
        assert(c._last_error(env):find("no field 'nope'"), c._last_error(env))
        local gc = c._gc()
        c._add_pattern(gc, p)
        c._pattern_delete(p)
        assert(not pcall(c._pattern_unpack, p, "i", size, OUT), "deleted pattern")
    )"),
              "");
    game::Item item;
    ASSERT_TRUE(item.ParseFromString(GetString("OUT")));
    EXPECT_EQ(item.id(), 7);
    EXPECT_EQ(item.name(), "gem");
    EXPECT_EQ(item.kind(), game::SHIELD);
    EXPECT_EQ(item.stats_size(), 3);
}

TEST_F(PbcTest, HostileBytesLeaveAClearLastError) {
    struct Case {
        std::string bytes;
        const char* fragment;
    };
    std::string deep;
    for (int i = 0; i < 120; ++i) {
        std::string inner = deep;
        deep = "\x12";
        std::size_t n = inner.size();
        while (n >= 0x80) {
            deep.push_back(static_cast<char>(n | 0x80));
            n >>= 7;
        }
        deep.push_back(static_cast<char>(n));
        deep += inner;
    }
    const Case cases[] = {
        {std::string("\x18", 1), "truncated varint"},
        {"\x12\x09"
         "ab",
         "past the end"},
        {std::string("\x0a\x01\x00", 3), "type mismatch for field 'id'"},
        {"\x0f", "invalid wire type 7"},
        {"\x85\x01"
         "ab",
         "truncated fixed32"},
    };
    for (const Case& c : cases) {
        SetString("IN", c.bytes);
        EXPECT_EQ(
            Run("BAD = c._rmessage_new(env, 'game.Player', IN) == nil and c._last_error(env)"), "");
        EXPECT_NE(GetString("BAD").find(c.fragment), std::string::npos) << GetString("BAD");
        EXPECT_EQ(Run("local ok, err = decode('game.Player', IN); BAD = not ok and err"), "");
        EXPECT_NE(GetString("BAD").find(c.fragment), std::string::npos) << GetString("BAD");
    }
    SetString("IN", deep);
    EXPECT_EQ(Run("BAD = select(2, decode('legacy.Node', IN))"), "");
    EXPECT_NE(GetString("BAD").find("nested deeper than 100"), std::string::npos)
        << GetString("BAD");
    struct Misuse {
        const char* code;
        const char* fragment;
    };
    const Misuse misuses[] = {
        {"c._env_register(env, '\\10\\200')", "register fail"},
        {"c._wmessage_integer(c._wmessage_new(env, 'game.Item'), 'nope', 1)",
         "no field 'nope' in message 'game.Item'"},
        {"c._wmessage_string(c._wmessage_new(env, 'game.Item'), 'kind', 'BOW')",
         "unknown enum value 'BOW'"},
        {"c._wmessage_string(c._wmessage_new(env, 'game.Item'), 'id', 'x')", "is not a string"},
        {"c._wmessage_int64(c._wmessage_new(env, 'game.Player'), 'id', 'short')",
         "an int64 is 8 bytes"},
        {"c._rmessage_message(c._rmessage_new(env, 'game.Item', ''), 'id', 0)", "is not a message"},
    };
    for (const Misuse& m : misuses) {
        std::string error = Run(m.code);
        EXPECT_NE(error.find(m.fragment), std::string::npos) << m.code << " raised: " << error;
    }
    EXPECT_EQ(Run("assert(c._wmessage_new(env, 'game.Nope') == nil)"), "");
}

}  // namespace
}  // namespace codec_test
