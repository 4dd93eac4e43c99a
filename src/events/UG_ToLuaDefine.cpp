#include "events/UG_ToLuaDefine.h"

#include <array>

namespace {

constexpr std::array<std::string_view, UG_TO_LUA_DEFINE_COUNT> NAMES = {
    "None",           "FirstCompressOK",    "OnUpdateDone",     "CompressProgress",
    "CompressStep",   "UpdateCountStep",    "UpdateSizeStep",   "DownloadProgress",
    "UpdateCompress", "UpdateCompressDone", "LimitToUpdate",    "LimitSize",
    "DownApp",        "ContinueDownApp",    "DownAppSuccess",   "InstallApp",
    "ToUrl",          "ContinueToUrl",      "BeginUpdate",      "Check",
    "NoUpdate",       "DownloadTimeOut",    "ContinueDownload",
};

}  // namespace

std::string_view UG_ToLuaDefineName(UG_ToLuaDefine value) {
    const auto index = static_cast<std::int32_t>(value);
    if (index < 0 || index >= UG_TO_LUA_DEFINE_COUNT) {
        return {};
    }
    return NAMES[static_cast<std::size_t>(index)];
}

std::optional<UG_ToLuaDefine> UG_ToLuaDefineByName(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) {
            return static_cast<UG_ToLuaDefine>(i);
        }
    }
    return std::nullopt;
}
