#include "HostSetup.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "boot/AppOneKeySupport.h"
#include "boot/BuiltInResources.h"
#include "boot/framework/AppConst.h"
#include "boot/platform/SwitchToBackground.h"
#include "boot/ui/ReefstormExtractLoading.h"
#include "engine/anim/AnimComponents.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Time.h"
#include "engine/native/DesktopAnswers.h"
#include "engine/native/DesktopNative.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/UiDump.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiComponents.h"
#include "script/LBC.h"
#include "script/Sharper.h"
#include "ui/misc/MiscComponents.h"

namespace fs = std::filesystem;

engine::RuntimePlatform ParsePlatform(const std::string& name) {
    if (name == "android") {
        return engine::RuntimePlatform::Android;
    }
    if (name == "ios") {
        return engine::RuntimePlatform::IPhonePlayer;
    }
    if (name == "windows") {
        return engine::RuntimePlatform::WindowsPlayer;
    }
    if (name == "linux") {
        return engine::RuntimePlatform::LinuxPlayer;
    }
    throw engine::ArgumentError("unknown platform '" + name + "' (android, ios, windows or linux)");
}

namespace {
std::string DefaultPersistentDir(const std::string& appDir) {
    std::string app = appDir.empty() ? "default" : fs::path(appDir).filename().string();
    if (app.empty()) {
        app = fs::path(appDir).parent_path().filename().string();
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/brannic/" + app;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/share/brannic/" + app;
    }
    return (fs::temp_directory_path() / "brannic" / app).string();
}
}  // namespace

void ApplyHostOptions(const HostOptions& options) {
    using engine::Application;
    const engine::RuntimePlatform platform = ParsePlatform(options.platform);
    // The native file is read first: a bad one changes nothing.
    auto native = std::make_unique<engine::DesktopNative>(platform);
    if (!options.nativeFile.empty()) {
        native->SetAnswers(engine::DesktopAnswers::FromFile(options.nativeFile, platform));
    }
    Application::SetPlatform(platform);
    engine::NativeSide::Install(std::move(native));
    std::string persistent = options.persistentDir.empty() ? DefaultPersistentDir(options.appDir)
                                                           : options.persistentDir;
    fs::create_directories(persistent);
    Application::SetPersistentDataPath(fs::absolute(persistent).string());
    std::string cache = (fs::temp_directory_path() / "brannic-cache").string();
    fs::create_directories(cache);
    Application::SetTemporaryCachePath(cache);
    if (!options.appDir.empty()) {
        std::string app = fs::absolute(options.appDir).string();
        Application::SetDataPath(app);
        Application::SetStreamingAssetsPath(app + "/StreamingAssets");
        engine::Resources::SetRootPath(app + "/Resources");
    } else {
        Application::SetDataPath(fs::current_path().string());
        Application::SetStreamingAssetsPath(fs::current_path().string() + "/StreamingAssets");
    }
    engine::Screen::SetSize(options.width, options.height);
    engine::Prefs::Close();  // reopened in the persistent directory on first use

    if (const char* key = std::getenv("BRANNIC_CONTENT_KEY"); key != nullptr && *key != '\0') {
        Sharper::SetTheKey(key);
    }
    AppOneKeySupport::DebugMode = options.debug;
    AppConst::CopyFromProfile();
    // The component types object templates may name.
    engine::RegisterUiComponentTypes();
    engine::RegisterRenderComponentTypes();
    engine::RegisterAnimComponentTypes();
    engine::RegisterPhysicsComponentTypes();
    RegisterMiscComponentTypes();
    engine::AudioSource::RegisterComponentType();
    SwitchToBackground::RegisterComponentType();
    ReefstormExtractLoading::RegisterComponentType();
    LBC::RegisterComponentType();
    // The shell's own screens; the app's Resources may replace them.
    RegisterBuiltInResources();
}

void StartPictures(const PictureOptions& pictures) {
    engine::RegisterRenderComponentTypes();
    if (!pictures.screenshot.empty() && pictures.atFrame >= 0) {
        engine::ScreenCapture::CaptureAtFrame(pictures.screenshot, pictures.atFrame);
    }
    if (pictures.screenshotEvery > 0) {
        fs::create_directories(pictures.screenshotDir);
        engine::ScreenCapture::CaptureEvery(pictures.screenshotEvery, pictures.screenshotDir);
    }
}

void FinishPictures(const PictureOptions& pictures) {
    if (!pictures.screenshot.empty() && pictures.atFrame < 0) {
        engine::ScreenCapture::CaptureScreenshot(pictures.screenshot);
    }
    if (!pictures.screenshot.empty() && pictures.atFrame > engine::Time::FrameCount()) {
        throw engine::InvalidOperationError(
            "the run ended at frame " + std::to_string(engine::Time::FrameCount()) +
            ", before frame " + std::to_string(pictures.atFrame) + ": no screenshot written");
    }
    if (!pictures.uiDump.empty()) {
        engine::Canvas::ForceUpdateCanvases();
        engine::UiDump::Write(pictures.uiDump);
    }
}
