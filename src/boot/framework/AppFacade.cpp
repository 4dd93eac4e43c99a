#include "boot/framework/AppFacade.h"

namespace {
AppFacade*& TheFacade() {
    static AppFacade* facade = nullptr;
    return facade;
}
}  // namespace

AppFacade& AppFacade::Instance() {
    if (TheFacade() == nullptr) {
        TheFacade() = new AppFacade();
    }
    return *TheFacade();
}

void AppFacade::Reset() {
    delete TheFacade();
    TheFacade() = nullptr;
}

engine::GameObject* AppFacade::ManagerObject() {
    if (!engine::Object::IsValid(m_managerObject)) {
        m_managerObject = engine::GameObject::Create("GameManager");
    }
    return m_managerObject.get();
}

std::uint64_t AppFacade::NextFacadeGeneration() {
    // Generations are unique across facades, so a reset facade never matches an old one.
    static std::uint64_t next = 0;
    next += 1u << 20;
    return next;
}

void AppFacade::RemoveManager(const std::string& name) {
    auto it = m_managers.find(name);
    if (it == m_managers.end()) {
        return;
    }
    engine::Object::Destroy(it->second);
    m_managers.erase(it);
    ++m_generation;
}

void AppFacade::RegisterCommand(const std::string& name, CommandFactory factory) {
    m_commands[name] = std::move(factory);
}

void AppFacade::RemoveCommand(const std::string& name) {
    m_commands.erase(name);
}

bool AppFacade::HasCommand(const std::string& name) const {
    return m_commands.count(name) != 0;
}

void AppFacade::SendMessageCommand(const std::string& name, const std::any& body) {
    auto it = m_commands.find(name);
    if (it == m_commands.end() || !it->second) {
        return;
    }
    std::unique_ptr<ControllerCommand> command = it->second();
    command->Execute(body);
}

void AppFacade::StartUp() {
    SendMessageCommand("StartUp");
    RemoveCommand("StartUp");
}
