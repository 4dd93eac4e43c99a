#include "engine/core/Prefs.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <variant>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Mutex.h"

namespace engine {

namespace {

using Value = std::variant<std::int64_t, double, std::string>;

enum Kind { KIND_INT = 0, KIND_FLOAT = 1, KIND_TEXT = 2 };

// The open database and the values read from it, behind one mutex: every operation of
// Prefs takes it for its whole run.
class Store {
public:
    ~Store() {
        MutexLock lock(mutex);
        Close();
    }

    Mutex mutex;

    void EnsureOpen() REQUIRES(mutex) {
        if (m_db != nullptr) {
            return;
        }
        std::string dir = Application::PersistentDataPath();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string path = dir + "/prefs.db";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw IOError("cannot open settings database " + path + ": " + message);
        }
        m_db = db;
        m_path = path;
        try {
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=FULL");
            Exec(
                "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER "
                "NOT NULL, value)");
            LoadAll();
        } catch (...) {
            Close();
            throw;
        }
    }

    void Close() REQUIRES(mutex) {
        if (m_db != nullptr) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        m_cache.clear();
        m_path.clear();
    }

    const Value* Find(const std::string& key) REQUIRES(mutex) {
        EnsureOpen();
        auto it = m_cache.find(key);
        return it == m_cache.end() ? nullptr : &it->second;
    }

    void Put(const std::string& key, Value value) REQUIRES(mutex) {
        EnsureOpen();
        sqlite3_stmt* stmt =
            Prepare("INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?, ?, ?)");
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (auto* i = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int(stmt, 2, KIND_INT);
            sqlite3_bind_int64(stmt, 3, *i);
        } else if (auto* d = std::get_if<double>(&value)) {
            sqlite3_bind_int(stmt, 2, KIND_FLOAT);
            sqlite3_bind_double(stmt, 3, *d);
        } else {
            const auto& s = std::get<std::string>(value);
            sqlite3_bind_int(stmt, 2, KIND_TEXT);
            sqlite3_bind_text(stmt, 3, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        Run(stmt);
        m_cache[key] = std::move(value);
    }

    void Erase(const std::string& key) REQUIRES(mutex) {
        EnsureOpen();
        sqlite3_stmt* stmt = Prepare("DELETE FROM prefs WHERE key = ?");
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        Run(stmt);
        m_cache.erase(key);
    }

    void EraseAll() REQUIRES(mutex) {
        EnsureOpen();
        Exec("DELETE FROM prefs");
        m_cache.clear();
    }

    void Checkpoint() REQUIRES(mutex) {
        EnsureOpen();
        Exec("PRAGMA wal_checkpoint(FULL)");
    }

    const std::string& Path() const REQUIRES(mutex) { return m_path; }

private:
    void Exec(const char* sql) REQUIRES(mutex) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw IOError("settings database " + m_path + ": " + message);
        }
    }

    sqlite3_stmt* Prepare(const char* sql) REQUIRES(mutex) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw IOError("settings database " + m_path + ": " + sqlite3_errmsg(m_db));
        }
        return stmt;
    }

    void Run(sqlite3_stmt* stmt) REQUIRES(mutex) {
        int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            throw IOError("cannot write settings database " + m_path + ": " + sqlite3_errmsg(m_db));
        }
    }

    void LoadAll() REQUIRES(mutex) {
        sqlite3_stmt* stmt = Prepare("SELECT key, kind, value FROM prefs");
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            switch (sqlite3_column_int(stmt, 1)) {
                case KIND_INT:
                    m_cache[key] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, 2));
                    break;
                case KIND_FLOAT:
                    m_cache[key] = sqlite3_column_double(stmt, 2);
                    break;
                default: {
                    const auto* text = sqlite3_column_text(stmt, 2);
                    m_cache[key] =
                        text ? std::string(reinterpret_cast<const char*>(text),
                                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2)))
                             : std::string();
                    break;
                }
            }
        }
        sqlite3_finalize(stmt);
        // A damaged file must not pass for one holding only the values read so far.
        if (rc != SQLITE_DONE) {
            throw IOError("cannot read settings database " + m_path + ": " + sqlite3_errmsg(m_db));
        }
    }

    sqlite3* m_db GUARDED_BY(mutex) = nullptr;
    std::string m_path GUARDED_BY(mutex);
    std::map<std::string, Value> m_cache GUARDED_BY(mutex);
};

Store& TheStore() {
    static Store store;
    return store;
}

}  // namespace

int Prefs::GetInt(const std::string& key, int defaultValue) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    const Value* v = s.Find(key);
    if (v == nullptr) {
        return defaultValue;
    }
    if (const auto* i = std::get_if<std::int64_t>(v)) {
        return static_cast<int>(*i);
    }
    return defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Put(key, static_cast<std::int64_t>(value));
}

float Prefs::GetFloat(const std::string& key, float defaultValue) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    const Value* v = s.Find(key);
    if (v == nullptr) {
        return defaultValue;
    }
    if (const auto* d = std::get_if<double>(v)) {
        return static_cast<float>(*d);
    }
    return defaultValue;
}

void Prefs::SetFloat(const std::string& key, float value) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Put(key, static_cast<double>(value));
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    const Value* v = s.Find(key);
    if (v == nullptr) {
        return defaultValue;
    }
    if (const auto* text = std::get_if<std::string>(v)) {
        return *text;
    }
    return defaultValue;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Put(key, value);
}

bool Prefs::HasKey(const std::string& key) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    return s.Find(key) != nullptr;
}

void Prefs::DeleteKey(const std::string& key) {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Erase(key);
}

void Prefs::DeleteAll() {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.EraseAll();
}

void Prefs::Save() {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Checkpoint();
}

void Prefs::Close() {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    s.Close();
}

std::string Prefs::DatabasePath() {
    Store& s = TheStore();
    MutexLock lock(s.mutex);
    return s.Path();
}

}  // namespace engine
