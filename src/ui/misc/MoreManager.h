// MoreManager: small file services for scripts.
//
// The player id lives in persistent data directory + "/config/PlayerInfo.xml", as
//   <?xml version="1.0" encoding="utf-8"?>
//   <Player>
//     <PlayerID>...</PlayerID>
//   </Player>
// SavePlayerSetting replaces the file atomically (a crash leaves the old id or the new
// one, never none); ReadPlayerSetting answers none when there is no file, and raises
// FormatError for a file that is not such a document.
//
// CreateAssetFile writes a file inside the persistent data directory only: `path` is an
// absolute path below it, or a path relative to it, by the program's rule for relative
// paths (no "..", no empty segment); any other path raises ArgumentError and writes
// nothing. The file is replaced atomically (its directory must exist); failures raise
// IOError, and the callback, called with true once the file is in place, is then not
// called.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"

class MoreManager {
public:
    MoreManager() = delete;

    using ResultAction = engine::Delegate<void(bool)>;

    static const std::string& PathConfig();
    static void SavePlayerSetting(const std::string& playerID);
    static std::optional<std::string> ReadPlayerSetting();
    static void CreateAssetFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                const ResultAction& callback);

    // The file CreateAssetFile writes for `path`; ArgumentError when it would lie outside
    // the persistent data directory.
    static std::string AssetFilePath(const std::string& path);
    static std::string PlayerSettingFile();
};
