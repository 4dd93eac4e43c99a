#include "config/UG_ConfigUtlis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "engine/core/Errors.h"
#include "script/UG_ComponentPool.h"
#include "support/FileFaults.h"

namespace {

using configtest::Bytes;
using configtest::ReadText;
using configtest::TempDir;
using configtest::WriteText;
using Value = UG_ConfigUtlis::Value;
using ValueType = UG_ConfigUtlis::ValueType;

// "Int:5", "String:abc", "Absent" ... so that expectations read as text.
std::string Describe(const Value* value) {
    if (value == nullptr) {
        return "Missing";
    }
    struct Visitor {
        std::string operator()(std::monostate) const { return "Absent"; }
        std::string operator()(const std::string& s) const { return "String:" + s; }
        std::string operator()(std::int32_t i) const { return "Int:" + std::to_string(i); }
        std::string operator()(bool b) const { return b ? "Bool:true" : "Bool:false"; }
        std::string operator()(float f) const { return "Float:" + std::to_string(f); }
    };
    return std::visit(Visitor{}, *value);
}

std::string Describe(const UG_ConfigUtlis& store, const std::string& section,
                     const std::string& key) {
    const UG_ConfigUtlis::Section* found = store.GetSection(section);
    return Describe(found != nullptr ? found->Find(key) : nullptr);
}

UG_ConfigUtlis Load(const std::string& text, const std::string& path = "") {
    UG_ConfigUtlis store;
    store.Init(Bytes(text), path);
    return store;
}

// Section and key order of the content, as "[S]k,k;[T]k;".
std::string Layout(const UG_ConfigUtlis& store) {
    std::string out;
    for (const auto& [name, section] : store.GetContent()) {
        out += "[" + name + "]";
        bool first = true;
        for (const auto& [key, value] : section) {
            out += (first ? "" : ",") + key;
            first = false;
        }
        out += ";";
    }
    return out;
}

// --- Value tags ---

struct TagCase {
    std::string text;
    ValueType tag;
};

TEST(ConfigUtlisValueType, InfersTheTagFromTheText) {
    const std::vector<TagCase> cases = {
        {"\"abc\"", ValueType::String},   {"\"\"", ValueType::String},
        {"a\"b\"", ValueType::String},    {"a\"b", ValueType::Invalid},
        {"\"a\"b\"", ValueType::Invalid}, {"\"\"\"\"", ValueType::Invalid},
        {"1.5", ValueType::Float},        {"1.2.3", ValueType::Int},
        {".", ValueType::Float},          {"\"1.5\"", ValueType::String},
        {"TRUE", ValueType::Bool},        {"false", ValueType::Bool},
        {"FaLsE", ValueType::Bool},       {" true", ValueType::Int},
        {"8080", ValueType::Int},         {"", ValueType::Int},
        {"abc", ValueType::Int},
    };
    for (const TagCase& c : cases) {
        EXPECT_EQ(UG_ConfigUtlis::GetValueType(c.text), c.tag) << c.text;
    }
}

// --- Line syntax and stored values ---

struct ParseCase {
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

TEST(ConfigUtlisParse, StoresEachLineAsItsTagSays) {
    const std::vector<ParseCase> cases = {
        {"Port=8080", "Default", "Port", "Int:8080"},
        {"Rate=1.5", "Default", "Rate", "Float:1.500000"},
        {"Flag=TRUE", "Default", "Flag", "Bool:true"},
        {"Flag=false", "Default", "Flag", "Bool:false"},
        {"Name=\"abc\"", "Default", "Name", "String:abc"},
        {"Empty=\"\"", "Default", "Empty", "String:"},
        {"Name=a\"b", "Default", "Name", "Absent"},
        {"Name=\"a\"b\"", "Default", "Name", "Absent"},
        // The first and last characters go, whatever they are.
        {"k= \"abc\"", "Default", "k", "String:\"abc"},
        {"k=x\"y\"", "Default", "k", "String:\"y"},
        {"k=中\"a\"", "Default", "k", "String:\"a"},
        {"k=\"值\"", "Default", "k", "String:值"},
        // Later '=' belong to the value.
        {"k=\"a=b\"", "Default", "k", "String:a=b"},
        // The line is trimmed, the key too; white space after '=' stays in the value.
        {"  k = 5  ", "Default", "k", "Int:5"},
        {"\t k=\"a\"\t", "Default", "k", "String:a"},
        {"\xE3\x80\x80k=1\xE3\x80\x80", "Default", "k", "Int:1"},  // U+3000 around
        {"k=-7", "Default", "k", "Int:-7"},
        {"k=+7", "Default", "k", "Int:7"},
        {"k=2147483647", "Default", "k", "Int:2147483647"},
        {"k=-2147483648", "Default", "k", "Int:-2147483648"},
        {"k=-0.25", "Default", "k", "Float:-0.250000"},
        {"k=.5", "Default", "k", "Float:0.500000"},
        {"k=5.", "Default", "k", "Float:5.000000"},
        {"=5", "Default", "", "Int:5"},
        // ';' starts no comment.
        {";k=1", "Default", ";k", "Int:1"},
        // Headers: every '[' and ']' removed, nothing else.
        {"[Net]\nPort=1", "Net", "Port", "Int:1"},
        {"[ Net ]\nk=1", " Net ", "k", "Int:1"},
        {"a=[1]\nk=1", "a=1", "k", "Int:1"},
        {"[[x]]\nk=1", "x", "k", "Int:1"},
        {"x]\nk=1", "x", "k", "Int:1"},
        // Repeats: the later value; the section continues.
        {"k=1\nk=2", "Default", "k", "Int:2"},
        {"[A]\nk=1\n[B]\n[A]\nk=3", "A", "k", "Int:3"},
        // Comments and blank lines.
        {"#k=1\n  # k=2\n\n   \nk=3", "Default", "k", "Int:3"},
    };
    for (const ParseCase& c : cases) {
        UG_ConfigUtlis store = Load(c.file);
        EXPECT_EQ(Describe(store, c.section, c.key), c.expected) << c.file;
    }
}

TEST(ConfigUtlisParse, KeepsSectionsAndKeysInInsertionOrder) {
    UG_ConfigUtlis store =
        Load("top=1\n[B]\nz=1\na=2\n[Empty]\n[A]\nx=1\n[B]\nm=3\nz=4\n#[C]\nk=1\n");
    EXPECT_EQ(Layout(store), "[Default]top;[B]z,a,m,k;[A]x;");  // "#[C]" is a comment
    EXPECT_EQ(Describe(store, "B", "z"), "Int:4");
    EXPECT_EQ(store.GetSection("Empty"), nullptr);
}

struct ErrorCase {
    std::string file;
    int line;
};

TEST(ConfigUtlisParse, ValueThatItsTagCannotParseFailsNamingFileAndLine) {
    const std::vector<ErrorCase> cases = {
        {"k=abc", 1},          {"k=", 1},           {"just a line", 1},   {"k=1.2.3", 1},
        {"k=1.5x", 1},         {"k=2147483648", 1}, {"k=-2147483649", 1}, {"k=1,5", 1},
        {"k=1e5", 1},          {"k=0x10", 1},       {"k=.", 1},           {"k=- 5", 1},
        {"a=1\n\n#c\nb=x", 4}, {"a=1\r\nb=nan", 2}, {"a=1\rb=inf", 2},
    };
    for (const ErrorCase& c : cases) {
        UG_ConfigUtlis store;
        try {
            store.Init(Bytes(c.file), "/cfg/GameConfig.ini");
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const engine::FormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("/cfg/GameConfig.ini"), std::string::npos) << message;
            EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos)
                << message;
        }
        EXPECT_FALSE(store.IsDirty()) << c.file;
    }
}

