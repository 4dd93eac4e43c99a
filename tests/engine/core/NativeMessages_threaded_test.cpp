#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"
#include "engine/core/NativeMessages.h"

namespace engine::test {
namespace {

class Counter : public Behaviour {
public:
    std::vector<std::string> got;

protected:
    void Awake() override {
        RegisterMessageHandler("OnNative", [this](const std::string& m) { got.push_back(m); });
    }
};

class NativeMessagesThreadedTest : public EngineTest {};

TEST_F(NativeMessagesThreadedTest, MessagesFromManyThreadsAllArriveOnTheFrameThread) {
    auto go = GameObject::Create("Bridge");
    auto counter = go->AddComponent<Counter>();
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 250;
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t) {
        senders.emplace_back([t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                NativeMessages::Send("Bridge", "OnNative", std::to_string(t * PER_THREAD + i));
            }
        });
    }
    // Frames run while the senders are still queueing; after they are done one more
    // frame delivers the rest.
    Frames(5);
    for (auto& s : senders) {
        s.join();
    }
    Frames(1);
    std::vector<int> seen;
    for (const auto& m : counter->got) {
        seen.push_back(std::stoi(m));
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
    for (int i = 0; i < THREADS * PER_THREAD; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
}  // namespace engine::test
