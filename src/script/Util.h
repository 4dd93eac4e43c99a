// Util: class-wide helpers for the scripts: numbers, paths, hashing, time, scene-object
// lookups, logging, memory clean-up, and calling a Lua function by module and name.
//
// Conversions follow the usual platform rules: Int/Long round numbers to the nearest
// integer (ties to even) and parse integer texts; Float rounds to 2 decimals (ties to
// even). Bad values raise FormatError or ArgumentError. Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "lua/LuaAny.h"

class Util {
public:
    Util() = delete;

    // Not used by the shell; kept for scripts.
    static inline std::vector<std::string> luaPaths;

    static int Int(const lua::Any& o);
    static std::int64_t Long(const lua::Any& o);
    static float Float(const lua::Any& o);

    // Uniform in [min, max).
    static int Random(int min, int max);
    // Uniform in [min, max].
    static float Random(float min, float max);

    // `uid` without everything up to and including its last "_".
    static std::string Uid(const std::string& uid);
    // Milliseconds since 1970-01-01 00:00 UTC.
    static std::int64_t GetTime();

    // The object under `go` at the "/"-separated path `subnode`, or null.
    static engine::GameObject* Child(engine::GameObject* go, const std::string& subnode);
    static engine::GameObject* Child(engine::Transform* go, const std::string& subnode);
    // The same lookup from `go`'s parent.
    static engine::GameObject* Peer(engine::GameObject* go, const std::string& subnode);
    static engine::GameObject* Peer(engine::Transform* go, const std::string& subnode);

    // Lower-case hexadecimal MD5 of the bytes of `source`.
    static std::string md5(const std::string& source);
    // Lower-case hexadecimal MD5 of a file; raises "md5file() fail, error:" + cause.
    static std::string md5file(const std::string& file);

    // Destroys every child of `go`, the last first.
    static void ClearChild(engine::GameObject* go);
    // Unloads unreferenced engine assets and runs a full Lua collection.
    static void ClearMemory();

    static std::string GetRelativePath();
    // The whole text of a file (IOError when it cannot be read).
    static std::string GetFileText(const std::string& path);
    static std::string AppContentPath();

    static void Log(const std::string& str);
    static void LogWarning(const std::string& str);
    static void LogError(const std::string& str);

    // The rows of a colon-separated text file, `column` fields each.
    static std::vector<std::vector<std::string>> ReadAssetTxtFile(const std::string& path,
                                                                  int column);

    static bool CheckRuntimeFile() { return false; }
    static bool CheckEnvironment() { return true; }

    // Calls the Lua function `module`.`func` through the Lua manager; nothing when there
    // is no Lua manager. A Lua error is raised to the caller.
    static std::optional<std::vector<lua::Any>> CallMethod(const std::string& module,
                                                           const std::string& func,
                                                           const std::vector<lua::Any>& args);

    // The persistent data directory + "/brannic/".
    static std::string DataPath();
    static bool NetAvailable();
    static bool IsWifi();

    // Destroys every component of type T on `go` and adds a new one; null without `go`.
    template <typename T>
    static std::shared_ptr<T> Add(engine::GameObject* go) {
        if (!engine::Object::IsValid(go)) {
            return nullptr;
        }
        for (const auto& c : go->GetComponents<T>()) {
            engine::Object::DestroyImmediate(c.get());
        }
        return go->AddComponent<T>();
    }

    // The T on the object found by Child, or null.
    template <typename T>
    static std::shared_ptr<T> Get(engine::GameObject* go, const std::string& subnode) {
        engine::GameObject* child = Child(go, subnode);
        return child ? child->GetComponent<T>() : nullptr;
    }
};
