// Prefs: the persistent key-value settings (integers, floats, texts).
//
// Values live in an SQLite database, "prefs.db" in the persistent data directory,
// opened on first use. Every Set is its own committed transaction, so a crash never
// leaves a value half written and nothing written before is lost; `Save` exists for
// callers that expect an explicit flush and checkpoints the database. A key holds one
// type at a time; reading it as another type answers the default. Reads are served from
// memory after the database was opened.
//
// Frame thread (calls from other threads are serialised, but are not expected).
// Failures to open or write the database raise IOError.
#pragma once

#include <string>

namespace engine {

class Prefs {
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void SetFloat(const std::string& key, float value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();

    // Closes the database; the next call opens the one in the (possibly changed)
    // persistent data directory. For hosts and tests.
    static void Close();
    // The database file currently in use, or empty when closed.
    static std::string DatabasePath();
};

}  // namespace engine
