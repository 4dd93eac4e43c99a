// The record kept beside a partial download: its written form, and what is no record.
#include "update/ResumeRecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DownloadTestSupport.h"

namespace brannic::test {
namespace {

using update::ResumeRecord;

ResumeRecord Tagged(std::int64_t length, std::string etag) {
    ResumeRecord record;
    record.length = length;
    record.etag = std::move(etag);
    return record;
}

ResumeRecord Dated(std::int64_t length, std::string date) {
    ResumeRecord record;
    record.length = length;
    record.lastModified = std::move(date);
    return record;
}

TEST(ResumeRecordTest, WrittenFormReadsBack) {
    const ResumeRecord tagged = Tagged(1048576, "\"5f1-1a2b\"");
    EXPECT_EQ(tagged.Format(), "brannic-resume 1\nlength 1048576\netag \"5f1-1a2b\"\n");
    EXPECT_EQ(ResumeRecord::Parse(tagged.Format()), tagged);
    EXPECT_EQ(tagged.Validator(), "\"5f1-1a2b\"");
    const ResumeRecord dated = Dated(7, "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(dated.Format(),
              "brannic-resume 1\nlength 7\nlast-modified Mon, 01 Jan 2024 00:00:00 GMT\n");
    EXPECT_EQ(ResumeRecord::Parse(dated.Format()), dated);
    EXPECT_EQ(dated.Validator(), "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_FALSE(tagged == Tagged(1048575, "\"5f1-1a2b\""));
    EXPECT_FALSE(tagged == Tagged(1048576, "\"5f1-1a2c\""));
}

TEST(ResumeRecordTest, AnythingButTheWrittenFormIsNoRecord) {
    const std::vector<std::string> texts = {
        "",
        "brannic-resume 1\nlength 10\netag \"x\"",  // cut short: no final line end
        "brannic-resume 2\nlength 10\netag \"x\"\n",
        "brannic-resume 1\nlength 10\netag \"x\"\nmore\n",
        "brannic-resume 1\nlength -10\netag \"x\"\n",
        "brannic-resume 1\nlength 0\netag \"x\"\n",
        "brannic-resume 1\nlength 1x\netag \"x\"\n",
        "brannic-resume 1\nlength 010\netag \"x\"\n",
        "brannic-resume 1\nlength +10\netag \"x\"\n",
        "brannic-resume 1\nlength \netag \"x\"\n",
        "brannic-resume 1\nlength 99999999999999999999\netag \"x\"\n",
        "brannic-resume 1\nlength 10\netag W/\"x\"\n",  // weak: If-Range may not carry it
        "brannic-resume 1\nlength 10\netag x\n",
        "brannic-resume 1\nlength 10\netag \"a\"b\"\n",
        "brannic-resume 1\nlength 10\netag \n",
        "brannic-resume 1\nlength 10\nlast-modified \n",
        "brannic-resume 1\nlength 10\nlast-modified Mon\r\n",
        "brannic-resume 1\nlength 10\nsize 4\n",
        "brannic-resume 1\r\nlength 10\r\netag \"x\"\r\n",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(ResumeRecord::Parse(text), std::nullopt) << text;
    }
}

TEST(ResumeRecordTest, FilesWriteReadAndGo) {
    TempDir dir;
    const std::string target = dir / "file.bin";
    const std::string path = ResumeRecord::PathFor(target);
    EXPECT_EQ(path, target + ".resume");
    EXPECT_EQ(ResumeRecord::Read(path), std::nullopt);
    const ResumeRecord record = Tagged(10, "\"x\"");
    record.Write(path);
    EXPECT_EQ(ResumeRecord::Read(path), record);
    Dated(10, "Mon, 01 Jan 2024 00:00:00 GMT").Write(path);  // replaced
    EXPECT_EQ(ResumeRecord::Read(path)->lastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
    std::string error;
    EXPECT_TRUE(ResumeRecord::Remove(path, error));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(ResumeRecord::Remove(path, error));  // already gone
    // Damaged, oversized or not a file: no record, and no wait on a FIFO.
    WriteFile(path, "brannic-resume 1\nlen");
    EXPECT_EQ(ResumeRecord::Read(path), std::nullopt);
    WriteFile(path, std::string(5000, 'x'));
    EXPECT_EQ(ResumeRecord::Read(path), std::nullopt);
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ResumeRecord::Read(path), std::nullopt);
    EXPECT_THROW(record.Write(path), engine::IOError);
}

}  // namespace
}  // namespace brannic::test
