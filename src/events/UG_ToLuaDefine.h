// UG_ToLuaDefine: the names of the notifications exchanged with the scripts.
//
// A notification is addressed by the member's name ("CompressProgress"), which is what
// both the shell and the scripts pass to UG_ToLuaDelegateEvents; the numbers are
// stable. `UG_ToLuaDefineName` and `UG_ToLuaDefineByName` convert between the two.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class UG_ToLuaDefine : std::int32_t {
    None = 0,
    FirstCompressOK = 1,
    OnUpdateDone = 2,
    CompressProgress = 3,
    CompressStep = 4,
    UpdateCountStep = 5,
    UpdateSizeStep = 6,
    DownloadProgress = 7,
    UpdateCompress = 8,
    UpdateCompressDone = 9,
    LimitToUpdate = 10,
    LimitSize = 11,
    DownApp = 12,
    ContinueDownApp = 13,
    DownAppSuccess = 14,
    InstallApp = 15,
    ToUrl = 16,
    ContinueToUrl = 17,
    BeginUpdate = 18,
    Check = 19,
    NoUpdate = 20,
    DownloadTimeOut = 21,
    ContinueDownload = 22,
};

// Number of members; their values are 0 .. UG_TO_LUA_DEFINE_COUNT - 1.
inline constexpr std::int32_t UG_TO_LUA_DEFINE_COUNT = 23;

// The member's name; the empty text for a value that names no member.
std::string_view UG_ToLuaDefineName(UG_ToLuaDefine value);

// The member called `name` (exact, case-sensitive), or nothing.
std::optional<UG_ToLuaDefine> UG_ToLuaDefineByName(std::string_view name);
