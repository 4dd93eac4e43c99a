// The shell's fifteen event types: the records its subsystems send each other through
// UG_EventManager.
//
// Each type is declared (`EVENT_DECLARE`, an empty description) and so has a pool queue.
// Its `Reset(...)` assigns every listed field in one call and answers the instance, so a
// producer writes `Trigger(X::Get().Reset(...), channel)`; the parameter order of Reset
// is part of each type's contract and differs from the field order in several of them.
// Fields are read through getters and written through `Set` + name, except in
// UG_DownloadStatuesEvent, whose two fields are plain public members.
//
// Producers fill events on the frame thread; listeners copy what they need during the
// dispatch and never keep the instance, which goes back to the pool when the trigger
// returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/UG_EventBase.h"
#include "events/UG_EventDeclare.h"
#include "events/UG_EventTypes.h"

// Total update size, when it exceeds the configured download limit.
class UG_AssetSizeEvent : public UG_EventBase<UG_AssetSizeEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_AssetSizeEvent& Reset(std::int64_t limitSize, std::int64_t maxSize) {
        m_limitSize = limitSize;
        m_maxSize = maxSize;
        return *this;
    }

    std::int64_t MaxSize() const { return m_maxSize; }
    void SetMaxSize(std::int64_t value) { m_maxSize = value; }
    std::int64_t LimitSize() const { return m_limitSize; }
    void SetLimitSize(std::int64_t value) { m_limitSize = value; }

private:
    std::int64_t m_maxSize = 0;
    std::int64_t m_limitSize = 0;
};

// Extraction progress as a fraction 0..1.
class UG_CompressProgressEvent : public UG_EventBase<UG_CompressProgressEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_CompressProgressEvent& Reset(float progress) {
        m_progress = progress;
        return *this;
    }

    float Progress() const { return m_progress; }
    void SetProgress(float value) { m_progress = value; }

private:
    float m_progress = 0.0f;
};

// A step change of the extraction pipeline.
class UG_CompressStepEvent : public UG_EventBase<UG_CompressStepEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_CompressStepEvent& Reset(UG_CompressStep step, UG_CompressErrorType errorType) {
        m_setp = step;
        m_errorType = errorType;
        return *this;
    }

    UG_CompressStep Setp() const { return m_setp; }
    void SetSetp(UG_CompressStep value) { m_setp = value; }
    UG_CompressErrorType ErrorType() const { return m_errorType; }
    void SetErrorType(UG_CompressErrorType value) { m_errorType = value; }

private:
    UG_CompressStep m_setp = UG_CompressStep::Step_None;
    UG_CompressErrorType m_errorType = UG_CompressErrorType::None;
};

// A UI was created (declared and pooled; nothing triggers it).
class UG_CreateUIEvent : public UG_EventBase<UG_CreateUIEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    // Sets UiName only; ErrorType keeps its value.
    UG_CreateUIEvent& Reset(std::string_view uiName) {
        m_uiName.assign(uiName);
        return *this;
    }

    const std::string& UiName() const { return m_uiName; }
    void SetUiName(std::string_view value) { m_uiName.assign(value); }
    UG_CompressErrorType ErrorType() const { return m_errorType; }
    void SetErrorType(UG_CompressErrorType value) { m_errorType = value; }

private:
    std::string m_uiName;
    UG_CompressErrorType m_errorType = UG_CompressErrorType::None;
};

// Progress of one download: percent 0..100 on channel 1, a fraction 0..1 on channel 2.
class UG_DownloadProgressEvent : public UG_EventBase<UG_DownloadProgressEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_DownloadProgressEvent& Reset(std::string_view url, float progress) {
        m_url.assign(url);
        m_progress = progress;
        return *this;
    }

    const std::string& Url() const { return m_url; }
    void SetUrl(std::string_view value) { m_url.assign(value); }
    float Progress() const { return m_progress; }
    void SetProgress(float value) { m_progress = value; }

private:
    std::string m_url;
    float m_progress = 0.0f;
};

// Outcome of the installer download (channel 1).
class UG_DownloadStatuesEvent : public UG_EventBase<UG_DownloadStatuesEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_DownloadStatuesEvent& Reset(std::string_view urlValue, bool isOK) {
        url.assign(urlValue);
        isOk = isOK;
        return *this;
    }

    bool isOk = false;
    std::string url;
};

// The packages shipped with the installer must be extracted.
class UG_FristCompressEvent : public UG_EventBase<UG_FristCompressEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_FristCompressEvent& Reset() { return *this; }
};

// The game configuration file is in place; Bytes holds the copy just taken from the
// installer, or is absent when the persistent copy already existed.
class UG_GameconfigIsOkEvent : public UG_EventBase<UG_GameconfigIsOkEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_GameconfigIsOkEvent& Reset(bool isOk, std::optional<std::vector<std::uint8_t>> bytes) {
        m_isOk = isOk;
        m_bytes = std::move(bytes);
        return *this;
    }

    bool IsOk() const { return m_isOk; }
    void SetIsOk(bool value) { m_isOk = value; }
    const std::optional<std::vector<std::uint8_t>>& Bytes() const { return m_bytes; }
    void SetBytes(std::optional<std::vector<std::uint8_t>> value) { m_bytes = std::move(value); }

private:
    bool m_isOk = false;
    std::optional<std::vector<std::uint8_t>> m_bytes;
};

// Lua is to start.
class UG_LuaStartEvent : public UG_EventBase<UG_LuaStartEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_LuaStartEvent& Reset() { return *this; }
};

