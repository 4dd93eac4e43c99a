// LuaFileSource: where the Lua state gets the bytes of the scripts it loads.
//
// One instance is the process-wide source at a time (the shell's script loader installs
// itself when constructed). `require "a.b"` and `DoFile("a/b.lua")` ask it for the
// script name with dots turned into "/" and without ".lua"; it answers the bytes or
// nothing. The default source reads plain files from the search paths.
// Frame thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lua {

class LuaFileSource {
public:
    // A script file larger than this is not a script (and is not read).
    static constexpr std::uint64_t MAX_SCRIPT_BYTES = 64 * 1024 * 1024;

    LuaFileSource();
    virtual ~LuaFileSource();
    LuaFileSource(const LuaFileSource&) = delete;
    LuaFileSource& operator=(const LuaFileSource&) = delete;

    // The current process-wide source (the last one constructed and still alive).
    static LuaFileSource* Instance();

    // Adds a directory to the search paths (as "dir/?.lua"); an added path is not added
    // again.
    void AddSearchPath(const std::string& directory);
    // Adds a search pattern as it is ("dir/?.lua"): at the end, or at the front with
    // `front`; a pattern already listed moves to that place.
    void AddSearchPattern(const std::string& pattern, bool front);
    // Removes a search pattern; answers whether it was listed.
    bool RemoveSearchPattern(const std::string& pattern);
    const std::vector<std::string>& SearchPaths() const { return m_searchPaths; }

    // The bytes of the script `fileName`, or nothing when it is nowhere.
    virtual std::optional<std::string> ReadFile(const std::string& fileName);

    // The path of `fileName` on the search paths, or nothing. An absolute name is answered
    // as given (".lua" added) without checking that the file exists.
    virtual std::optional<std::string> FindFile(const std::string& fileName);

    std::string ToString() const;

protected:
    std::vector<std::string> m_searchPaths;  // "dir/?.lua"
};

}  // namespace lua
