// A fresh engine, desktop native side and desktop crash agent, with the engine log captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot/AppOneKeySupport.h"
#include "diag/crash/BuglyInit.h"
#include "diag/crash/DesktopCrashAgent.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/native/DesktopNative.h"

namespace crash_test {

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        auto native = std::make_unique<engine::DesktopNative>(engine::RuntimePlatform::Android);
        m_native = native.get();
        engine::NativeSide::Install(std::move(native));
        auto agent = std::make_unique<DesktopCrashAgent>();
        m_agent = agent.get();
        CrashAgent::Install(std::move(agent));
        BuglyInit::m_channel.clear();
        m_savedAppId = AppOneKeySupport::BuglyAppId;
        m_log = std::make_unique<engine::ScopedLogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        engine::Engine::Reset();
        engine::NativeSide::Install(nullptr);
        CrashAgent::Install(nullptr);
        AppOneKeySupport::BuglyAppId = m_savedAppId;
        BuglyInit::m_channel.clear();
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Engine::Step(1.0f / 30.0f);
        }
    }
    // The agent's calls, each as "Operation(arg, arg)".
    std::vector<std::string> AgentCalls() const {
        std::vector<std::string> out;
        for (const auto& call : m_agent->Calls()) {
            std::string text = call.operation + "(";
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                text += (i ? ", " : "") + engine::NativeArgText(call.args[i]);
            }
            out.push_back(text + ")");
        }
        return out;
    }
    engine::MemoryLogSink& Log() { return m_log->Sink(); }

    engine::DesktopNative* m_native = nullptr;
    DesktopCrashAgent* m_agent = nullptr;
    std::string m_savedAppId;
    std::unique_ptr<engine::ScopedLogCapture> m_log;
};

}  // namespace crash_test
