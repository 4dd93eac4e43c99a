// The `sproto.core` module against the byte examples of sproto's wire-format
// documentation, round trips of every field kind, and hostile bytes and bundles.
#include "CodecLua.h"

namespace codec_test {
namespace {

class SprotoTest : public CodecLua {
protected:
    void SetUp() override {
        CodecLua::SetUp();
        ASSERT_EQ(Run(R"(
            core = require "sproto.core"
            function hex(s) return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end)):sub(1, -2) end
            function unhex(h) return (h:gsub("%s", ""):gsub("..", function(b) return string.char(tonumber(b, 16)) end)) end
            function eq(a, b, what) if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end end
            SP = core.newproto(SprotoBundle.bundle {
                types = {
                    { name = "Person", fields = {
                        { name = "name", tag = 0, type = "string" },
                        { name = "age", tag = 1, type = "integer" },
                        { name = "marital", tag = 2, type = "boolean" },
                        { name = "children", tag = 3, type = "Person", array = true } } },
                    { name = "Data", fields = {
                        { name = "numbers", tag = 0, type = "integer", array = true },
                        { name = "bools", tag = 1, type = "boolean", array = true },
                        { name = "number", tag = 2, type = "integer" },
                        { name = "bignumber", tag = 3, type = "integer" },
                        { name = "price", tag = 4, type = "integer", decimal = 100 },
                        { name = "ratio", tag = 5, type = "double" },
                        { name = "names", tag = 6, type = "string", array = true },
                        { name = "blob", tag = 7, type = "binary" },
                        { name = "reals", tag = 8, type = "double", array = true },
                        { name = "people", tag = 9, type = "Person", array = true, key = "name" },
                        { name = "scores", tag = 12, type = "Score", array = true, map = true } } },
                    { name = "Score", fields = {
                        { name = "key", tag = 0, type = "string" },
                        { name = "value", tag = 1, type = "integer" } } },
                },
                protocols = {
                    { name = "login", tag = 1, request = "Person", response = "Data" },
                    { name = "ping", tag = 7, confirm = true },
                },
            })
            PERSON = core.querytype(SP, "Person")
            DATA = core.querytype(SP, "Data")
        )"),
                  "");
    }
};

// The examples of the format description: each table, and its bytes.
TEST_F(SprotoTest, EncodesTheDocumentedExamplesByteForByte) {
    struct Case {
        const char* type;
        const char* table;
        const char* bytes;
    };
    const Case cases[] = {
        {"PERSON", "{ name = 'Alice', age = 13, marital = false }",
         "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65"},
        {"PERSON",
         "{ name = 'Bob', age = 40, children = { { name = 'Alice', age = 13 }, { name = 'Carol', "
         "age = 5 } } }",
         "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 26 00 00 00 0F 00 00 00 02 00 00 00 "
         "1C 00 "
         "05 00 00 00 41 6C 69 63 65 0F 00 00 00 02 00 00 00 0C 00 05 00 00 00 43 61 72 6F 6C"},
        {"DATA", "{ numbers = { 1, 2, 3, 4, 5 } }",
         "01 00 00 00 15 00 00 00 04 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"},
        {"DATA", "{ numbers = { 2^32 + 1, 2^32 + 2, 2^32 + 3 } }",
         "01 00 00 00 19 00 00 00 08 01 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 03 00 00 00 "
         "01 00 00 00"},
        {"DATA", "{ bools = { false, true, false } }", "02 00 01 00 00 00 03 00 00 00 00 01 00"},
        {"DATA", "{ number = 100000, bignumber = -10000000000 }",
         "03 00 03 00 00 00 00 00 04 00 00 00 A0 86 01 00 08 00 00 00 00 1C F4 AB FD FF FF FF"},
    };
    for (const Case& c : cases) {
        std::string code = std::string("local t = ") + c.table + "\n" +
                           "local bytes = core.encode(" + c.type + ", t)\n" + "eq(hex(bytes), '" +
                           c.bytes + "', 'encoded')\n" + "local back, used = core.decode(" +
                           c.type + ", bytes)\n" + "eq(used, #bytes, 'bytes used')\n" +
                           "eq(hex(core.encode(" + c.type + ", back)), '" + c.bytes +
                           "', 'decoded')\n";
        EXPECT_EQ(Run(code), "") << c.table;
    }
}

