#include "engine/core/Messenger.h"

#include <algorithm>

#include "engine/core/GuardedCall.h"

namespace engine {

namespace {
std::map<std::string, std::vector<Messenger::Handler>>& Table() {
    static std::map<std::string, std::vector<Messenger::Handler>> table;
    return table;
}
}  // namespace

void Messenger::AddListener(const std::string& key, const Handler& handler) {
    Table()[key].push_back(handler);
}

void Messenger::RemoveListener(const std::string& key, const Handler& handler) {
    auto it = Table().find(key);
    if (it == Table().end()) {
        return;
    }
    auto& list = it->second;
    auto found = std::find(list.rbegin(), list.rend(), handler);
    if (found != list.rend()) {
        list.erase(std::next(found).base());
    }
    if (list.empty()) {
        Table().erase(it);
    }
}

void Messenger::Broadcast(const std::string& key, const std::string& argument) {
    auto it = Table().find(key);
    if (it == Table().end()) {
        return;
    }
    const std::vector<Handler> handlers = it->second;
    for (const auto& handler : handlers) {
        GuardedCall([&key] { return "messenger handler of '" + key + "'"; },
                    [&handler, &argument] { handler(argument); });
    }
}

int Messenger::ListenerCount(const std::string& key) {
    auto it = Table().find(key);
    return it == Table().end() ? 0 : static_cast<int>(it->second.size());
}

void Messenger::Clear() {
    Table().clear();
}

}  // namespace engine
