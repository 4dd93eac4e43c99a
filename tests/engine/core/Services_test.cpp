#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineTestSupport.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/core/NativeMessages.h"
#include "engine/core/Prefs.h"

namespace engine::test {
namespace {

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() /
            ("brannic-prefs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        Prefs::Close();
        Application::SetPersistentDataPath(dir.string());
    }
    void TearDown() override {
        Prefs::Close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(PrefsTest, ValuesPersistAcrossReopenWithTheirTypes) {
    Prefs::SetInt("FIRSTSTART", 12);
    Prefs::SetFloat("Volume", 0.25f);
    Prefs::SetString("Name", std::string("a\0b", 3));
    Prefs::SetInt("RESVERSION", 1);
    Prefs::SetInt("RESVERSION", 2);
    Prefs::Close();

    EXPECT_EQ(Prefs::GetInt("FIRSTSTART"), 12);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("Volume"), 0.25f);
    EXPECT_EQ(Prefs::GetString("Name"), std::string("a\0b", 3));
    EXPECT_EQ(Prefs::GetInt("RESVERSION"), 2);
    EXPECT_EQ(Prefs::DatabasePath(), dir.string() + "/prefs.db");
}

TEST_F(PrefsTest, MissingOrOtherTypedKeysAnswerTheDefault) {
    Prefs::SetString("text", "x");
    struct Case {
        const char* key;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{"absent", 7}, {"text", 7}}) {
        EXPECT_EQ(Prefs::GetInt(c.key, 7), c.expected) << c.key;
    }
    EXPECT_EQ(Prefs::GetString("absent", "d"), "d");
    EXPECT_FLOAT_EQ(Prefs::GetFloat("text", 1.5f), 1.5f);
}

TEST_F(PrefsTest, DeleteKeyAndDeleteAll) {
    Prefs::SetInt("a", 1);
    Prefs::SetInt("b", 2);
    EXPECT_TRUE(Prefs::HasKey("a"));
    Prefs::DeleteKey("a");
    EXPECT_FALSE(Prefs::HasKey("a"));
    Prefs::Save();
    Prefs::Close();
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_TRUE(Prefs::HasKey("b"));
    Prefs::DeleteAll();
    Prefs::Close();
    EXPECT_FALSE(Prefs::HasKey("b"));
}

TEST_F(PrefsTest, UnwritableDirectoryRaisesIOError) {
    std::filesystem::create_directories(dir);
    std::filesystem::path blocker = dir / "file";
    { std::ofstream(blocker) << "x"; }
    Application::SetPersistentDataPath(blocker.string());  // a file, not a directory
    EXPECT_THROW(Prefs::SetInt("k", 1), IOError);
}

TEST_F(PrefsTest, DamagedDatabaseRaisesIOErrorInsteadOfAnsweringPartly) {
    const std::string big(1500, 'v');  // a few values per page: the table spans many pages
    for (int i = 0; i < 40; ++i) {
        Prefs::SetString("key" + std::to_string(i), big);
    }
    Prefs::Close();  // the last connection folds the write-ahead log into the file
    const std::filesystem::path file = dir / "prefs.db";
    ASSERT_GT(std::filesystem::file_size(file), 8u * 4096u);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(6 * 4096);  // a data page of the table, past the schema
        const std::string garbage(4096, '\xff');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_THROW(Prefs::GetString("key0"), IOError);
    EXPECT_EQ(Prefs::DatabasePath(), "") << "a failed open leaves the store closed";
}

class MessengerTest : public EngineTest {
public:
    void OnLimit(const std::string& data) { received.push_back("limit:" + data); }
    void OnOther(const std::string& data) { received.push_back("other:" + data); }
    std::vector<std::string> received;
};

TEST_F(MessengerTest, BroadcastReachesHandlersOfTheKeyInOrder) {
    using H = Messenger::Handler;
    Messenger::AddListener("LimitCB", H::Bind(this, &MessengerTest::OnLimit));
    Messenger::AddListener("LimitCB", H::Bind(this, &MessengerTest::OnOther));
    Messenger::AddListener("report", H::Bind(this, &MessengerTest::OnOther));
    Messenger::Broadcast("LimitCB", "{}");
    Messenger::Broadcast("nobody", "x");
    EXPECT_EQ(received, (std::vector<std::string>{"limit:{}", "other:{}"}));

    received.clear();
    Messenger::RemoveListener("LimitCB", H::Bind(this, &MessengerTest::OnLimit));
    Messenger::Broadcast("LimitCB", "2");
    EXPECT_EQ(received, (std::vector<std::string>{"other:2"}));
    EXPECT_EQ(Messenger::ListenerCount("report"), 1);
}

TEST_F(MessengerTest, HandlerRemovingItselfDoesNotDisturbTheBroadcast) {
    using H = Messenger::Handler;
    int calls = 0;
    int receiver = 0;
    H self;
    self = H::Make(&receiver, nullptr, [&](const std::string&) {
        ++calls;
        Messenger::RemoveListener("k", self);
    });
    Messenger::AddListener("k", self);
    Messenger::AddListener("k", H::Bind(this, &MessengerTest::OnOther));
    Messenger::Broadcast("k", "1");
    Messenger::Broadcast("k", "2");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, (std::vector<std::string>{"other:1", "other:2"}));
}

class Receiver : public Behaviour {
public:
    std::vector<std::string> got;

protected:
    void Awake() override {
        RegisterMessageHandler("CallPureKernoFunc",
                               [this](const std::string& m) { got.push_back(m); });
    }
};

TEST_F(MessengerTest, NativeMessagesArriveOnTheNextFrame) {
    ScopedLogCapture log;
    auto platform = GameObject::Create("AndroidPlatform");
    auto receiver = platform->AddComponent<Receiver>();
    NativeMessages::Send("AndroidPlatform", "CallPureKernoFunc", R"({"EventName":"LimitCB"})");
    NativeMessages::Send("AndroidPlatform", "Unknown", "x");
    NativeMessages::Send("Nobody", "CallPureKernoFunc", "x");
    EXPECT_TRUE(receiver->got.empty());
    Frames(1);
    EXPECT_EQ(receiver->got, (std::vector<std::string>{R"({"EventName":"LimitCB"})"}));
    EXPECT_TRUE(log.Sink().Contains("'Unknown' has no receiver"));
    EXPECT_TRUE(log.Sink().Contains("for object 'Nobody' dropped"));
}

}  // namespace
}  // namespace engine::test
