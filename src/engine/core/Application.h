// Application: what the running application knows about itself and its platform.
//
// The host sets the directories, the platform and the reachability before the first
// frame; shell code reads them. Paths have no trailing "/". `Quit` asks the frame loop
// to end after the current frame. Frame thread, except the getters of values the host
// set before starting, which any thread may read.
#pragma once

#include <string>

namespace engine {

enum class RuntimePlatform {
    Android,
    IPhonePlayer,
    WindowsPlayer,
    LinuxPlayer,
    OSXPlayer,
    WindowsEditor,
    LinuxEditor,
    OSXEditor,
};

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork,
};

class Application {
public:
    // Writable directory that survives restarts (settings, downloaded content).
    static const std::string& PersistentDataPath();
    // Read-only files shipped with the installer.
    static const std::string& StreamingAssetsPath();
    // The application's own data directory.
    static const std::string& DataPath();
    // A directory the system may clear.
    static const std::string& TemporaryCachePath();

    static void SetPersistentDataPath(std::string path);
    static void SetStreamingAssetsPath(std::string path);
    static void SetDataPath(std::string path);
    static void SetTemporaryCachePath(std::string path);

    static RuntimePlatform Platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool IsEditor();
    static bool IsMobilePlatform();

    static NetworkReachability InternetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    static const std::string& ProductName();
    static void SetProductName(std::string name);
    static const std::string& Version();
    static void SetVersion(std::string version);

    // Frames per second the real-time loop aims for; <= 0 means the host's default.
    static int TargetFrameRate();
    static void SetTargetFrameRate(int fps);

    // Asks the frame loop to deliver OnApplicationQuit and stop after this frame.
    static void Quit();
    static bool IsQuitting();
};

// Screen: size and power settings of the (headless) display.
class Screen {
public:
    static constexpr int NEVER_SLEEP = -1;
    static constexpr int SYSTEM_SETTING = -2;

    static int Width();
    static int Height();
    static float Dpi();
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
    static int SleepTimeout();
    static void SetSleepTimeout(int timeout);
};

}  // namespace engine
