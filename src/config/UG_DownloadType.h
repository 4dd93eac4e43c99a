// UG_DownloadType: what a UG_LuaData message to the scripts is about.
//
// The boot controller and the update flow set it on the records they send; the scripts
// receive it as its number. A plain value, any thread.
#pragma once

#include <cstdint>

enum class UG_DownloadType : std::int32_t {
    check = 0,
    downloadRes = 1,
    downloadPkgInfo = 2,
    downloadApp = 3,
    downloadGameconfig = 4,
};