TEST(ConfigUtlisParse, FailureKeepsTheKeysBeforeItAndTheNewLines) {
    UG_ConfigUtlis store = Load("old=1");
    EXPECT_THROW(store.Init(Bytes("a=1\n[S]\nb=2\nc=bad\nd=4"), "x.ini"), engine::FormatError);
    EXPECT_EQ(Layout(store), "[Default]a;[S]b;");
    EXPECT_EQ(store.GetAllLines(), (std::vector<std::string>{"a=1", "[S]", "b=2", "c=bad", "d=4"}));
}

TEST(ConfigUtlisParse, CrLfLineEndsGiveTheSameContentAsLf) {
    const std::string lf = "a=1\n[Net]\nip=\"x\"\n\n# c\nrate=2.5\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    UG_ConfigUtlis fromLf = Load(lf);
    UG_ConfigUtlis fromCrLf = Load(crlf);
    EXPECT_TRUE(fromLf.GetContent() == fromCrLf.GetContent());
    // Splitting at every CR and LF gives the extra empty pieces of CR LF.
    EXPECT_EQ(fromCrLf.GetAllLines().size(), 13u);
    EXPECT_EQ(fromLf.GetAllLines().size(), 7u);
}

TEST(ConfigUtlisParse, ParseContentAddsToTheContentStartingInDefault) {
    UG_ConfigUtlis store = Load("[S]\na=1");
    store.ParseContent({"b=2", "[S]", "c=3"});
    EXPECT_EQ(Layout(store), "[S]a,c;[Default]b;");
}

