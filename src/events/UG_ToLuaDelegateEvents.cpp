#include "events/UG_ToLuaDelegateEvents.h"

#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"

std::shared_ptr<UG_ToLuaDelegateBase> UG_ToLuaDelegateEvents::Find(std::string_view key) {
    auto it = eventsMap.holders.find(key);
    return it == eventsMap.holders.end() ? nullptr : it->second;
}

void UG_ToLuaDelegateEvents::AddEvent(std::string_view key, const VoidDelegate& callback) {
    if (auto holder = Find(key)) {
        holder->Add(callback);
        return;
    }
    auto holder = std::make_shared<UG_ToLuaDelegateBase>(callback);
    eventsMap.holders.emplace(std::string(key), std::move(holder));
    eventsMap.names.emplace_back(key);
}

void UG_ToLuaDelegateEvents::RemoveEvent(std::string_view key, const VoidDelegate& callback) {
    if (auto holder = Find(key)) {
        holder->Remove(callback);
    }
}

void UG_ToLuaDelegateEvents::Invoke(std::string_view key, const std::string& msg) {
    if (traceObserver) {
        engine::GuardedCall("notification trace", [&] { traceObserver(key, msg); });
    }
    if (auto holder = Find(key)) {
        holder->Invoke(msg);
    }
}

void UG_ToLuaDelegateEvents::Invoke(const std::string& msg) {
    // Callbacks may register or clear names meanwhile: walk a copy of the names.
    const std::vector<std::string> names = eventsMap.names;
    for (const std::string& name : names) {
        Invoke(name, msg);
    }
}

void UG_ToLuaDelegateEvents::ClearEventsMap() {
    for (auto& [name, holder] : eventsMap.holders) {
        holder->RemoveAll();
    }
    eventsMap.holders.clear();
    eventsMap.names.clear();
}

void UG_ToLuaDelegateEvents::Dump() {
    for (const std::string& name : eventsMap.names) {
        engine::Log::InfoFormat("eventName:{0}", name);
    }
}

bool UG_ToLuaDelegateEvents::HasEvent(std::string_view key) {
    return Find(key) != nullptr;
}

std::vector<std::string> UG_ToLuaDelegateEvents::EventNames() {
    return eventsMap.names;
}
