// DM: the process-wide registry of named broadcast callbacks that scripts use to reach
// each other. `Add(key, cb)` puts the callback last under the key (moving it there when it
// was already listed, so it is listed once); `Remove(key, cb)` takes it out (the key stays);
// `Call(key, value)` calls the callbacks of the key in order with the value. The callbacks
// called are those listed when the call began: a callback that removes itself, or others,
// or adds some, changes only later calls. A callback's error ends the call and reaches the
// caller. The registry is emptied when the engine is reset. Frame thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"
#include "ui/misc/ScriptValue.h"

class DM {
public:
    using FF = engine::Delegate<void(const ScriptValuePtr&)>;

    static DM& getInstance();

    std::map<std::string, std::vector<FF>> delegatePool;

    void Add(const std::string& key, const FF& callback);
    void Remove(const std::string& key, const FF& callback);
    void Call(const std::string& key, const ScriptValuePtr& value);

private:
    DM() = default;
};
