#include "lua/LuaFileSource.h"

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"

#include <algorithm>
#include <filesystem>

namespace lua {

namespace {

// The sources alive, oldest first. Sources need not go in the reverse order of their
// construction, so each one leaves the list wherever it stands.
std::vector<LuaFileSource*>& Alive() {
    static std::vector<LuaFileSource*> alive;
    return alive;
}

}  // namespace

LuaFileSource::LuaFileSource() {
    Alive().push_back(this);
}

LuaFileSource::~LuaFileSource() {
    std::vector<LuaFileSource*>& alive = Alive();
    alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

LuaFileSource* LuaFileSource::Instance() {
    return Alive().empty() ? nullptr : Alive().back();
}

void LuaFileSource::AddSearchPath(const std::string& directory) {
    std::string pattern = directory;
    if (!engine::EndsWith(pattern, "?.lua")) {
        if (!pattern.empty() && pattern.back() != '/') {
            pattern += '/';
        }
        pattern += "?.lua";
    }
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), pattern) == m_searchPaths.end()) {
        m_searchPaths.push_back(pattern);
    }
}

void LuaFileSource::AddSearchPattern(const std::string& pattern, bool front) {
    RemoveSearchPattern(pattern);
    m_searchPaths.insert(front ? m_searchPaths.begin() : m_searchPaths.end(), pattern);
}

bool LuaFileSource::RemoveSearchPattern(const std::string& pattern) {
    auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), pattern);
    if (it == m_searchPaths.end()) {
        return false;
    }
    m_searchPaths.erase(it);
    return true;
}

std::optional<std::string> LuaFileSource::FindFile(const std::string& fileName) {
    std::string name = fileName;
    if (name.empty()) {
        return std::string();
    }
    if (std::filesystem::path(name).is_absolute()) {
        if (!engine::EndsWith(name, ".lua")) {
            name += ".lua";
        }
        return name;
    }
    if (engine::EndsWith(name, ".lua")) {
        name.resize(name.size() - 4);
    }
    for (const std::string& pattern : m_searchPaths) {
        std::string candidate = pattern;
        auto q = candidate.find('?');
        if (q == std::string::npos) {
            continue;  // not a pattern
        }
        candidate.replace(q, 1, name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> LuaFileSource::ReadFile(const std::string& fileName) {
    std::optional<std::string> path = FindFile(fileName);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    try {
        return engine::ReadWholeFile(*path, MAX_SCRIPT_BYTES);
    } catch (const engine::IOError& error) {
        // Found but unreadable (or not a script): logged, and read as not found.
        engine::Log::Warning(error.what());
        return std::nullopt;
    }
}

std::string LuaFileSource::ToString() const {
    return "LuaFileSource (" + std::to_string(m_searchPaths.size()) + " search paths)";
}

}  // namespace lua
