// Messenger: a broadcast publish/subscribe facility keyed by text, with one text
// argument.
//
// Handlers are delegates, so removing with an equal delegate (same receiver and handler)
// removes the last registration of it. `Broadcast` calls the handlers of the key in
// registration order, from a copy of the list taken at the start; handlers added or
// removed meanwhile take effect from the next broadcast. Broadcasting a key without
// handlers does nothing. A handler's error is logged (engine::GuardedCall), not raised
// to the broadcaster, and the later handlers still run. Frame thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"

namespace engine {

class Messenger {
public:
    using Handler = Delegate<void(const std::string&)>;

    static void AddListener(const std::string& key, const Handler& handler);
    static void RemoveListener(const std::string& key, const Handler& handler);
    static void Broadcast(const std::string& key, const std::string& argument);
    static int ListenerCount(const std::string& key);
    static void Clear();
};

}  // namespace engine
