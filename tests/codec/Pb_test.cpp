// The `pb` module against libprotobuf: tables we encode parse into the same messages,
// bytes libprotobuf writes decode into the same tables, and hostile bytes fail cleanly.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "CodecLua.h"
#include "game.pb.h"
#include "legacy.pb.h"

namespace codec_test {
namespace {

using google::protobuf::util::MessageDifferencer;

class PbTest : public CodecLua {
protected:
    void SetUp() override {
        CodecLua::SetUp();
        ASSERT_EQ(Run("pb = require 'pb'; T = {}\n"
                      "function T.eq(a, b, what) if a ~= b then error(what .. ': expected ' ..\n"
                      "  tostring(b) .. ', got ' .. tostring(a), 2) end end\n"
                      "assert(pb.load(DESCRIPTORS))"),
                  "");
    }

    // Runs `code`, which leaves its result bytes in the global OUT.
    std::string Bytes(const std::string& code) {
        EXPECT_EQ(Run(code), "");
        return GetString("OUT");
    }
};

// The Lua table of FullPlayer() below.
constexpr const char* FULL_PLAYER = R"(
    PLAYER = {
        id = 12345678901, name = "hero", level = 42,
        position = { x = 1.5, y = -2, z = 0.25 },
        items = {
            { id = 1, name = "blade", kind = "SWORD", stats = { 7, 8, 9 }, count = 4000000000 },
            { id = 2, name = "drink", kind = "POTION", stats = {} },
        },
        attrs = { hp = 100, mp = -5 },
        slots = { [3] = { id = 9, name = "ring" } },
        dog = 11,
        gold = 1234.5, online = true, avatar = "\0\1\2\255",
        tags = { "a", "", "long tag" },
        delta = -7, big_delta = -9000000000, crc = 4294967295, stamp = 1099511627776,
        offset = -100, big_offset = -1099511627776, exp = 2^53,
        kinds = { "SHIELD", 1, "POTION" },
        rank = 0,
        ratios = { 0.5, -1e300 },
        titles = { first = "SWORD", second = "KIND_NONE" },
    }
)";

game::Player FullPlayer() {
    game::Player p;
    p.set_id(12345678901);
    p.set_name("hero");
    p.set_level(42);
    p.mutable_position()->set_x(1.5f);
    p.mutable_position()->set_y(-2);
    p.mutable_position()->set_z(0.25f);
    game::Item* blade = p.add_items();
    blade->set_id(1);
    blade->set_name("blade");
    blade->set_kind(game::SWORD);
    for (int s : {7, 8, 9}) {
        blade->add_stats(s);
    }
    blade->set_count(4000000000u);
    game::Item* drink = p.add_items();
    drink->set_id(2);
    drink->set_name("drink");
    drink->set_kind(game::POTION);
    (*p.mutable_attrs())["hp"] = 100;
    (*p.mutable_attrs())["mp"] = -5;
    game::Item& ring = (*p.mutable_slots())[3];
    ring.set_id(9);
    ring.set_name("ring");
    p.set_dog(11);
    p.set_gold(1234.5);
    p.set_online(true);
    p.set_avatar(std::string("\0\1\2\xff", 4));
    for (const char* t : {"a", "", "long tag"}) {
        p.add_tags(t);
    }
    p.set_delta(-7);
    p.set_big_delta(-9000000000);
    p.set_crc(4294967295u);
    p.set_stamp(1099511627776ull);
    p.set_offset(-100);
    p.set_big_offset(-1099511627776);
    p.set_exp(9007199254740992ull);
    p.add_kinds(game::SHIELD);
    p.add_kinds(game::SWORD);
    p.add_kinds(game::POTION);
    p.set_rank(0);
    p.add_ratios(0.5);
    p.add_ratios(-1e300);
    (*p.mutable_titles())["first"] = game::SWORD;
    (*p.mutable_titles())["second"] = game::KIND_NONE;
    return p;
}

TEST_F(PbTest, EncodedTablesParseWithLibprotobufIntoTheSameMessage) {
    std::string bytes = Bytes(std::string(FULL_PLAYER) + "OUT = pb.encode('game.Player', PLAYER)");
    game::Player parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    std::string diff;
    MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differ.Compare(parsed, FullPlayer())) << diff;
    EXPECT_TRUE(parsed.has_rank()) << "an explicit proto3 optional zero is written";

