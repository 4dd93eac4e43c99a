// A fresh engine with a desktop native side that counts its static-field reads, the
// engine log captured, a persistent directory of the test's own (the shell's logger writes
// there), and, on request, a started Lua host with the platform classes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/framework/AppFacade.h"
#include "boot/platform/lua/PlatformBinding.h"
#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/native/DesktopNative.h"
#include "lua/LuaAny.h"
#include "script/LuaManager.h"

namespace platform_test {

// Counts the reads of static fields (how often the activity was looked up).
class CountingNative : public engine::DesktopNative {
public:
    using DesktopNative::DesktopNative;
    std::optional<engine::NativeHandle> GetStaticObjectField(const std::string& className,
                                                             const std::string& field) override {
        ++fieldReads;
        return DesktopNative::GetStaticObjectField(className, field);
    }
    int fieldReads = 0;
};

// Keeps the texts broadcast under one messenger name.
class MessengerListener {
public:
    explicit MessengerListener(std::string key) : m_key(std::move(key)) {
        engine::Messenger::AddListener(m_key, Handler());
    }
    ~MessengerListener() { engine::Messenger::RemoveListener(m_key, Handler()); }
    std::vector<std::string> received;

private:
    engine::Messenger::Handler Handler() {
        return engine::Messenger::Handler::Make(
            this, &received, [this](const std::string& s) { received.push_back(s); });
    }
    std::string m_key;
};

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        AppFacade::Reset();
        VexelCore::Logger::ResetForTesting();
        m_root = std::filesystem::temp_directory_path() /
                 ("brannic-platform-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "brannic");
        engine::Application::SetPersistentDataPath(m_root.string());
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        InstallNative(engine::RuntimePlatform::Android);
        m_log = std::make_unique<engine::ScopedLogCapture>();
    }
    void TearDown() override {
        AppFacade::Instance().RemoveManager("LuaManager");
        LuaManager::ClearBindingRegistrars();
        m_log.reset();
        engine::Engine::Reset();
        AppFacade::Reset();
        engine::NativeSide::Install(nullptr);
        std::filesystem::remove_all(m_root);
    }

    CountingNative& InstallNative(engine::RuntimePlatform platform) {
        auto native = std::make_unique<CountingNative>(platform);
        m_native = native.get();
        engine::NativeSide::Install(std::move(native));
        return *m_native;
    }

    engine::MemoryLogSink& Log() { return m_log->Sink(); }
    // The engine log's lines, as "level: text".
    std::vector<std::string> LogLines() const {
        std::vector<std::string> out;
        for (const auto& line : m_log->Sink().Lines()) {
            out.push_back(std::string(engine::Log::LevelName(line.level)) + ": " + line.text);
        }
        return out;
    }
    bool Logged(const std::string& fragment) { return Log().Contains(fragment); }

    // A started Lua host with the platform classes, running `script`.
    LuaManager& StartLua(const std::string& script) {
        LuaManager::ClearBindingRegistrars();
        LuaManager::AddBindingRegistrar(&RegisterPlatformBinding);
        m_manager = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
        if (!m_manager->lua) {
            std::string why;
            for (const auto& line : LogLines()) {
                why += line + "\n";
            }
            throw std::runtime_error("the Lua manager did not start:\n" + why);
        }
        m_manager->lua->Start();
        m_manager->DoString(script);
        return *m_manager;
    }
    lua::Any Global(const std::string& name) {
        lua_getglobal(m_manager->lua->L(), name.c_str());
        lua::Any v = lua::Any::FromStack(m_manager->lua->L(), -1);
        lua_pop(m_manager->lua->L(), 1);
        return v;
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Engine::Step(1.0f / 30.0f);
        }
    }

    std::filesystem::path m_root;
    CountingNative* m_native = nullptr;
    std::unique_ptr<engine::ScopedLogCapture> m_log;
    std::shared_ptr<LuaManager> m_manager;
};

}  // namespace platform_test