// A numbered message for the Lua manager (1: Lua started, 9: last package extracted).
class UG_MainLuaEvent : public UG_EventBase<UG_MainLuaEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_MainLuaEvent& Reset(std::int32_t id, std::int32_t first, std::int32_t second,
                           std::string_view url) {
        m_id = id;
        m_frist = first;
        m_second = second;
        m_url.assign(url);
        return *this;
    }

    std::int32_t ID() const { return m_id; }
    void SetID(std::int32_t value) { m_id = value; }
    std::int32_t Frist() const { return m_frist; }
    void SetFrist(std::int32_t value) { m_frist = value; }
    std::int32_t Second() const { return m_second; }
    void SetSecond(std::int32_t value) { m_second = value; }
    const std::string& Url() const { return m_url; }
    void SetUrl(std::string_view value) { m_url.assign(value); }

private:
    std::int32_t m_id = 0;
    std::int32_t m_frist = 0;
    std::int32_t m_second = 0;
    std::string m_url;
};

// A scene finished loading (declared and pooled; nothing triggers it).
class UG_SceneEnterFinishEvent : public UG_EventBase<UG_SceneEnterFinishEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_SceneEnterFinishEvent& Reset(std::string_view preSceneName, std::string_view sceneName) {
        m_preSceneName.assign(preSceneName);
        m_sceneName.assign(sceneName);
        return *this;
    }

    const std::string& PreSceneName() const { return m_preSceneName; }
    void SetPreSceneName(std::string_view value) { m_preSceneName.assign(value); }
    const std::string& SceneName() const { return m_sceneName; }
    void SetSceneName(std::string_view value) { m_sceneName.assign(value); }

private:
    std::string m_preSceneName;
    std::string m_sceneName;
};

// A downloaded package directory waits for extraction into OutPath.
class UG_UpdateCompressEvent : public UG_EventBase<UG_UpdateCompressEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_UpdateCompressEvent& Reset(std::string_view sourcePath, std::string_view outPath) {
        m_sourcePath.assign(sourcePath);
        m_outPath.assign(outPath);
        return *this;
    }

    const std::string& OutPath() const { return m_outPath; }
    void SetOutPath(std::string_view value) { m_outPath.assign(value); }
    const std::string& SourcePath() const { return m_sourcePath; }
    void SetSourcePath(std::string_view value) { m_sourcePath.assign(value); }

private:
    std::string m_outPath;
    std::string m_sourcePath;
};

// The next downloaded package may be extracted (declared and pooled; nothing triggers it).
class UG_UpdateCompressNextEvent : public UG_EventBase<UG_UpdateCompressNextEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_UpdateCompressNextEvent& Reset() { return *this; }
};

// Running totals of an update download pass; Url names the file reported, or is empty
// at the start of the pass.
class UG_UpdateProgressEvent : public UG_EventBase<UG_UpdateProgressEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_UpdateProgressEvent& Reset(std::string_view url, std::int32_t currCount,
                                  std::int32_t maxCount, std::int64_t currSize,
                                  std::int64_t maxSize) {
        m_url.assign(url);
        m_currCount = currCount;
        m_maxCount = maxCount;
        m_currSize = currSize;
        m_maxSize = maxSize;
        return *this;
    }

    std::int32_t CurrCount() const { return m_currCount; }
    void SetCurrCount(std::int32_t value) { m_currCount = value; }
    std::int32_t MaxCount() const { return m_maxCount; }
    void SetMaxCount(std::int32_t value) { m_maxCount = value; }
    std::int64_t CurrSize() const { return m_currSize; }
    void SetCurrSize(std::int64_t value) { m_currSize = value; }
    std::int64_t MaxSize() const { return m_maxSize; }
    void SetMaxSize(std::int64_t value) { m_maxSize = value; }
    const std::string& Url() const { return m_url; }
    void SetUrl(std::string_view value) { m_url.assign(value); }

private:
    std::int32_t m_currCount = 0;
    std::int32_t m_maxCount = 0;
    std::int64_t m_currSize = 0;
    std::int64_t m_maxSize = 0;
    std::string m_url;
};

// A phase change of the update flow; Url, MD5, Version and Size describe the installer
// for DownApp (Url alone the web page for ToUrl) and are empty or zero otherwise.
class UG_UpdateStepEvent : public UG_EventBase<UG_UpdateStepEvent> {
public:
    static inline const UG_EventDeclare EVENT_DECLARE{};

    UG_UpdateStepEvent& Reset(UG_UpdateStepType currStep, std::string_view url,
                              std::string_view md5, std::int32_t version, std::int64_t size) {
        m_currStep = currStep;
        m_url.assign(url);
        m_md5.assign(md5);
        m_version = version;
        m_size = size;
        return *this;
    }

    UG_UpdateStepType CurrStep() const { return m_currStep; }
    void SetCurrStep(UG_UpdateStepType value) { m_currStep = value; }
    const std::string& Url() const { return m_url; }
    void SetUrl(std::string_view value) { m_url.assign(value); }
    const std::string& MD5() const { return m_md5; }
    void SetMD5(std::string_view value) { m_md5.assign(value); }
    std::int32_t Version() const { return m_version; }
    void SetVersion(std::int32_t value) { m_version = value; }
    std::int64_t Size() const { return m_size; }
    void SetSize(std::int64_t value) { m_size = value; }

private:
    UG_UpdateStepType m_currStep = UG_UpdateStepType::None;
    std::string m_url;
    std::string m_md5;
    std::int32_t m_version = 0;
    std::int64_t m_size = 0;
};
