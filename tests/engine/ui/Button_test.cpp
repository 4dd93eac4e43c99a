#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/Button.h"

namespace engine::test {
namespace {

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Reset(); }
    void TearDown() override { Engine::Reset(); }
};

TEST_F(ButtonTest, AClickCallsEveryListenerInOrderOnlyWhileInteractable) {
    auto button = GameObject::Create("ok")->AddComponent<Button>();
    std::vector<std::string> calls;
    int a = 0;
    int b = 0;
    const auto first =
        ButtonClickedEvent::Listener::Make(&a, nullptr, [&] { calls.push_back("a"); });
    button->onClick.AddListener(first);
    button->onClick.AddListener(
        ButtonClickedEvent::Listener::Make(&b, nullptr, [&] { calls.push_back("b"); }));
    EXPECT_TRUE(button->Press());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    button->SetInteractable(false);
    EXPECT_FALSE(button->Press());
    button->SetInteractable(true);
    button->onClick.RemoveListener(ButtonClickedEvent::Listener::Make(&a, nullptr, [] {}));
    calls.clear();
    EXPECT_TRUE(button->Press());
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
}

TEST_F(ButtonTest, AFailingListenerIsLoggedOnceAndTheOthersStillRun) {
    ScopedLogCapture log;
    auto button = GameObject::Create("buy")->AddComponent<Button>();
    std::vector<std::string> calls;
    int a = 0;
    int b = 0;
    int c = 0;
    button->onClick.AddListener(ButtonClickedEvent::Listener::Make(&a, nullptr, [&] {
        calls.push_back("a");
        throw std::runtime_error("shop closed");
    }));
    button->onClick.AddListener(ButtonClickedEvent::Listener::Make(&b, nullptr, [&] {
        calls.push_back("b");
        Object::DestroyImmediate(button->GetGameObject());  // the button goes mid-click
    }));
    button->onClick.AddListener(
        ButtonClickedEvent::Listener::Make(&c, nullptr, [&] { calls.push_back("c"); }));
    const std::string name = button->ToString();
    EXPECT_NO_THROW(button->Press());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(
        log.Sink().Count(LogLevel::Error, "onClick listener of " + name + " failed: shop closed"),
        1);
    EXPECT_EQ(log.Sink().Lines().size(), 1u);
}

}  // namespace
}  // namespace engine::test
