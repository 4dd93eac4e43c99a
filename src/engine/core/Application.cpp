#include "engine/core/Application.h"

#include "engine/core/Errors.h"
#include "engine/core/World.h"

namespace engine {

namespace {

struct AppState {
    std::string persistentDataPath = "/tmp/brannic/persistent";
    std::string streamingAssetsPath = "/tmp/brannic/StreamingAssets";
    std::string dataPath = "/tmp/brannic/data";
    std::string temporaryCachePath = "/tmp/brannic/cache";
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::string productName = "brannic";
    std::string version = "1.0";
    int targetFrameRate = -1;
    int width = 1280;
    int height = 720;
    float dpi = 96.0f;
    int sleepTimeout = Screen::SYSTEM_SETTING;
};

AppState& S() {
    static AppState state;
    return state;
}

std::string TrimSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

const std::string& Application::PersistentDataPath() {
    return S().persistentDataPath;
}
const std::string& Application::StreamingAssetsPath() {
    return S().streamingAssetsPath;
}
const std::string& Application::DataPath() {
    return S().dataPath;
}
const std::string& Application::TemporaryCachePath() {
    return S().temporaryCachePath;
}

void Application::SetPersistentDataPath(std::string path) {
    S().persistentDataPath = TrimSlash(std::move(path));
}
void Application::SetStreamingAssetsPath(std::string path) {
    S().streamingAssetsPath = TrimSlash(std::move(path));
}
void Application::SetDataPath(std::string path) {
    S().dataPath = TrimSlash(std::move(path));
}
void Application::SetTemporaryCachePath(std::string path) {
    S().temporaryCachePath = TrimSlash(std::move(path));
}

RuntimePlatform Application::Platform() {
    return S().platform;
}
void Application::SetPlatform(RuntimePlatform platform) {
    S().platform = platform;
}

bool Application::IsEditor() {
    switch (S().platform) {
        case RuntimePlatform::WindowsEditor:
        case RuntimePlatform::LinuxEditor:
        case RuntimePlatform::OSXEditor:
            return true;
        default:
            return false;
    }
}

bool Application::IsMobilePlatform() {
    return S().platform == RuntimePlatform::Android ||
           S().platform == RuntimePlatform::IPhonePlayer;
}

NetworkReachability Application::InternetReachability() {
    return S().reachability;
}
void Application::SetInternetReachability(NetworkReachability reachability) {
    S().reachability = reachability;
}

const std::string& Application::ProductName() {
    return S().productName;
}
void Application::SetProductName(std::string name) {
    S().productName = std::move(name);
}
const std::string& Application::Version() {
    return S().version;
}
void Application::SetVersion(std::string version) {
    S().version = std::move(version);
}

int Application::TargetFrameRate() {
    return S().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
    S().targetFrameRate = fps;
}

void Application::Quit() {
    World::Get().RequestQuit();
}
bool Application::IsQuitting() {
    return World::Get().QuitRequested();
}

int Screen::Width() {
    return S().width;
}
int Screen::Height() {
    return S().height;
}
float Screen::Dpi() {
    return S().dpi;
}

void Screen::SetSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        throw ArgumentError("screen size must be positive");
    }
    S().width = width;
    S().height = height;
}

void Screen::SetDpi(float dpi) {
    S().dpi = dpi;
}
int Screen::SleepTimeout() {
    return S().sleepTimeout;
}
void Screen::SetSleepTimeout(int timeout) {
    S().sleepTimeout = timeout;
}

}  // namespace engine
