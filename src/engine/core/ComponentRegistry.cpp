#include "engine/core/ComponentRegistry.h"

namespace engine {

namespace {
std::map<std::string, std::unique_ptr<ComponentRegistry::Entry>, std::less<>>& Table() {
    static std::map<std::string, std::unique_ptr<ComponentRegistry::Entry>, std::less<>> table;
    return table;
}
}  // namespace

const ComponentRegistry::Setter* ComponentRegistry::Entry::FindField(std::string_view field) const {
    auto it = m_fields.find(field);
    return it == m_fields.end() ? nullptr : &it->second;
}

std::vector<std::string> ComponentRegistry::Entry::FieldNames() const {
    std::vector<std::string> out;
    out.reserve(m_fields.size());
    for (const auto& [name, setter] : m_fields) {
        out.push_back(name);
    }
    return out;
}

void ComponentRegistry::Entry::AddField(std::string field, Setter setter) {
    m_fields[std::move(field)] = std::move(setter);
}

ComponentRegistry::Entry& ComponentRegistry::Add(std::unique_ptr<Entry> entry) {
    if (entry->Name().empty()) {
        throw ArgumentError("a component type needs a name");
    }
    auto& slot = Table()[entry->Name()];
    slot = std::move(entry);
    return *slot;
}

ComponentRegistry::Entry& ComponentRegistry::Register(std::string name, Factory factory) {
    if (!factory) {
        throw ArgumentNullError("factory");
    }
    return Add(std::make_unique<Entry>(std::move(name), std::move(factory)));
}

const ComponentRegistry::Entry* ComponentRegistry::Find(std::string_view name) {
    auto& table = Table();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.get();
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> out;
    for (const auto& [name, entry] : Table()) {
        out.push_back(name);
    }
    return out;
}

bool ComponentRegistry::Unregister(std::string_view name) {
    auto& table = Table();
    auto it = table.find(name);
    if (it == table.end()) {
        return false;
    }
    table.erase(it);
    return true;
}

}  // namespace engine
