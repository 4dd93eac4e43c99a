// The value domains carried by the shell's events: the phase of the update flow, the
// step of the extraction pipeline and the error that ended it.
//
// The update manager and the extraction pipeline produce these values; the boot
// controller and the loading screens read them from events and pass their numbers on to
// the scripts, so the numbers below are part of what scripts see. Plain values, any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

// Phase of the update flow, reported by UG_UpdateStepEvent.
enum class UG_UpdateStepType : std::int32_t {
    None = 0,
    Check = 1,
    Update = 2,
    Compress = 3,
    DownApp = 4,
    CompressApk = 5,
    CompressApkDone = 6,
    ToUrl = 7,
    Done = 8,
};

// Step of the extraction pipeline, reported by UG_CompressStepEvent.
enum class UG_CompressStep : std::int32_t {
    Step_None = 0,
    Step_BeginCheck = 1,
    Step_UnCompressFile = 2,
    Step_UnPackFile = 3,
    Step_GetServerVersion = 4,
    Step_DownLoadNewFile = 5,
    Step_ApplyPatchFile = 6,
    Step_UpdateFinish = 7,
    Step_UpdateFail = 8,
};

// What made the extraction pipeline (or a UI creation) fail; None when nothing did.
enum class UG_CompressErrorType : std::int32_t {
    None = 0,
    LoadPkgInfoFileFail = 1,
    DownLoadServerVersion = 2,
    AppVersionNotEqual = 3,
    DownLoadNewFile = 4,
    ApplyPatch = 5,
};

// The names of the values as scripts and logs spell them, one table per domain.
template <typename E>
using UG_EnumNames = std::span<const std::pair<const char*, E>>;

inline constexpr std::pair<const char*, UG_UpdateStepType> kUpdateStepTypeNames[] = {
    {"None", UG_UpdateStepType::None},
    {"Check", UG_UpdateStepType::Check},
    {"Update", UG_UpdateStepType::Update},
    {"Compress", UG_UpdateStepType::Compress},
    {"DownApp", UG_UpdateStepType::DownApp},
    {"CompressApk", UG_UpdateStepType::CompressApk},
    {"CompressApkDone", UG_UpdateStepType::CompressApkDone},
    {"ToUrl", UG_UpdateStepType::ToUrl},
    {"Done", UG_UpdateStepType::Done}};

inline constexpr std::pair<const char*, UG_CompressStep> kCompressStepNames[] = {
    {"Step_None", UG_CompressStep::Step_None},
    {"Step_BeginCheck", UG_CompressStep::Step_BeginCheck},
    {"Step_UnCompressFile", UG_CompressStep::Step_UnCompressFile},
    {"Step_UnPackFile", UG_CompressStep::Step_UnPackFile},
    {"Step_GetServerVersion", UG_CompressStep::Step_GetServerVersion},
    {"Step_DownLoadNewFile", UG_CompressStep::Step_DownLoadNewFile},
    {"Step_ApplyPatchFile", UG_CompressStep::Step_ApplyPatchFile},
    {"Step_UpdateFinish", UG_CompressStep::Step_UpdateFinish},
    {"Step_UpdateFail", UG_CompressStep::Step_UpdateFail}};

inline constexpr std::pair<const char*, UG_CompressErrorType> kCompressErrorTypeNames[] = {
    {"None", UG_CompressErrorType::None},
    {"LoadPkgInfoFileFail", UG_CompressErrorType::LoadPkgInfoFileFail},
    {"DownLoadServerVersion", UG_CompressErrorType::DownLoadServerVersion},
    {"AppVersionNotEqual", UG_CompressErrorType::AppVersionNotEqual},
    {"DownLoadNewFile", UG_CompressErrorType::DownLoadNewFile},
    {"ApplyPatch", UG_CompressErrorType::ApplyPatch}};

// The name of `value` in `names`; a number outside the domain reads as its number.
template <typename E>
std::string UG_EnumName(UG_EnumNames<E> names, E value) {
    for (const auto& [name, v] : names) {
        if (v == value) {
            return name;
        }
    }
    return std::to_string(static_cast<std::int64_t>(value));
}
