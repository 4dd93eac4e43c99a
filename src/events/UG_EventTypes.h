// The value domains carried by the shell's events: the phase of the update flow, the
// step of the extraction pipeline and the error that ended it.
//
// The update manager and the extraction pipeline produce these values; the boot
// controller and the loading screens read them from events and pass their numbers on to
// the scripts, so the numbers below are part of what scripts see. Plain values, any
// thread.
#pragma once

#include <cstdint>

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
