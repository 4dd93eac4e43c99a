// UpdateFile.xml and FileToBundleName.xml.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordsTestSupport.h"
#include "config/UG_GameConfig.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_Tools.h"

namespace {

using recordstest::Bytes;
using recordstest::ReadText;
using recordstest::WriteText;

std::shared_ptr<UG_FileData> Record(std::string hash, std::int64_t length,
                                    std::vector<std::string> modules) {
    auto record = std::make_shared<UG_FileData>();
    record->hash = std::move(hash);
    record->length = length;
    record->moduleIds = std::move(modules);
    return record;
}

// "name:hash:length:id_id;" for every entry, in list order.
std::string Describe(const UG_FileDataMap& list) {
    std::string out;
    for (const auto& [name, record] : list) {
        out += name + ":" + record->hash + ":" + std::to_string(record->length) + ":";
        for (std::size_t i = 0; i < record->moduleIds.size(); ++i) {
            out += (i > 0 ? "_" : "") + record->moduleIds[i];
        }
        out += "|" + std::to_string(record->moduleIds.size()) + ";";
    }
    return out;
}

UG_FileDataMap ReadBytes(const std::string& xml) {
    return UG_Tools::ReadUpdateData(Bytes(xml));
}

class UpdateFileTest : public recordstest::RecordsTest {
protected:
    std::string m_path = m_dir / "persistent/brannic/UpdateFile.xml";
    void SetUp() override {
        RecordsTest::SetUp();
        std::filesystem::create_directories(m_dir / "persistent/brannic");
    }
};

TEST_F(UpdateFileTest, WrittenEntryHasItsAttributesInOrderAndReadsBack) {
    UG_FileDataMap list;
    list.TryAdd("ui/main.rab", Record("ab12", 2048, {"1001", "1002"}));
    UG_Tools::SaveUpdateData(list, m_path);
    const std::string xml = ReadText(m_path);
    EXPECT_NE(xml.find("<UpdateFile>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<File BundleName=\"ui/main.rab\" Hash=\"ab12\" Size=\"2048\" "
                       "ModuleIDs=\"1001_1002\" />"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find('\r'), std::string::npos);
    EXPECT_NE(xml.rfind("<?xml", 0), std::string::npos);

    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    EXPECT_EQ(Describe(back), "ui/main.rab:ab12:2048:1001_1002|2;");
}

TEST_F(UpdateFileTest, ListsKeepTheirOrderThroughAWriteAndARead) {
    UG_FileDataMap list;
    list.TryAdd("z.rab", Record("1", 1, {}));
    list.TryAdd("a/b.rab", Record("2", 9000000000, {"7"}));
    list.TryAdd("m.rab", Record("3", 0, {"", "x"}));
    UG_Tools::SaveUpdateData(list, m_path);
    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    // No module ids are written as the empty text, which reads as one empty id.
    EXPECT_EQ(Describe(back), "z.rab:1:1:|1;a/b.rab:2:9000000000:7|1;m.rab:3:0:_x|2;");
}

TEST(UpdateFileRead, AttributesReadAsTheListDescribes) {
    struct Case {
        std::string xml;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<UpdateFile><File BundleName=\"a\" Hash=\"h\" Size=\"x\" ModuleIDs=\"1\"/></UpdateFile>",
         "a:h:0:1|1;"},
        {"<UpdateFile><File BundleName=\"a\"/></UpdateFile>", "a::0:|1;"},
        {"<UpdateFile><File BundleName=\"a\" Size=\" 3 \"/></UpdateFile>", "a::3:|1;"},
        {"<UpdateFile><File BundleName=\"a\" Size=\"-\"/></UpdateFile>", "a::0:|1;"},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"1\"/><File BundleName=\"a\" Hash=\"2\"/>"
         "</UpdateFile>",
         "a:1:0:|1;"},
        {"<UpdateFile><Other BundleName=\"x\"/><File BundleName=\"b\" ModuleIDs=\"1__2\"/>"
         "</UpdateFile>",
         "b::0:1__2|3;"},
        // The first UpdateFile element counts, wherever it is.
        {"<Root><UpdateFile><File BundleName=\"first\"/></UpdateFile>"
         "<UpdateFile><File BundleName=\"second\"/></UpdateFile></Root>",
         "first::0:|1;"},
        {"<Root/>", ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UpdateFile>\r\n"
         "  <File BundleName=\"ü.rab\" Hash=\"&amp;\"/>\r\n</UpdateFile>",
         "ü.rab:&:0:|1;"},
        // The references XML defines without a document type, text around them kept.
        {"<UpdateFile><File BundleName=\"a&#x2F;b&#46;rab\" Hash=\"&lt;&gt;&quot;&apos;"
         "&amp;amp;&#65;&#x1F600;\"/>\n<!-- a & b --></UpdateFile>",
         "a/b.rab:<>\"'&amp;A\xF0\x9F\x98\x80:0:|1;"},
        {"<!-- before --><?pi x?>\n<UpdateFile><![CDATA[ &x; ]]><File BundleName=\"a\"/>"
         "</UpdateFile>\n<!-- after -->\n",
         "a::0:|1;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(ReadBytes(c.xml)), c.expected) << c.xml;
    }
}

TEST(UpdateFileRead, RecordsComeFromThePool) {
    const int before =
        UG_ComponentPool::GetReferenceCollection(script::ComponentType::Of<UG_FileData>())
            ->AcquireReferenceCount();
    UG_FileDataMap list = ReadBytes(
        "<UpdateFile><File BundleName=\"a\"/><File BundleName=\"b\"/><File BundleName=\"a\"/>"
        "</UpdateFile>");
    const int after =
        UG_ComponentPool::GetReferenceCollection(script::ComponentType::Of<UG_FileData>())
            ->AcquireReferenceCount();
    EXPECT_EQ(after - before, 2);  // the repeated name takes no record
}

TEST(UpdateFileRead, TextThatIsNotXmlIsAClearFormatError) {
    const std::vector<std::string> cases = {
        "",
        "hello",
        "<UpdateFile>",
        "<UpdateFile><File BundleName=\"a\"></UpdateFile>",
        "<a></b>",
        "<UpdateFile><File BundleName=\"a/></UpdateFile>",
        std::string("\x00\x01\x02", 3),
        "{\"json\": true}",
    };
    for (const std::string& text : cases) {
        try {
            ReadBytes(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find("UpdateFile.xml: not well-formed XML"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(UpdateFileRead, DocumentsTheParserWouldLetThroughAreRefused) {
    struct Case {
        std::string xml;
        std::string error;
    };
    const std::string file = "<File BundleName=\"a\"/>";
    const std::vector<Case> cases = {
        {"<UpdateFile>" + file + "</UpdateFile><UpdateFile><File BundleName=\"b\"/></UpdateFile>",
         "2 root elements"},
        {"<UpdateFile/><Other/>", "2 root elements"},
        {"junk<UpdateFile>" + file + "</UpdateFile>", "text outside the root element (\"junk\")"},
        {"<UpdateFile>" + file + "</UpdateFile>\ntail", "text outside the root element"},
        {"<![CDATA[x]]><UpdateFile/>", "text outside the root element"},
        {"<?xml version=\"1.0\"?>\x0B<UpdateFile/>", "text outside the root element"},
        {"<UpdateFile><![CDATA[\x01]]></UpdateFile>", "a control character in a CDATA section"},
        {"<UpdateFile>a\x02</UpdateFile>", "a control character (2)"},
        {"<!-- only a comment -->", "no root element"},
        {"<UpdateFile><File BundleName=\"a&foo;b\"/></UpdateFile>",
         "the reference \"&foo;\" is not defined"},
        {"<!DOCTYPE UpdateFile [<!ENTITY foo \"x\">]><UpdateFile><File BundleName=\"&foo;\"/>"
         "</UpdateFile>",
         "the reference \"&foo;\" is not defined"},
        {"<UpdateFile>&nbsp;" + file + "</UpdateFile>", "the reference \"&nbsp;\" is not defined"},
        {"<UpdateFile><File BundleName=\"ab&#0;cd\"/></UpdateFile>",
         "the reference \"&#0;\" is not defined"},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"&#x0;\"/></UpdateFile>", "\"&#x0;\""},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"&#xD800;\"/></UpdateFile>", "\"&#xD800;\""},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"&#1114112;\"/></UpdateFile>", "\"&#1114112;\""},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"&#x;\"/></UpdateFile>", "\"&#x;\""},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"a & b\"/></UpdateFile>",
         "the reference \"& b\" is not defined"},
        {"<UpdateFile><File BundleName=\"a\" Hash=\"&amp\"/></UpdateFile>", "\"&amp\""},
        {"<UpdateFile><File BundleName=\"a<b\"/></UpdateFile>", "a '<' in the attribute value"},
        {"<UpdateFile><File BundleName=\"a\x01\"/></UpdateFile>", "a control character (1)"},
    };
    for (const Case& c : cases) {
        try {
            ReadBytes(c.xml);
            ADD_FAILURE() << "no error for " << c.xml;
        } catch (const engine::FormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("UpdateFile.xml: not well-formed XML: "), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
        }
    }
}

TEST(UpdateFileRead, NegativeSizeIsRefused) {
    for (const std::string size : {"-1", " -3 ", "-9223372036854775808"}) {
        try {
            ReadBytes(
                "<UpdateFile><File BundleName=\"ok.rab\"/><File BundleName=\"a.rab\" "
                "Size=\"" +
                size + "\"/></UpdateFile>");
            ADD_FAILURE() << "no error for " << size;
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("the Size \"" + size + "\" of \"a.rab\" is negative"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(UpdateFileRead, NamesThatWouldLeaveTheResourceDirectoryAreRefused) {
    for (const std::string name :
         {"../x.rab", "a/../../b", "..", "/etc/passwd", "a\\..\\b", "", "ok/..", "a/./b"}) {
        const std::string xml = "<UpdateFile><File BundleName=\"ok.rab\"/><File BundleName=\"" +
                                name + "\"/></UpdateFile>";
        EXPECT_THROW(ReadBytes(xml), engine::FormatError) << name;
    }
    EXPECT_EQ(Describe(ReadBytes("<UpdateFile><File BundleName=\"a/..b/c..\"/></UpdateFile>")),
              "a/..b/c..::0:|1;");
}

TEST_F(UpdateFileTest, UnreadableFileLeavesTheListAndTheFileAsTheyWere) {
    const std::string damaged = "<UpdateFile><File BundleName=\"a\"";
    WriteText(m_path, damaged);
    UG_FileDataMap list;
    list.TryAdd("kept.rab", Record("k", 1, {}));
    EXPECT_THROW(UG_Tools::ReadUpdateData(m_path, list), engine::FormatError);
    EXPECT_EQ(Describe(list), "kept.rab:k:1:|0;");
    EXPECT_EQ(ReadText(m_path), damaged);
}

TEST_F(UpdateFileTest, MissingFileEmptiesTheList) {
    UG_FileDataMap list;
    list.TryAdd("old.rab", Record("o", 1, {}));
    UG_Tools::ReadUpdateData(m_dir / "none.xml", list);
    EXPECT_TRUE(list.Empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "none.xml"));
}

TEST_F(UpdateFileTest, EntryWithoutHashFailsTheSaveAndKeepsTheFile) {
    UG_FileDataMap old;
    old.TryAdd("a.rab", Record("h", 1, {}));
    UG_Tools::SaveUpdateData(old, m_path);
    const std::string before = ReadText(m_path);

    UG_FileDataMap list;
    list.TryAdd("b.rab", Record("h2", 2, {}));
    list.TryAdd("c.rab", Record("", 3, {}));
    EXPECT_THROW(UG_Tools::SaveUpdateData(list, m_path), engine::ArgumentError);
    UG_FileDataMap nullRecord;
    nullRecord.TryAdd("d.rab", nullptr);
    EXPECT_THROW(UG_Tools::SaveUpdateData(nullRecord, m_path), engine::ArgumentError);
    UG_FileDataMap unsafe;
    unsafe.TryAdd("../e.rab", Record("h", 1, {}));
    EXPECT_THROW(UG_Tools::SaveUpdateData(unsafe, m_path), engine::ArgumentError);
    EXPECT_EQ(ReadText(m_path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "persistent/brannic"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(UpdateFileTest, EmptyListWritesNothing) {
    UG_Tools::SaveUpdateData(UG_FileDataMap(), m_path);
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(UpdateFileTest, RewriteReplacesTheEntriesAndKeepsOtherContent) {
    WriteText(m_path,
              "<Root><Keep a=\"1\"/><UpdateFile><File BundleName=\"old\"/></UpdateFile></Root>");
    UG_FileDataMap list;
    list.TryAdd("new.rab", Record("n", 5, {"9"}));
    UG_Tools::SaveUpdateData(list, m_path);
    const std::string xml = ReadText(m_path);
    EXPECT_NE(xml.find("<Keep a=\"1\" />"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("old"), std::string::npos) << xml;
    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    EXPECT_EQ(Describe(back), "new.rab:n:5:9|1;");
}

TEST_F(UpdateFileTest, DamagedOldFileIsReplacedByANewDocument) {
    WriteText(m_path, "<UpdateFile><File");
    engine::ScopedLogCapture log;
    UG_FileDataMap list;
    list.TryAdd("a.rab", Record("h", 1, {}));
    UG_Tools::SaveUpdateData(list, m_path);
    EXPECT_TRUE(log.Sink().Contains("is not readable XML"));
    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    EXPECT_EQ(Describe(back), "a.rab:h:1:|1;");
}

// An old file nested far deeper than any list: reading it works (the parser is not
// recursive), and rewriting it must not recurse through it either.
std::string DeeplyNested(const std::string& root, std::size_t depth) {
    std::string xml = "<" + root + ">";
    xml.reserve(depth * 7 + 64);
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "<a>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "</a>";
    }
    return xml + "</" + root + ">";
}

TEST_F(UpdateFileTest, DeeplyNestedOldFileIsReplacedByANewDocument) {
    WriteText(m_path, DeeplyNested("UpdateFile", 200000));
    UG_FileDataMap old;
    UG_Tools::ReadUpdateData(m_path, old);
    EXPECT_TRUE(old.Empty());
    engine::ScopedLogCapture log;
    UG_FileDataMap list;
    list.TryAdd("a.rab", Record("h", 1, {"2"}));
    UG_Tools::SaveUpdateData(list, m_path);
    EXPECT_TRUE(log.Sink().Contains("is nested 200001 levels deep; writing a new document"));
    EXPECT_EQ(ReadText(m_path).find("<a>"), std::string::npos);
    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    EXPECT_EQ(Describe(back), "a.rab:h:1:2|1;");
}

TEST_F(UpdateFileTest, OldFileWithTwoListsIsReplacedByOneThatReadsBack) {
    WriteText(m_path,
              "<UpdateFile><File BundleName=\"x\"/></UpdateFile><UpdateFile><File "
              "BundleName=\"y\"/></UpdateFile>");
    UG_FileDataMap list;
    list.TryAdd("a.rab", Record("h", 1, {}));
    UG_Tools::SaveUpdateData(list, m_path);
    UG_FileDataMap back;
    UG_Tools::ReadUpdateData(m_path, back);
    EXPECT_EQ(Describe(back), "a.rab:h:1:|1;");
}

class FileToBundleNameTest : public recordstest::RecordsTest {
protected:
    std::string PersistentMapPath() const {
        return UG_GameConfig::Instance().PersistentBundlePath + "/FileToBundleName.xml";
    }
};

TEST_F(FileToBundleNameTest, SaveWritesTheBuildFileCreatingItsDirectory) {
    UG_Tools::SaveFileToBundleName({{"Assets/ui/a.png", "ui.rab"}, {"Assets/b.prefab", "b.rab"}});
    const std::string path = m_dir / "project/brannic/Android/FileToBundleName.xml";
    const std::string xml = ReadText(path);
    EXPECT_NE(xml.find("<FileToBundleName>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<File Path=\"Assets/ui/a.png\" Bundle=\"ui.rab\" />"), std::string::npos);
    UG_Tools::SaveFileToBundleName({{"c", "c.rab"}});
    EXPECT_EQ(ReadText(path).find("ui.rab"), std::string::npos);
    UG_Tools::SaveFileToBundleName({});  // nothing for an empty map
    EXPECT_NE(ReadText(path).find("c.rab"), std::string::npos);
}

TEST_F(FileToBundleNameTest, SaveOverADeeplyNestedFileWritesANewDocument) {
    const std::string path = m_dir / "project/brannic/Android/FileToBundleName.xml";
    WriteText(path, DeeplyNested("FileToBundleName", 200000));
    UG_Tools::SaveFileToBundleName({{"Assets/a.png", "a.rab"}});
    const std::string xml = ReadText(path);
    EXPECT_EQ(xml.find("<a>"), std::string::npos);
    EXPECT_NE(xml.find("<File Path=\"Assets/a.png\" Bundle=\"a.rab\" />"), std::string::npos)
        << xml;
}

TEST_F(FileToBundleNameTest, ReadTakesEveryEntryOfThePersistentFile) {
    WriteText(PersistentMapPath(),
              "<FileToBundleName><File Path=\"a\" Bundle=\"x.rab\"/><File Path=\"b\" "
              "Bundle=\"y.rab\"/><File Path=\"a\" Bundle=\"z.rab\"/></FileToBundleName>");
    std::map<std::string, std::string> map{{"old", "o.rab"}};
    UG_Tools::ReadFileToBundleName(map);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "x.rab"}, {"b", "y.rab"}}));
}

TEST_F(FileToBundleNameTest, MissingFileEmptiesTheMap) {
    std::map<std::string, std::string> map{{"old", "o.rab"}};
    UG_Tools::ReadFileToBundleName(map);
    EXPECT_TRUE(map.empty());
}

TEST_F(FileToBundleNameTest, BadFileIsAFormatErrorAndTheMapStays) {
    const std::map<std::string, std::string> original{{"old", "o.rab"}};
    for (const std::string text :
         {"not xml", "<FileToBundleName><File Path=\"a\" Bundle=\"../../x\"/></FileToBundleName>",
          "<FileToBundleName/><FileToBundleName><File Path=\"a\" Bundle=\"x\"/></FileToBundleName>",
          "<FileToBundleName><File Path=\"a&x;\" Bundle=\"x\"/></FileToBundleName>"}) {
        WriteText(PersistentMapPath(), text);
        std::map<std::string, std::string> map = original;
        EXPECT_THROW(UG_Tools::ReadFileToBundleName(map), engine::FormatError) << text;
        EXPECT_EQ(map, original);
    }
}

}  // namespace
