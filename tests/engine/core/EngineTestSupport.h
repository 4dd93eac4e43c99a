// Shared helpers for the engine tests: a fixture that starts every test from a fresh
// engine, and a behaviour that records its callbacks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

namespace engine::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Reset(); }
    void TearDown() override { Engine::Reset(); }
    static void Frames(int count, float dt = 1.0f / 30.0f) {
        for (int i = 0; i < count; ++i) {
            Engine::Step(dt);
        }
    }
};

// Appends "<tag>.<Callback>" to a shared journal for every callback.
class Recorder : public Behaviour {
public:
    Recorder(std::vector<std::string>* journal, std::string tag)
        : m_journal(journal), m_tag(std::move(tag)) {}

    std::function<void()> onUpdate;
    std::function<void()> onStart;
    std::function<void()> onDestroy;

protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        if (onStart) {
            onStart();
        }
    }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override {
        Note("Update");
        if (onUpdate) {
            onUpdate();
        }
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override {
        Note("OnDestroy");
        if (onDestroy) {
            onDestroy();
        }
    }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationFocus(bool focused) override { Note(focused ? "Focus" : "Blur"); }
    void OnApplicationQuit() override { Note("Quit"); }
    void OnTransformParentChanged() override { Note("ParentChanged"); }

private:
    void Note(const char* what) { m_journal->push_back(m_tag + "." + what); }
    std::vector<std::string>* m_journal;
    std::string m_tag;
};

}  // namespace engine::test
