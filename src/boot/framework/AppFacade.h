// AppFacade: the framework facade. It keeps named manager components on one scene object
// ("GameManager", made on first use and kept across scene loads by the managers that
// want it) and runs named commands.
//
// `AddManager<T>(name)` adds a T to the manager object and registers it under `name`;
// the component's creation callback runs inside the call. `GetManager<T>(name)` answers
// the registered manager if it is a T, else null. Commands are registered by name with a
// factory; `SendMessageCommand(name, body)` makes the command and runs it (a name without
// command does nothing). `StartUp()` sends "StartUp" and then unregisters it.
//
// Frame thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "boot/framework/ControllerCommand.h"
#include "boot/framework/Manager.h"
#include "engine/core/GameObject.h"

class AppFacade {
public:
    using CommandFactory = std::function<std::unique_ptr<ControllerCommand>()>;

    static AppFacade& Instance();
    // Forgets managers and commands (the managers' components stay on their object until
    // it is destroyed). For hosts and tests.
    static void Reset();

    // The object that carries the managers, made on first use.
    engine::GameObject* ManagerObject();

    template <typename T>
    std::shared_ptr<T> AddManager(const std::string& name) {
        auto manager = ManagerObject()->AddComponent<T>();
        m_managers[name] = manager;
        ++m_generation;
        return manager;
    }

    // Changes whenever a manager is added or removed, or the facade is reset: lets hot
    // paths keep a manager they looked up until then.
    std::uint64_t Generation() const { return m_generation; }

    template <typename T>
    std::shared_ptr<T> GetManager(const std::string& name) const {
        auto it = m_managers.find(name);
        if (it == m_managers.end() || !engine::Object::IsValid(it->second)) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<T>(it->second);
    }

    // The same without sharing ownership: for hot paths that only call the manager.
    template <typename T>
    T* FindManager(std::string_view name) const {
        auto it = m_managers.find(name);
        if (it == m_managers.end() || !it->second || !it->second->IsAlive()) {
            return nullptr;
        }
        Manager* m = it->second.get();
        if (typeid(*m) == typeid(T)) {
            return static_cast<T*>(m);
        }
        return dynamic_cast<T*>(m);
    }

    // Unregisters and destroys the manager.
    void RemoveManager(const std::string& name);

    template <typename C>
    void RegisterCommand(const std::string& name) {
        m_commands[name] = [] { return std::make_unique<C>(); };
    }
    void RegisterCommand(const std::string& name, CommandFactory factory);
    void RemoveCommand(const std::string& name);
    bool HasCommand(const std::string& name) const;
    void SendMessageCommand(const std::string& name, const std::any& body = {});
    void StartUp();

private:
    AppFacade() = default;
    std::shared_ptr<engine::GameObject> m_managerObject;
    std::map<std::string, std::shared_ptr<Manager>, std::less<>> m_managers;
    std::map<std::string, CommandFactory> m_commands;
    std::uint64_t m_generation = NextFacadeGeneration();

    static std::uint64_t NextFacadeGeneration();
};
