// A fresh engine for the small components' tests, a persistent directory of its own, and
// (on demand) the application's Lua host with the engine's world classes and these
// components registered, for the components that call scripts and for their binding.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boot/framework/AppFacade.h"
#include "engine/anim/Animator.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "lua/EngineWorldBinding.h"
#include "lua/LuaStack.h"
#include "lua/LuaValue.h"
#include "script/LuaManager.h"
#include "support/TestFiles.h"
#include "ui/misc/ScriptValue.h"
#include "ui/misc/lua/MiscBinding.h"

namespace misc_test {

// A value made by C++ with a chosen hash code.
class TestValue : public ScriptValue {
public:
    TestValue(std::string value, std::int32_t hash) : text(std::move(value)), m_hash(hash) {}
    std::int32_t GetHashCode() const override { return m_hash; }
    const std::string text;

private:
    std::int32_t m_hash;
};

inline ScriptValuePtr Value(std::string text, std::int32_t hash) {
    return std::make_shared<TestValue>(std::move(text), hash);
}
inline std::string TextOf(const ScriptValuePtr& v) {
    const auto* t = dynamic_cast<const TestValue*>(v.get());
    return t ? t->text : "none";
}

class MiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        AppFacade::Reset();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath(dir.Path());
        LuaManager::ClearBindingRegistrars();
        LuaManager::AddBindingRegistrar(&lua::RegisterEngineWorldBinding);
        LuaManager::AddBindingRegistrar(&RegisterMiscBinding);
    }
    void TearDown() override {
        AppFacade::Instance().RemoveManager("LuaManager");
        engine::Engine::Reset();
        AppFacade::Reset();
        LuaManager::ClearBindingRegistrars();
    }

    // The application's Lua host, started.
    LuaManager& Host() {
        if (!m_host) {
            m_host = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
            m_host->lua->Start();
        }
        return *m_host;
    }
    void Run(const std::string& chunk) { Host().DoString(chunk); }
    // A global of the host as a number or text ("nil" when unset).
    std::string Global(const std::string& name) {
        lua_State* L = Host().lua->L();
        lua::StackRestore restore(L);
        lua_getglobal(L, name.c_str());
        if (lua_isnil(L, -1)) {
            return "nil";
        }
        if (lua_isboolean(L, -1)) {
            return lua_toboolean(L, -1) ? "true" : "false";
        }
        const char* text = lua_tostring(L, -1);
        return text ? text : "?";
    }
    // Makes an engine object a global of the host.
    template <typename T>
    void SetGlobal(const std::string& name, T* object) {
        lua_State* L = Host().lua->L();
        lua::StackCheck check(L);
        lua::LuaValue<T*>::Push(L, object);
        lua_setglobal(L, name.c_str());
    }

    // An object with an animator whose controller lists `clips` (length 1, looping).
    static std::shared_ptr<engine::GameObject> Animated(
        const std::string& name, const std::vector<std::shared_ptr<engine::AnimationClip>>& clips) {
        auto go = engine::GameObject::Create(name);
        auto controller = engine::RuntimeAnimatorController::Create(name + "Controller");
        for (const auto& clip : clips) {
            controller->AddClip(clip);
        }
        go->AddComponent<engine::Animator>()->SetController(controller);
        return go;
    }

    testsupport::TempDir dir{"brannic-misc"};
    std::shared_ptr<LuaManager> m_host;
};

}  // namespace misc_test
