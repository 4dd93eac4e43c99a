// Saving replaces the file atomically: when anything fails on the way (the temporary file
// cannot be made, a write fails part way, the rename fails), the file that was there keeps
// its exact bytes, no temporary file stays behind and the error reaches the caller.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/UG_ConfigUtlis.h"
#include "engine/core/Errors.h"
#include "support/FileFaults.h"

namespace {

using configtest::Bytes;
using configtest::ReadText;
using configtest::TempDir;
using configtest::WriteText;

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigUtlisSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_path, m_original);
        m_store.Init(m_path, true);
    }

    TempDir m_dir;
    std::string m_path = m_dir / "GameConfig.ini";
    const std::string m_original = "[GameData]\nAppVersion=3\n# kept byte for byte\n";
    UG_ConfigUtlis m_store;
};

// Limits the size of files this process may write for the lifetime of the object; a
// write beyond it fails with EFBIG (the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return m_active; }

private:
    rlimit m_saved{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_active = false;
};

TEST_F(ConfigUtlisSaveTest, WriteFailingPartWayLeavesTheOldFileUntouched) {
    const std::string large(64 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        EXPECT_THROW(m_store.SetString("GameData", "Big", large), engine::IOError);
    }
    EXPECT_EQ(ReadText(m_path), m_original);
    EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"GameConfig.ini"}));
    EXPECT_TRUE(m_store.IsDirty());
    // Once writing works again, the next save brings the file up to date.
    m_store.Save();
    EXPECT_EQ(ReadText(m_path).size(),
              std::string("[GameData]\nAppVersion=3\nBig=\"\"\n\n").size() + large.size());
}

TEST_F(ConfigUtlisSaveTest, ReadOnlyDirectoryLeavesTheOldFileUntouched) {
    testsupport::ReadOnlyDirectory readOnly(m_dir.Path());
    engine::ScopedFileFaults faults(readOnly);
    EXPECT_THROW(m_store.SetInt("GameData", "AppVersion", 4), engine::IOError);
    EXPECT_EQ(ReadText(m_path), m_original);
    EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"GameConfig.ini"}));
    EXPECT_EQ(m_store.GetInt("GameData", "AppVersion"), 4);  // memory has the value
    EXPECT_TRUE(m_store.IsDirty());
}

TEST_F(ConfigUtlisSaveTest, FailingFlushOrRenameLeavesTheOldFileUntouched) {
    testsupport::FailingSync failingSync;
    testsupport::FailingRename failingRename;
    int value = 6;
    for (engine::FileFaults* failing : {static_cast<engine::FileFaults*>(&failingSync),
                                        static_cast<engine::FileFaults*>(&failingRename)}) {
        {
            engine::ScopedFileFaults faults(*failing);
            EXPECT_THROW(m_store.SetInt("GameData", "AppVersion", ++value), engine::IOError);
        }
        EXPECT_EQ(ReadText(m_path), m_original);
        EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"GameConfig.ini"}));
        EXPECT_TRUE(m_store.IsDirty());
    }
    m_store.Save();
    EXPECT_EQ(m_store.GetInt("GameData", "AppVersion"), 8);
    EXPECT_NE(ReadText(m_path).find("AppVersion=8"), std::string::npos);
}

TEST_F(ConfigUtlisSaveTest, FailedRenameRemovesTheTemporaryFile) {
    // A directory in the target's place cannot be replaced by a file.
    const std::string target = m_dir / "occupied";
    std::filesystem::create_directories(target + "/inside");
    EXPECT_THROW(m_store.Save(target, true), engine::IOError);
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
    EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"GameConfig.ini", "occupied"}));
    EXPECT_EQ(ReadText(m_path), m_original);
}

TEST_F(ConfigUtlisSaveTest, ReplacedFileKeepsItsPermissions) {
    ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    m_store.SetInt("GameData", "AppVersion", 5);
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadText(m_path), "[GameData]\nAppVersion=5\n\n");
    EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"GameConfig.ini"}));
}

}  // namespace