TEST(ConfigUtlisParse, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    UG_ConfigUtlis store = Load("k=\"a\xFF\xC0z\"");
    EXPECT_EQ(store.GetString("k"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(ConfigUtlisParse, ByteOrderMarkOfBytesInMemoryIsNotPartOfTheFirstHeader) {
    UG_ConfigUtlis store = Load("\xEF\xBB\xBF[GameData]\nAppVersion=3\n");
    EXPECT_EQ(store.GetInt("GameData", "AppVersion"), 3);
}

TEST(ConfigUtlisParse, BytesInMemoryDecodeAsAFileDoes) {
    // UTF-16 little- and big-endian with their byte-order marks, as a shipped file may be.
    const std::vector<std::string> cases = {
        std::string("\xFF\xFE[\0G\0]\0\r\0\n\0k\0=\0\"\0\x3C\x6C\"\0", 22),
        std::string("\xFE\xFF\0[\0G\0]\0\r\0\n\0k\0=\0\"\x6C\x3C\0\"", 22),
    };
    for (const std::string& bytes : cases) {
        UG_ConfigUtlis store = Load(bytes);
        EXPECT_EQ(store.GetString("G", "k"), "\xE6\xB0\xBC");  // U+6C3C
        EXPECT_EQ(store.GetAllLines(), (std::vector<std::string>{"[G]", "", "k=\"\xE6\xB0\xBC\""}));
    }
}

// --- Typed reads and writes ---

TEST(ConfigUtlisTyped, MissingSectionOrKeyReadsAsTheDefault) {
    UG_ConfigUtlis store = Load("[S]\nk=1");
    EXPECT_EQ(store.GetInt("S", "none"), 0);
    EXPECT_EQ(store.GetInt("None", "k"), 0);
    EXPECT_FALSE(store.GetBool("S", "none"));
    EXPECT_EQ(store.GetFloat("none"), 0.0f);
    EXPECT_EQ(store.GetString("S", "none"), std::nullopt);
}

TEST(ConfigUtlisTyped, OneArgumentFormsUseTheDefaultSection) {
    UG_ConfigUtlis store = Load("i=4\nb=true\nf=0.5\ns=\"t\"\n[Other]\ni=9");
    EXPECT_EQ(store.GetInt("i"), 4);
    EXPECT_TRUE(store.GetBool("b"));
    EXPECT_EQ(store.GetFloat("f"), 0.5f);
    EXPECT_EQ(store.GetString("s"), "t");
}

TEST(ConfigUtlisTyped, ReadOfAnotherTagIsATypeMismatch) {
    UG_ConfigUtlis store = Load("Ratio=2\nf=1.5\nb=True\ns=\"x\"\nabsent=a\"b");
    EXPECT_EQ(store.GetInt("Ratio"), 2);
    EXPECT_THROW(store.GetFloat("Ratio"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetBool("Ratio"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetString("Ratio"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetInt("f"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetString("b"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetInt("s"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetInt("absent"), engine::TypeMismatchError);
    EXPECT_THROW(store.GetFloat("absent"), engine::TypeMismatchError);
    EXPECT_EQ(store.GetString("absent"), std::nullopt);
}

class ConfigUtlisFileTest : public ::testing::Test {
protected:
    // A store loaded from a real file holding `text`.
    UG_ConfigUtlis LoadFile(const std::string& text) {
        WriteText(m_path, text);
        UG_ConfigUtlis store;
        store.Init(m_path, true);
        return store;
    }
    std::string OnDisk() const { return ReadText(m_path); }

    TempDir m_dir;
    std::string m_path = m_dir / "GameConfig.ini";
};

TEST_F(ConfigUtlisFileTest, WriteOfAnotherTagIsATypeMismatchAndChangesNothing) {
    const std::string text = "i=1\ns=\"x\"\nabsent=a\"b\n";
    UG_ConfigUtlis store = LoadFile(text);
    EXPECT_THROW(store.SetString("i", "y"), engine::TypeMismatchError);
    EXPECT_THROW(store.SetFloat("i", 1.5f), engine::TypeMismatchError);
    EXPECT_THROW(store.SetInt("s", 3), engine::TypeMismatchError);
    EXPECT_THROW(store.SetBool("absent", true), engine::TypeMismatchError);
    EXPECT_EQ(OnDisk(), text);
    EXPECT_EQ(store.GetInt("i"), 1);
    EXPECT_FALSE(store.IsDirty());
}

TEST_F(ConfigUtlisFileTest, TextWriteReplacesAnAbsentValue) {
    UG_ConfigUtlis store = LoadFile("absent=a\"b\n");
    store.SetString("absent", "now");
    EXPECT_EQ(store.GetString("absent"), "now");
    EXPECT_EQ(OnDisk(), "[Default]\nabsent=\"now\"\n\n");
}

TEST_F(ConfigUtlisFileTest, EffectiveSetSavesAtOnceInTheWrittenForm) {
    UG_ConfigUtlis store = LoadFile("");
    store.SetInt("S", "i", 5);
    store.SetBool("S", "b", true);
    store.SetFloat("S", "f", 1.5f);
    store.SetString("S", "t", "x y");
    store.SetFloat("S", "w", 3.0f);
    store.SetBool("S", "off", false);
    store.SetInt("k", -12);
    EXPECT_EQ(OnDisk(),
              "[S]\ni=5\nb=True\nf=1.5\nt=\"x y\"\nw=3\noff=False\n\n[Default]\nk=-12\n\n");
    EXPECT_FALSE(store.IsDirty());
}

TEST_F(ConfigUtlisFileTest, SetOfTheStoredValueDoesNotRewriteTheFile) {
    UG_ConfigUtlis store = LoadFile("k=5\nf=1.5\nb=True\ns=\"v\"\n");
    WriteText(m_path, "sentinel");
    store.SetInt("k", 5);
    store.SetFloat("f", 1.5f);
    store.SetBool("b", true);
    store.SetString("s", "v");
    store.SetString("s", std::nullopt);  // no text: nothing at all
    store.SetString("new", std::nullopt);
    EXPECT_EQ(OnDisk(), "sentinel");
    EXPECT_EQ(store.GetSection("Default")->Count(), 4u);
}

TEST_F(ConfigUtlisFileTest, SetFloatOfAWholeNumberReadsBackAsAnInteger) {
    UG_ConfigUtlis store = LoadFile("");
    store.SetFloat("k", 3.0f);
    EXPECT_EQ(OnDisk(), "[Default]\nk=3\n\n");
    UG_ConfigUtlis again;
    again.Init(m_path, true);
    EXPECT_EQ(again.GetInt("k"), 3);
    EXPECT_THROW(again.GetFloat("k"), engine::TypeMismatchError);
}

TEST_F(ConfigUtlisFileTest, SettersRefuseWhatTheFileCannotCarry) {
    UG_ConfigUtlis store = LoadFile("");
    const std::vector<std::pair<std::string, std::string>> badKeys = {
        {"S", "a=b"}, {"S", "a\nb"}, {"S", "[k]"}, {"S", "#k"},
        {"S", " k"},  {"S]", "k"},   {"S\n", "k"}, {"[S", "k"},
    };
    for (const auto& [section, key] : badKeys) {
        EXPECT_THROW(store.SetInt(section, key, 1), engine::ArgumentError) << section << key;
    }
    EXPECT_THROW(store.SetString("k", "line\nbreak"), engine::ArgumentError);
    // More than two quotes in the written line would read back as an absent value.
    EXPECT_THROW(store.SetString("k", "say \"hi\""), engine::ArgumentError);
    EXPECT_THROW(store.SetString("k", "\""), engine::ArgumentError);
    EXPECT_THROW(store.SetString("k", "http://[::1]/"), engine::ArgumentError);
    EXPECT_THROW(store.SetFloat("k", std::numeric_limits<float>::infinity()),
                 engine::ArgumentError);
    EXPECT_THROW(store.SetFloat("k", std::numeric_limits<float>::quiet_NaN()),
                 engine::ArgumentError);
    EXPECT_EQ(OnDisk(), "");
    EXPECT_TRUE(store.GetContent().Empty());
}

TEST_F(ConfigUtlisFileTest, AfterAReadThatDidNotFinishNothingIsWrittenOverTheFile) {
    const std::string text =
        "[GameData]\nAppVersion=1\nName=\"n\"\nResVersion=x\n[Https]\nWEB_URL=\"w\"\n"
        "[ABServerIP]\nABServerIP0=\"a/\"\n";
    WriteText(m_path, text);
    UG_ConfigUtlis store;
    EXPECT_THROW(store.Init(m_path, true), engine::FormatError);
    const std::string other = m_dir / "other.ini";
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"SetInt", [&] { store.SetInt("GameData", "AppVersion", 2); }},
        {"SetInt of a new key", [&] { store.SetInt("GameData", "New", 2); }},
        {"SetBool", [&] { store.SetBool("Flag", true); }},
        {"SetFloat", [&] { store.SetFloat("Rate", 0.5f); }},
        {"SetString", [&] { store.SetString("GameData", "Name", "m"); }},
        {"Delete", [&] { store.Delete("GameData", "AppVersion"); }},
        {"Save", [&] { store.Save("", true); }},
        {"Save elsewhere", [&] { store.Save(other, true); }},
    };
    for (const auto& [name, write] : writes) {
        try {
            write();
            ADD_FAILURE() << name << " wrote after a failed read";
        } catch (const engine::InvalidOperationError& error) {
            EXPECT_NE(std::string(error.what()).find(m_path + " was not read completely"),
                      std::string::npos)
                << name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("line 4"), std::string::npos) << name;
        }
    }
    EXPECT_EQ(OnDisk(), text);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(store.GetInt("GameData", "AppVersion"), 1);
    EXPECT_EQ(store.GetSection("GameData")->Count(), 2u);

    // A read that finishes lifts the refusal; the whole file is saved again.
    WriteText(m_path, "[GameData]\nAppVersion=1\n[Https]\nWEB_URL=\"w\"\n");
    store.Init(m_path, true);
    store.SetInt("GameData", "AppVersion", 2);
    EXPECT_EQ(OnDisk(), "[GameData]\nAppVersion=2\n\n[Https]\nWEB_URL=\"w\"\n\n");
}

TEST_F(ConfigUtlisFileTest, AfterAFailedLoadEmptyBytesStartANewFileOnPurpose) {
    // A load from bytes that fails, and a file that cannot be opened at all.
    UG_ConfigUtlis fromBytes;
    EXPECT_THROW(fromBytes.Init(Bytes("a=1\nb=bad\n"), m_path), engine::FormatError);
    UG_ConfigUtlis fromFile = LoadFile("k=1\n");
    EXPECT_THROW(fromFile.Init(m_dir / "no/such/dir/x.ini", true), engine::IOError);
    for (UG_ConfigUtlis* store : {&fromBytes, &fromFile}) {
        const std::string before = OnDisk();
        EXPECT_FALSE(store->IsDirty());
        EXPECT_THROW(store->SetInt("a", 2), engine::InvalidOperationError);
        EXPECT_THROW(store->Save(m_path, true), engine::InvalidOperationError);
        EXPECT_FALSE(store->IsDirty());
        EXPECT_EQ(OnDisk(), before);
        store->Init(std::vector<std::uint8_t>(), m_path);
        store->SetInt("fresh", 3);
        EXPECT_EQ(OnDisk(), "[Default]\nfresh=3\n\n");
    }
}

TEST_F(ConfigUtlisFileTest, KeysBeforeTheFirstHeaderAreSavedUnderDefault) {
    UG_ConfigUtlis store = LoadFile("top=1\n[S]\nx=2\n");
    store.SetInt("top", 7);
    EXPECT_EQ(OnDisk(), "[Default]\ntop=7\n\n[S]\nx=2\n\n");
}

TEST_F(ConfigUtlisFileTest, SaveDropsCommentsBlankLinesAndAbsentValues) {
    UG_ConfigUtlis store = LoadFile("# head\n\n[S]\n  a = 1\nbad=a\"b\n# tail\nc=\"z\"\n");
    store.Save("", true);
    EXPECT_EQ(OnDisk(), "[S]\na=1\nc=\"z\"\n\n");
}

TEST_F(ConfigUtlisFileTest, DeleteOfTheLastKeyRemovesTheSection) {
    UG_ConfigUtlis store = LoadFile("[A]\nx=1\n[B]\ny=2\n");
    store.Delete("A", "x");
    EXPECT_EQ(store.GetSection("A"), nullptr);
    EXPECT_EQ(OnDisk(), "[B]\ny=2\n\n");
    WriteText(m_path, "sentinel");
    store.Delete("A", "x");
    store.Delete("B", "none");
    store.Delete("none");
    EXPECT_EQ(OnDisk(), "sentinel");
    store.Delete("B", "y");
    EXPECT_EQ(OnDisk(), "");
}

TEST_F(ConfigUtlisFileTest, SaveWritesOnlyWhenDirtyOrForcedAndToTheGivenPath) {
    UG_ConfigUtlis store = LoadFile("k=1\n");
    const std::string other = m_dir / "other.ini";
    store.Save(other, false);
    EXPECT_FALSE(std::filesystem::exists(other));
    store.Save(other, true);
    EXPECT_EQ(ReadText(other), "[Default]\nk=1\n\n");

    UG_ConfigUtlis fromBytes;
    fromBytes.Init(Bytes("a=2"), m_dir / "target.ini");
    EXPECT_TRUE(fromBytes.IsDirty());
    fromBytes.Save();
    EXPECT_EQ(ReadText(m_dir / "target.ini"), "[Default]\na=2\n\n");
    EXPECT_FALSE(fromBytes.IsDirty());

    UG_ConfigUtlis noPath;
    noPath.Init(Bytes("a=2"), "");
    noPath.Save();  // nowhere to write: nothing happens, nothing is raised
    EXPECT_FALSE(noPath.IsDirty());
}

TEST_F(ConfigUtlisFileTest, InitFromAFileKeepsTheDirtyFlag) {
    UG_ConfigUtlis store;
    store.Init(Bytes("a=1"), m_dir / "x.ini");
    WriteText(m_path, "b=2\n");
    store.Init(m_path, true);
    EXPECT_TRUE(store.IsDirty());
    EXPECT_EQ(Layout(store), "[Default]b;");
    EXPECT_EQ(store.Path(), m_path);
}

TEST_F(ConfigUtlisFileTest, WrittenFileParsesBackToTheSameContent) {
    const std::string text =
        "# game\n[GameData]\nAppVersion=12\nRate=0.125\nName=\"含 空格\"\nOn=false\n"
        "Neg=-3\nBig=2147483647\nTiny=0.0000001\n[ABServerIP]\nABServerIP0=\"http://a/\"\n"
        "=5\n[ Spaced ]\nk=\"\"\n";
    UG_ConfigUtlis store = LoadFile(text);
    store.Save("", true);
    UG_ConfigUtlis again;
    again.Init(m_path, true);
    EXPECT_TRUE(again.GetContent() == store.GetContent());
    store.Save(m_dir / "second.ini", true);
    EXPECT_EQ(ReadText(m_dir / "second.ini"), OnDisk());
}

TEST_F(ConfigUtlisFileTest, FileDecodingHonoursByteOrderMarksAndLineBreaks) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF[S]\nk=1", {"[S]", "k=1"}},
        {"a=1\r\nb=2\rc=3\n", {"a=1", "b=2", "c=3"}},
        {"a=1\n\n", {"a=1", ""}},
        {"", {}},
        // UTF-16 little- and big-endian with their marks.
        {std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x32\0", 16), {"[S]", "k=2"}},
        {std::string("\xFE\xFF\0[\0S\0]\0\n\0k\0=\0\x32", 16), {"[S]", "k=2"}},
    };
    for (const Case& c : cases) {
        WriteText(m_path, c.bytes);
        UG_ConfigUtlis store;
        store.Init(m_path, true);
        EXPECT_EQ(store.GetAllLines(), c.lines);
    }
    EXPECT_EQ(Load("k=2").GetInt("k"), 2);
}

TEST_F(ConfigUtlisFileTest, InitCreatesAMissingFileEmpty) {
    const std::string missing = m_dir / "new.ini";
    UG_ConfigUtlis store;
    store.Init(missing, true);
    EXPECT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(ReadText(missing), "");
    EXPECT_TRUE(store.GetContent().Empty());
}

TEST_F(ConfigUtlisFileTest, FileSystemErrorsReachTheCaller) {
    UG_ConfigUtlis store;
    EXPECT_THROW(store.Init(m_dir / "no/such/dir/x.ini", true), engine::IOError);
    EXPECT_THROW(store.Init(m_dir.Path(), true), engine::IOError);  // a directory
    store.Init(Bytes("a=1"), m_dir / "no/such/dir/x.ini");
    EXPECT_THROW(store.Save(), engine::IOError);
    EXPECT_TRUE(store.IsDirty());  // the file still differs from memory
}

TEST_F(ConfigUtlisFileTest, FifoInPlaceOfTheFileIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    testsupport::BlockingFifoOpens guard;
    engine::ScopedFileFaults faults(guard);
    UG_ConfigUtlis store;
    try {
        store.Init(m_path, true);
        ADD_FAILURE() << "a FIFO was read as a configuration file";
    } catch (const engine::IOError& error) {
        EXPECT_NE(std::string(error.what()).find(m_path + ": not a regular file"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(guard.Blocking(), 0);
}

TEST_F(ConfigUtlisFileTest, GetSectionLinesReadsTheRawLinesOfASection) {
    UG_ConfigUtlis store = LoadFile("[GameData]\na=1\n[Net]\n  ip=\"x\"  \n# note\n\nport=2\n");
    EXPECT_EQ(store.GetSectionLines("Net"),
              (std::vector<std::string>{"ip=\"x\"", "# note", "", "port=2"}));
    EXPECT_EQ(store.GetSectionLines("GameData"), (std::vector<std::string>{"a=1"}));
    EXPECT_TRUE(store.GetSectionLines("None").empty());
    store.SetInt("Net", "port", 3);  // later changes do not touch the raw lines
    EXPECT_EQ(store.GetSectionLines("Net").back(), "port=2");
}

TEST_F(ConfigUtlisFileTest, PooledStoreKeepsItsContentOnClear) {
    std::shared_ptr<UG_ConfigUtlis> store = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
    store->Init(Bytes("k=1"), "");
    store->Clear();
    EXPECT_EQ(store->GetInt("k"), 1);
    EXPECT_EQ(store->DefaultSection(), "Default");
    UG_ComponentPool::Release(std::move(store));
}

// --- Locating the file through the platform directories ---

class ConfigUtlisPathTest : public configtest::AppDirsTest {};

TEST_F(ConfigUtlisPathTest, NonAbsoluteInitPrefersThePersistentCopy) {
    WriteText(ShippedConfig(), "from=\"shipped\"\n");
    UG_ConfigUtlis store;
    store.Init("GameConfig.ini", false);
    EXPECT_EQ(store.Path(), ShippedConfig());
    EXPECT_EQ(store.GetString("from"), "shipped");

    WriteText(PersistentConfig(), "from=\"persistent\"\n");
    store.Init("GameConfig.ini", false);
    EXPECT_EQ(store.Path(), PersistentConfig());
    EXPECT_EQ(store.GetString("from"), "persistent");

    store.Init(true, "GameConfig.ini");  // the shipped-files form
    EXPECT_EQ(store.Path(), ShippedConfig());
}

TEST_F(ConfigUtlisPathTest, MissingFileIsCreatedInTheShippedFilesDirectory) {
    UG_ConfigUtlis store;
    store.Init("Other.ini", false);
    EXPECT_EQ(store.Path(), Streaming() + "/Other.ini");
    EXPECT_TRUE(std::filesystem::exists(Streaming() + "/Other.ini"));
}

}  // namespace