TEST_F(SprotoTest, PacksTheDocumentedExamples) {
    EXPECT_EQ(Run(R"(
        local plain = unhex "08 00 00 00 03 00 02 00 19 00 00 00 aa 01 00 00"
        eq(hex(core.pack(plain)), "51 08 03 02 31 19 AA 01", "sparse words")
        eq(core.unpack(core.pack(plain)), plain, "sparse words back")
        local dense = string.rep("\138", 30)
        eq(hex(core.pack(dense)), "FF 03 " .. hex(dense) .. " 00 00", "a run of dense words")
        eq(core.unpack(core.pack(dense)), dense .. "\0\0", "padded to whole words")
        local long = string.rep("\1\2\3\4\5\6\7\8", 300)
        eq(core.unpack(core.pack(long)), long, "runs longer than 256 words")
        local mixed = string.rep("\0\0\0\0\0\0\0\0\1\2\3\4\5\6\7\8\0\1", 50)
        eq(core.unpack(core.pack(mixed)):sub(1, #mixed), mixed, "mixed words")
    )"),
              "");
}

TEST_F(SprotoTest, EveryFieldKindRoundTrips) {
    EXPECT_EQ(Run(R"(
        local t = {
            numbers = { -1, 0, 2^40 }, bools = { true }, number = 0x7ffe, bignumber = 0x7fff,
            price = 12.34, ratio = -0.1, names = { "a", "", "c" }, blob = "\0\255",
            reals = { 1.5, -2.25 },
            people = { Ann = { name = "Ann", age = 30 }, Bo = { name = "Bo", children = {} } },
            scores = { gold = 5, wood = -70000 },
        }
        local bytes = core.encode(DATA, t)
        local b = core.decode(DATA, bytes)
        eq(b.numbers[3], 2^40, "64-bit array item")
        eq(b.numbers[1], -1, "negative array item")
        eq(b.number, 0x7ffe, "largest inline integer")
        eq(b.bignumber, 0x7fff, "smallest data-part integer")
        eq(b.price, 12.34, "fixed-point")
        eq(b.ratio, -0.1, "double")
        eq(#b.names, 3, "string array")
        eq(b.names[2], "", "empty string item")
        eq(b.blob, "\0\255", "binary")
        eq(b.reals[2], -2.25, "double array")
        eq(b.people.Ann.age, 30, "main index")
        eq(#b.people.Bo.children, 0, "empty struct array")
        eq(b.scores.wood, -70000, "map")
        local into = { extra = 1 }
        local same, used = core.decode(DATA, bytes, into)
        eq(same, into, "decodes into the given table")
        eq(into.extra, 1, "keeps what it had")
        eq(used, #bytes, "size used")
        local unpacked = core.unpack(core.pack(bytes))
        eq(select(2, core.decode(DATA, unpacked)), #bytes, "trailing padding is not used")
    )"),
              "");
}

TEST_F(SprotoTest, QueriesDefaultsAndSharing) {
    EXPECT_EQ(Run(R"(
        eq(core.querytype(SP, "Nobody"), nil, "unknown type")
        local tag, req, resp, confirm = core.protocol(SP, "login")
        eq(tag, 1, "tag by name")
        eq(req, PERSON, "request type")
        eq(resp, DATA, "response type")
        eq(confirm, false, "has a response")
        local name, preq, presp, pconfirm = core.protocol(SP, 7)
        eq(name, "ping", "name by tag")
        eq(preq, nil, "no request")
        eq(presp, nil, "no response type")
        eq(pconfirm, true, "response nil")
        eq(core.protocol(SP, 99), nil, "unknown tag")
        local d = core.default(PERSON)
        eq(d.name, "", "string default")
        eq(d.age, 0, "integer default")
        eq(d.marital, false, "boolean default")
        eq(d.children, nil, "arrays have none")
        core.saveproto(SP, 3)
        local again = core.loadproto(3)
        eq(again, SP, "the same schema")
        core.deleteproto(again)
        eq(core.decode(PERSON, core.encode(PERSON, { age = 3 })).age, 3, "still live: loaded twice")
        core.deleteproto(SP)
        local ok, err = pcall(core.encode, PERSON, {})
        eq(ok, false, "a type of a deleted schema")
        assert(err:find("sproto type expected"), err)
        assert(not pcall(core.loadproto, 16), "slots are 0 to 15")
    )"),
              "");
}

TEST_F(SprotoTest, HostileBytesRaiseClearErrors) {
    struct Case {
        const char* call;
        const char* bytes;
        const char* fragment;
    };
    const Case cases[] = {
        {"decode PERSON", "", "no header"},
        {"decode PERSON", "01 00", "1 field words do not fit"},
        {"decode PERSON", "01 00 00 00", "no length for field 0"},
        {"decode PERSON", "01 00 00 00 09 00 00 00 41 42", "length 9 past the end"},
        {"decode PERSON",
         "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 05 00 00 00 0F 00 00 00 02",
         "array item past the end"},
        {"decode PERSON", "02 00 01 00 00 00 02 00 00 00 41 42", "is an integer of 2 bytes"},
        {"decode PERSON", "02 00 03 00 00 00 01 00 00 00 01", "is a boolean in the data part"},
        {"decode PERSON", "01 00 02 00", "is a string without data"},
        {"decode DATA", "01 00 00 00 06 00 00 00 05 01 02 03 04 05", "array of 5-byte items"},
        {"decode DATA", "01 00 00 00 04 00 00 00 04 01 02 03", "array of 4-byte items in 4 bytes"},
        {"decode DATA", "01 00 02 00", "is an array without data"},
        {"unpack", "FF", "run length cut off"},
        {"unpack", "FF 00 41 42", "past the end"},
        {"unpack", "03 41", "word cut off"},
        {"newproto", "", "no header"},
        {"newproto", "01 00 00 00 FF FF FF 7F", "past the end"},
        {"newproto", "01 00 00 00 02 00 00 00 02 00", "type list: truncated"},
    };
    for (const Case& c : cases) {
        std::string call = c.call;
        std::string code = "local bytes = unhex '" + std::string(c.bytes) + "'\n";
        if (call == "unpack") {
            code += "core.unpack(bytes)";
        } else if (call == "newproto") {
            code += "core.newproto(bytes)";
        } else {
            code += "core.decode(" + call.substr(7) + ", bytes)";
        }
        std::string error = Run(code);
        EXPECT_NE(error.find(c.fragment), std::string::npos)
            << c.call << " " << c.bytes << " raised: " << error;
    }
    // Children nested deeper than the limit, written by hand.
    EXPECT_NE(Run(R"(
        local bytes = SprotoBundle.struct({})
        for i = 1, 70 do bytes = SprotoBundle.struct({ { 3, "list", { bytes } } }) end
        core.decode(PERSON, bytes)
    )")
                  .find("structs nested deeper than 64"),
              std::string::npos);
    EXPECT_NE(
        Run("local t = {}; t.children = { t }; core.encode(PERSON, t)").find("deeper than 64"),
        std::string::npos);
}

TEST_F(SprotoTest, BundlesThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* schema;
        const char* fragment;
    };
    const Case cases[] = {
        {"{ types = { { name = 'A', fields = { { name = 'x', tag = 1, type = 'integer' }, "
         "{ name = 'y', tag = 1, type = 'integer' } } } } }",
         "tags not in ascending order"},
        {"{ types = { { name = 'A', fields = {} }, { name = 'A', fields = {} } } }",
         "defined twice"},
        {"{ types = { { name = 'A', fields = { { name = 'x', tag = 0, type = 'A', key = 'x' } } } "
         "} }",
         "a key needs an array of structs"},
    };
    for (const Case& c : cases) {
        std::string code = std::string("local schema = ") + c.schema + "\n" +
                           "local ok, bytes = pcall(SprotoBundle.bundle, schema)\n"
                           "if not ok then error('writer: ' .. bytes) end\n"
                           "core.newproto(bytes)";
        std::string error = Run(code);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.schema << " raised: " << error;
    }
}

}  // namespace
}  // namespace codec_test
