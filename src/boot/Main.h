// Main: the boot controller, the component the first scene starts with.
//
// It drives the application from its first frame to the moment the Lua entry script runs:
// the configuration (UG_Config::Init), the product's extraction screen, the permission
// request to the native side ("checkPermissions", answered on the messenger as "LimitCB"),
// the extraction of the packages shipped with the installer, and half a second later the
// framework start-up, the timer service and UG_LuaStartEvent. A debug build skips all of
// that and starts Lua in Start. Afterwards it relays the update flow's events to the
// scripts as named notifications carrying UG_LuaData JSON, carries out the scripts'
// requests (download the installer, install it, go to the download page), and pumps the
// managers every frame.
//
// A boot that waits longer than `WaitWarningSeconds()` for the configuration or the
// permission answer logs what it waits for (once per phase). A second "LimitCB" answer is
// ignored: one boot extracts once.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "events/UG_Events.h"

class UG_Compress;
class UG_AppDownloadInfo;

class Main : public engine::Behaviour {
public:
    // The phases of the boot, in order.
    enum class Phase {
        WaitingForConfiguration,
        WaitingForPermissions,
        Extracting,
        Delay,
        LuaRunning
    };

    Main();

    std::shared_ptr<UG_Compress> m_compress;
    std::shared_ptr<UG_AppDownloadInfo> m_appDownloadInfo;
    bool m_luaApp = false;
    static inline bool isFirst = false;
    std::vector<std::string> m_limitCB;

    Phase CurrentPhase() const { return m_phase; }

    // After how long a wait for the configuration or the permission answer is logged.
    static float WaitWarningSeconds() { return s_waitWarningSeconds; }
    static void SetWaitWarningSeconds(float seconds) { s_waitWarningSeconds = seconds; }

    // Event listeners.
    void OnUpdateProgressEvent(const UG_UpdateProgressEvent& e);
    void OnCompressStepEvent(const UG_CompressStepEvent& e);
    void OnGameconfigIsOkEvent(const UG_GameconfigIsOkEvent& e);
    void OnUpdateStepEvent(const UG_UpdateStepEvent& e);
    void OnCompressProgressEvent(const UG_CompressProgressEvent& e);
    void OnDownloadProgressEvent(const UG_DownloadProgressEvent& e);
    void OnUpdateCompressEvent(const UG_UpdateCompressEvent& e);
    void OnFristCompressEvent(const UG_FristCompressEvent& e);
    // Script requests.
    void OnContinueDownAppEvent(const std::string& msg);
    void OnInstallAppEvent(const std::string& msg);
    // The native side's answer to the permission request.
    void LimitCB(const std::string& data);

    // The save path of an installer download: PersistentPath + "{stem}_{version}{ext}".
    static std::string InstallerSavePath(const std::string& url, int version);

protected:
    void Start() override;
    void Update() override;

private:
    void StartDebug();
    void StartNormal();
    void StartLua();
    void DownloadApp(const std::string& url, int version);
    engine::Generator WaitSceonds(float time, std::function<void()> cb);
    void WarnIfWaiting();

    Phase m_phase = Phase::WaitingForConfiguration;
    double m_phaseStarted = 0.0;
    bool m_warned = false;
    bool m_permissionsAnswered = false;
    static inline float s_waitWarningSeconds = 30.0f;
};
