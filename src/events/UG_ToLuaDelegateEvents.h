// UG_ToLuaDelegateEvents: the registry of named notifications shared by the shell and
// the scripts.
//
// Either side registers callbacks under a name (a UG_ToLuaDefine member's name, such
// as "DownApp") and either side invokes a name with one text, in practice the JSON form
// of a UG_LuaData record. A notification invoked before anyone registered for its name
// is lost. Every member is class-wide and exposed to the scripts under these names.
//
// Frame thread only: the map of names has no lock (the callback list of each name is
// changed by compare-and-swap, see UG_ToLuaDelegateBase). Names are enumerated in the
// order they were first registered.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "events/UG_ToLuaDelegateBase.h"

class UG_ToLuaDelegateEvents {
public:
    UG_ToLuaDelegateEvents() = delete;

    // Appends `callback` to the holder of `key`, creating the holder on first use.
    static void AddEvent(std::string_view key, const VoidDelegate& callback);

    // Removes the last callback equal to `callback` under `key`; the name stays
    // registered even when its list becomes empty.
    static void RemoveEvent(std::string_view key, const VoidDelegate& callback);

    // Calls the callbacks of `key` in registration order; nothing for an unknown name.
    // A callback's error stops the rest and leaves to the caller.
    static void Invoke(std::string_view key, const std::string& msg);

    // Invoke(name, msg) for every registered name, in registration order of the names.
    static void Invoke(const std::string& msg);

    // Empties every holder's list, then forgets every name.
    static void ClearEventsMap();

    // Writes "eventName:{0}" with each registered name to the engine log.
    static void Dump();

    // Whether `key` has a holder (with or without callbacks).
    static bool HasEvent(std::string_view key);

    // The registered names, in registration order.
    static std::vector<std::string> EventNames();

    // Sees every Invoke(name, msg), before the callbacks run and also for names nobody
    // registered (for hosts that trace the flow); an empty observer removes it.
    using TraceObserver = std::function<void(std::string_view name, const std::string& msg)>;
    static void SetTraceObserver(TraceObserver observer) { traceObserver = std::move(observer); }

    // A value the scripts may read and write; the shell neither sets nor reads it.
    static inline std::string delegateEventKey;

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    // Holders are shared so that one stays alive while its callbacks run, even when a
    // callback clears the map.
    struct EventsMap {
        std::vector<std::string> names;  // registration order
        std::unordered_map<std::string, std::shared_ptr<UG_ToLuaDelegateBase>, NameHash,
                           std::equal_to<>>
            holders;
    };

    // The holder of `key`, or null.
    static std::shared_ptr<UG_ToLuaDelegateBase> Find(std::string_view key);

    // One holder per name.
    static inline EventsMap eventsMap;
    static inline TraceObserver traceObserver;
};
