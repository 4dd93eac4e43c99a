// SystemInfo: what the device says about itself and its graphics device — model, name,
// kind, a stable identifier, memory sizes — and the engine's version. Crash reports
// carry these (the crash-report bridge's extras).
//
// On the desktop the values come from the machine: the DMI product name (or the
// processor architecture) as the model, the host name, a hash of the machine id as the
// identifier, the physical memory; the graphics device is the engine's software
// rasteriser, which has no memory of its own. The device type follows the platform the
// host plays: "Handheld" for Android and iOS, "Desktop" otherwise. Values are read once;
// any thread may call.
#pragma once

#include <string>

namespace engine {

class SystemInfo {
public:
    SystemInfo() = delete;

    static std::string DeviceModel();
    static std::string DeviceName();
    // "Handheld", "Console", "Desktop" or "Unknown".
    static std::string DeviceType();
    static std::string DeviceUniqueIdentifier();
    static std::string GraphicsDeviceName();
    static std::string GraphicsDeviceVendor();
    static std::string GraphicsDeviceVersion();
    static int GraphicsDeviceID();
    static int GraphicsDeviceVendorID();
    // Megabytes.
    static int GraphicsMemorySize();
    static int SystemMemorySize();
    // The engine's version ("0.1.0").
    static std::string EngineVersion();
};

}  // namespace engine
