// UG_PlatformPathType: the kinds of platform directory that UG_Tools::GetPlatformPath
// resolves (src/update/UG_Tools.h).
//
// The configuration store, the game configuration, the extraction pipeline and the update
// manager name their directories with these values; the numbers are what scripts pass.
// A plain value, any thread.
#pragma once

#include <cstdint>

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