    // Without maps, and with encode_order, both sides write fields in number order: the
    // same bytes.
    game::Player plain = FullPlayer();
    plain.clear_attrs();
    plain.clear_slots();
    plain.clear_titles();
    std::string ours = Bytes(std::string(FULL_PLAYER) +
                             "PLAYER.attrs, PLAYER.slots, PLAYER.titles = nil, nil, nil\n"
                             "pb.option 'encode_order'\n"
                             "OUT = pb.encode('game.Player', PLAYER)");
    EXPECT_EQ(ours, plain.SerializeAsString());
}

TEST_F(PbTest, LibprotobufBytesDecodeToTheSameTable) {
    SetString("IN", FullPlayer().SerializeAsString());
    std::string reencoded = Bytes(R"(
        local t = pb.decode("game.Player", IN)
        T.eq(t.id, 12345678901, "id")
        T.eq(t.position.y, -2, "nested float")
        T.eq(t.items[1].kind, "SWORD", "enum by name")
        T.eq(t.items[1].count, 4000000000, "uint32 above 2^31")
        T.eq(#t.items[1].stats, 3, "packed repeated")
        T.eq(t.items[2].kind, "POTION", "negative enum")
        T.eq(t.attrs.mp, -5, "map value")
        T.eq(t.slots[3].name, "ring", "map of messages")
        T.eq(t.dog, 11, "oneof member")
        T.eq(t.pet, "dog", "oneof name holds the member's name")
        T.eq(t.cat, nil, "other oneof member")
        T.eq(t.avatar, "\0\1\2\255", "bytes")
        T.eq(t.tags[2], "", "empty string in a repeated field")
        T.eq(t.delta, -7, "sint32")
        T.eq(t.big_delta, -9000000000, "sint64")
        T.eq(t.crc, 4294967295, "fixed32")
        T.eq(t.big_offset, -1099511627776, "sfixed64")
        T.eq(t.kinds[2], "SWORD", "repeated enum")
        T.eq(t.rank, 0, "proto3 optional zero")
        T.eq(t.ratios[2], -1e300, "repeated double")
        T.eq(t.titles.first, "SWORD", "map of enums")
        OUT = pb.encode("game.Player", t)
    )");
    game::Player back;
    ASSERT_TRUE(back.ParseFromString(reencoded));
    EXPECT_TRUE(MessageDifferencer::Equals(back, FullPlayer()));
}

TEST_F(PbTest, Proto3DecodesZeroValuesAndEncodesThemOnlyWhenAsked) {
    std::string bytes = Bytes(R"(
        local t = pb.decode("game.Player", "")
        T.eq(t.level, 0, "int zero")
        T.eq(t.name, "", "string zero")
        T.eq(t.online, false, "bool zero")
        T.eq(t.position, nil, "absent message")
        T.eq(t.items, nil, "absent repeated")
        T.eq(t.rank, nil, "proto3 optional has presence")
        T.eq(t.cat, nil, "oneof member has presence")
        T.eq(pb.decode("game.Item", "").kind, "KIND_NONE", "enum zero by name")
        T.eq(pb.encode("game.Player", { level = 0, name = "", online = false }), "", "zeros skipped")
        pb.option "encode_default_values"
        OUT = pb.encode("game.Player", { level = 0 })
        pb.option "no_encode_default_values"
        pb.option "decode_default_array"
        pb.option "decode_default_message"
        local d = pb.decode("game.Player", "")
        T.eq(type(d.items), "table", "absent repeated as an empty table")
        T.eq(type(d.position), "table", "absent message as an empty table")
        T.eq(d.position.x, 0, "its zero values")
    )");
    EXPECT_EQ(bytes, std::string("\x18\x00", 2));
}

TEST_F(PbTest, Proto2DefaultsPackingAndGroupsMatchLibprotobuf) {
    legacy::Defaults message;
    message.set_id(5);
    for (int v : {1, 2, 300}) {
        message.add_packed_ids(v);
    }
    for (int v : {4, 5}) {
        message.add_loose_ids(v);
    }
    message.mutable_extra()->set_level(9);
    message.set_mode(legacy::Defaults::SLOW);
    SetString("IN", message.SerializeAsString());
    std::string ours = Bytes(R"(
        local t = pb.decode("legacy.Defaults", IN)
        T.eq(t.hp, nil, "proto2 decodes no defaults by default")
        T.eq(t.packed_ids[3], 300, "packed")
        T.eq(t.loose_ids[2], 5, "not packed")
        T.eq(t.extra.level, 9, "group")
        T.eq(t.mode, "SLOW", "enum")
        local d = pb.defaults("legacy.Defaults")
        T.eq(d.hp, 777, "int default")
        T.eq(d.alive, true, "bool default")
        T.eq(d.title, "hero", "string default")
        T.eq(d.speed, 0.125, "float default")
        T.eq(d.mode, "FAST", "enum default")
        T.eq(d.magic, "\1\2z", "bytes default, unescaped")
        T.eq(d.huge, -9000000000, "int64 default")
        T.eq(d.id, nil, "no default declared")
        pb.option "use_default_metatable"
        local m = pb.decode("legacy.Defaults", IN)
        T.eq(m.hp, 777, "default through the metatable")
        T.eq(rawget(m, "hp"), nil, "not copied")
        pb.option "use_default_values"
        T.eq(rawget(pb.decode("legacy.Defaults", IN), "title"), "hero", "copied")
        pb.option "auto_default_values"
        pb.option "encode_order"
        OUT = pb.encode("legacy.Defaults", t)
    )");
    EXPECT_EQ(ours, message.SerializeAsString());
}

std::string Varint(std::size_t n) {
    std::string out;
    while (n >= 0x80) {
        out.push_back(static_cast<char>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
    return out;
}

// A legacy.Node holding `levels` nested children.
std::string NestedNodes(int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) {
        bytes = "\x12" + Varint(bytes.size()) + bytes;
    }
    return bytes;
}

TEST_F(PbTest, HostileBytesRaiseClearErrors) {
    std::string groups;
    for (int i = 0; i < 150; ++i) {
        groups += "\x9b\x06";  // start of group 99
    }
    struct Case {
        const char* type;
        std::string bytes;
        const char* fragment;
    };
    const Case cases[] = {
        {"game.Player", std::string("\x08", 1), "truncated varint at offset 1"},
        {"game.Player", std::string(11, '\xff'), "invalid varint"},
        {"game.Player",
         "\x12\x05"
         "ab",
         "length of string (5) past the end"},
        {"game.Player", std::string("\x12\x80\x80\x80\x80\x10", 6), "past the end"},
        {"game.Player", std::string("\x0a\x01\x00", 3), "type mismatch for field 'id'"},
        {"game.Player", "\x0f", "invalid wire type 7"},
        {"game.Player", std::string("\x00", 1), "invalid field number 0"},
        {"game.Player", "\x0c", "end of group 1"},
        {"game.Player", "\x9b\x06", "unterminated group 99"},
        {"game.Player", groups, "groups nested deeper than 100"},
        {"game.Player", std::string("\x2a\x03\x08\x01\x12", 5), "truncated varint"},
        {"game.Item", std::string("\x22\xff\xff\xff\xff\x07\x01", 7), "length of packed field"},
        {"game.Player",
         "\x89\x01"
         "abc",
         "truncated fixed64"},
        {"legacy.Node", NestedNodes(101), "messages nested deeper than 100"},
    };
    for (const Case& c : cases) {
        SetString("IN", c.bytes);
        SetString("TYPE", c.type);
        std::string error = Run("pb.decode(TYPE, IN)");
        EXPECT_NE(error.find(c.fragment), std::string::npos)
            << "case '" << c.fragment << "' raised: " << error;
    }
    // A nesting just inside the limit decodes.
    SetString("IN", NestedNodes(100));
    EXPECT_EQ(Run("assert(pb.decode('legacy.Node', IN).child)"), "");
}

TEST_F(PbTest, EncodingWrongValuesRaisesClearErrors) {
    struct Case {
        const char* code;
        const char* fragment;
    };
    const Case cases[] = {
        {"pb.encode('game.Player', { level = 'high' })",
         "number expected for field 'level', got string"},
        {"pb.encode('game.Item', { kind = 'BOW' })", "unknown enum value 'BOW' for field 'kind'"},
        {"pb.encode('game.Player', { items = 3 })", "table expected for field 'items', got number"},
        {"pb.encode('game.Player', { online = 1 })", "boolean expected for field 'online'"},
        {"pb.encode('game.Player', { position = 'here' })", "table expected for field 'position'"},
        {"pb.encode('game.Player', { name = {} })", "string expected for field 'name', got table"},
        {"pb.encode('game.Player', { level = 1/0 })", "integer out of range for field 'level'"},
        {"local n = {}; n.child = n; pb.encode('legacy.Node', n)", "nested deeper than 100"},
        {"pb.encode('game.Nothing', {})", "type 'game.Nothing' does not exist"},
        {"pb.decode('game.Nothing', '')", "type 'game.Nothing' does not exist"},
    };
    for (const Case& c : cases) {
        std::string error = Run(c.code);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.code << " raised: " << error;
    }
}

TEST_F(PbTest, UnknownFieldsAreSkipped) {
    EXPECT_EQ(Run(R"(
        local bytes = pb.encode("game.Item", { id = 3, name = "x", kind = "SHIELD", stats = { 1, 2 }, count = 9 })
        local old = pb.decode("game.OldItem", bytes)
        T.eq(old.id, 3, "known field")
        T.eq(old.name, "x", "known field")
        T.eq(old.kind, nil, "unknown field skipped")
    )"),
              "");
}

TEST_F(PbTest, TheLastOneofMemberReadClearsTheOthers) {
    game::Player cat;
    cat.set_cat("tom");
    game::Player dog;
    dog.set_dog(0);
    SetString("IN", cat.SerializeAsString() + dog.SerializeAsString());
    EXPECT_EQ(Run(R"(
        local t = pb.decode("game.Player", IN)
        T.eq(t.dog, 0, "the last member")
        T.eq(t.cat, nil, "the earlier member cleared")
        T.eq(t.pet, "dog", "the oneof names the last member")
        local into = pb.decode("game.Player", pb.encode("game.Player", { cat = "x" }), { dog = 5, pet = "dog" })
        T.eq(into.dog, nil, "cleared in a table decoded into")
    )"),
              "");
}

TEST_F(PbTest, SchemaQueries) {
    EXPECT_EQ(Run(R"(
        local name, basename, kind = pb.type("game.Player")
        T.eq(name, ".game.Player", "full name")
        T.eq(basename, "Player", "basename")
        T.eq(kind, "message", "kind")
        T.eq(select(3, pb.type(".game.Kind")), "enum", "enum kind")
        T.eq(select(3, pb.type("game.Player.AttrsEntry")), "map", "map entry kind")
        T.eq(pb.type("game.Missing"), nil, "unknown type")
        local fname, number, ftype, default, label, oneof, index = pb.field("game.Player", "dog")
        T.eq(fname .. number .. ftype .. label .. oneof .. index, "dog9int32optionalpet1", "oneof field")
        T.eq(select(3, pb.field("game.Player", 5)), ".game.Item", "field by number")
        T.eq(select(5, pb.field("game.Item", "stats")), "packed", "proto3 repeated scalars pack")
        T.eq(select(5, pb.field("legacy.Defaults", "loose_ids")), "repeated", "proto2 ones do not")
        T.eq(select(4, pb.field("legacy.Defaults", "hp")), 777, "declared default")
        T.eq(pb.field("game.Player", "nothing"), nil, "unknown field")
        local count = 0
        for n in pb.fields("game.Item") do count = count + 1 end
        T.eq(count, 5, "fields iterated")
        local seen = {}
        for n, b, k in pb.types() do seen[n] = k end
        T.eq(seen[".game.Vec3"], "message", "types iterated")
        T.eq(seen[".legacy.Defaults.Mode"], "enum", "nested enum listed")
        T.eq(pb.enum("game.Kind", "POTION"), -3, "enum by name")
        T.eq(pb.enum("game.Kind", 2), "SHIELD", "enum by number")
        T.eq(pb.enum("game.Kind", 99), nil, "unknown value")
        T.eq(pb.typefmt("sint64"), "J", "format of a type")
        T.eq(pb.typefmt("F"), "double", "type of a format")
        T.eq(pb.tohex("\1\171"), "01 AB", "tohex")
        T.eq(pb.fromhex("01 ab"), "\1\171", "fromhex")
        local ok, offset = pb.load("\10\200")
        T.eq(ok, false, "bad descriptor set refused")
        T.eq(offset, 0, "where it broke")
        pb.clear("game.Vec3")
        T.eq(pb.type("game.Vec3"), nil, "cleared type")
        T.eq(pcall(pb.encode, "game.Vec3", {}), false, "cleared type cannot encode")
        assert(pb.load(DESCRIPTORS))
        T.eq(pb.decode("game.Player", pb.encode("game.Player", { position = { x = 2 } })).position.x, 2, "reloaded")
    )"),
              "");
}

TEST_F(PbTest, OptionsHooksAndStates) {
    game::Player big;
    big.set_id(12345678901234567);
    big.set_exp(18446744073709551615ull);
    SetString("IN", big.SerializeAsString());
    std::string bytes = Bytes(R"(
        pb.option "int64_as_string"
        local t = pb.decode("game.Player", IN)
        T.eq(t.id, "#12345678901234567", "int64 beyond doubles as text")
        T.eq(t.exp, "#18446744073709551615", "uint64 as text")
        T.eq(pb.decode("game.Player", pb.encode("game.Player", { level = 3, id = 7 })).id, 7, "small stays a number")
        pb.option "int64_as_hexstring"
        T.eq(pb.decode("game.Player", IN).id, "#0x2bdc545d6b4b87", "hex text")
        pb.option "int64_as_number"
        pb.option "enum_as_value"
        T.eq(pb.decode("game.Item", pb.encode("game.Item", { kind = "SHIELD" })).kind, 2, "enum as value")
        pb.option "enum_as_name"

        pb.option "enable_hooks"
        pb.hook("game.Vec3", function(v) v.sum = v.x + v.y; return v end)
        T.eq(pb.decode("game.Player", pb.encode("game.Player", { position = { x = 1, y = 2 } })).position.sum, 3, "decode hook")
        pb.option "disable_hooks"
        pb.option "enable_enchooks"
        pb.encode_hook("game.Vec3", function(v) return { x = v[1], y = v[2], z = v[3] } end)
        T.eq(pb.decode("game.Vec3", pb.encode("game.Player", { position = { 4, 5, 6 } }):sub(3)).z, 6, "encode hook")
        pb.option "disable_enchooks"

        local old = pb.state(nil)
        T.eq(pb.type("game.Player"), nil, "a fresh state has no types")
        pb.state(old)
        T.eq(pb.type("game.Player"), ".game.Player", "the old state is back")
        T.eq(tostring(pb.state()):sub(1, 9), "pb.State:", "state object")
        OUT = pb.encode("game.Player", { id = "#12345678901234567", exp = "#0xffffffffffffffff" })
    )");
    game::Player parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.id(), 12345678901234567);
    EXPECT_EQ(parsed.exp(), 18446744073709551615ull);
}

// Descriptor sets that parse as wire format but describe fields no walk could follow.
// (Unknown type and label numbers cannot get through: libprotobuf keeps them as unknown
// fields, and the field reads as the enum's default.)
TEST_F(PbTest, DescriptorSetsWithFieldsThatCannotBeWalkedAreRefused) {
    using google::protobuf::FieldDescriptorProto;
    struct Case {
        const char* what;
        int number;
        int type;
        int label;
        const char* typeName;
    };
    const Case cases[] = {
        {"field number 0", 0, FieldDescriptorProto::TYPE_INT32, 1, ""},
        {"negative field number", -5, FieldDescriptorProto::TYPE_INT32, 1, ""},
        {"field number past 2^29", 1 << 29, FieldDescriptorProto::TYPE_INT32, 1, ""},
        {"message field without its type", 1, FieldDescriptorProto::TYPE_MESSAGE, 1, ""},
        {"enum field without its type", 1, FieldDescriptorProto::TYPE_ENUM, 3, ""},
    };
    for (const Case& c : cases) {
        google::protobuf::FileDescriptorSet set;
        auto* file = set.add_file();
        file->set_name("bad.proto");
        file->set_package("bad");
        auto* message = file->add_message_type();
        message->set_name("Bad");
        auto* nested = message->add_nested_type();
        nested->set_name("Inner");
        auto* field = nested->add_field();
        field->set_name("f");
        field->set_number(c.number);
        field->set_type(static_cast<FieldDescriptorProto::Type>(c.type));
        field->set_label(static_cast<FieldDescriptorProto::Label>(c.label));
        if (*c.typeName != '\0') {
            field->set_type_name(c.typeName);
        }
        SetString("BAD", set.SerializeAsString());
        EXPECT_EQ(Run(R"(
            local ok, offset = pb.load(BAD)
            T.eq(ok, false, "refused")
            T.eq(offset, #BAD, "sound wire format")
            T.eq(pb.type("bad.Bad"), nil, "nothing of it loaded")
            T.eq(pb.decode("game.Item", pb.encode("game.Item", { id = 4 })).id, 4, "the schema as before")
        )"),
                  "")
            << c.what;
    }
}

TEST_F(PbTest, PackAndUnpackFollowFieldNumbers) {
    std::string bytes = Bytes(R"(
        OUT = pb.pack("game.Item", 7, "gem", "SHIELD")
        local id, name, kind, stats, count = pb.unpack(OUT, "game.Item")
        T.eq(id .. name .. kind .. count, "7gemSHIELD0", "values in field order")
    )");
    game::Item item;
    ASSERT_TRUE(item.ParseFromString(bytes));
    EXPECT_EQ(item.id(), 7);
    EXPECT_EQ(item.name(), "gem");
    EXPECT_EQ(item.kind(), game::SHIELD);
}

}  // namespace
}  // namespace codec_test
