#include "ui/misc/DM.h"

#include <algorithm>

#include "engine/core/Engine.h"

namespace {
void RemoveLast(std::vector<DM::FF>& list, const DM::FF& callback) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == callback) {
            list.erase(std::next(it).base());
            return;
        }
    }
}
}  // namespace

DM& DM::getInstance() {
    static DM* instance = [] {
        auto* dm = new DM();  // lives for the process
        engine::Engine::AddResetHook([dm] { dm->delegatePool.clear(); });
        return dm;
    }();
    return *instance;
}

void DM::Add(const std::string& key, const FF& callback) {
    auto it = delegatePool.find(key);
    if (it == delegatePool.end()) {
        delegatePool[key] = {callback};
        return;
    }
    RemoveLast(it->second, callback);
    it->second.push_back(callback);
}

void DM::Remove(const std::string& key, const FF& callback) {
    auto it = delegatePool.find(key);
    if (it != delegatePool.end()) {
        RemoveLast(it->second, callback);
    }
}

void DM::Call(const std::string& key, const ScriptValuePtr& value) {
    auto it = delegatePool.find(key);
    if (it == delegatePool.end() || it->second.empty()) {
        return;
    }
    const std::vector<FF> callbacks = it->second;
    for (const FF& callback : callbacks) {
        if (callback) {
            callback(value);
        }
    }
}
