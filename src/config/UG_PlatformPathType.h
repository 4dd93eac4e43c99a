// UG_PlatformPathType: the kinds of platform directory, and their one resolver
// (config::PlatformPath, which UG_Tools::GetPlatformPath answers with).
//
// The configuration store, the game configuration, the extraction pipeline and the update
// manager name their directories with these values; the numbers are what scripts pass.
// A plain value, any thread.
#pragma once

#include <cstdint>
#include <string>

enum class UG_PlatformPathType : std::int32_t {
    PPT_None = 0,
    // The read-only files shipped inside the installer.
    PPT_StreamingPath = 1,
    // The same directory, as a plain file-system path.
    PPT_FileStreamingPath = 2,
    // The application's persistent writable data directory.
    PPT_PersistentDataPath = 3,
    // A cache directory the system may clear.
    PPT_TemporaryCachePath = 4,
    // The application's own data directory.
    PPT_DataPath = 5,
};

namespace config {

// "{0}/{1}" with the platform directory of `type` and `path`; the empty text for PPT_None
// and values outside 1 to 5. With an empty `path` the result ends in "/".
std::string PlatformPath(UG_PlatformPathType type, const std::string& path);

}  // namespace config
