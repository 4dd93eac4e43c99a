#include "engine/native/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdint>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/TextUtil.h"

#ifndef BRANNIC_ENGINE_VERSION
#define BRANNIC_ENGINE_VERSION "0.0.0"
#endif

namespace engine {

namespace {

// The first line of a small system file, trimmed; empty when it cannot be read. (System
// files report sizes they do not have, so they are read as streams.)
std::string ReadLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::string();
    }
    return std::string(TrimAsciiWhitespace(line));
}

std::string Machine() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return "unknown";
    }
    return names.machine;
}

// FNV-1a, 64 bits: stable across runs and builds.
std::uint64_t Hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

std::string SystemInfo::DeviceModel() {
    static const std::string model = [] {
        std::string product = ReadLine("/sys/devices/virtual/dmi/id/product_name");
        return product.empty() ? "desktop (" + Machine() + ")" : product;
    }();
    return model;
}

std::string SystemInfo::DeviceName() {
    static const std::string name = [] {
        char buffer[256] = {};
        if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0') {
            return std::string("desktop");
        }
        return std::string(buffer);
    }();
    return name;
}

std::string SystemInfo::DeviceType() {
    return Application::IsMobilePlatform() ? "Handheld" : "Desktop";
}

std::string SystemInfo::DeviceUniqueIdentifier() {
    static const std::string id = [] {
        std::string machineId = ReadLine("/etc/machine-id");
        if (machineId.empty()) {
            machineId = DeviceName();
        }
        return fmt::format("{:016x}", Hash(machineId));
    }();
    return id;
}

std::string SystemInfo::GraphicsDeviceName() {
    return "brannic software rasteriser";
}

std::string SystemInfo::GraphicsDeviceVendor() {
    return "brannic";
}

std::string SystemInfo::GraphicsDeviceVersion() {
    return "software " + EngineVersion();
}

int SystemInfo::GraphicsDeviceID() {
    return 0;
}

int SystemInfo::GraphicsDeviceVendorID() {
    return 0;
}

int SystemInfo::GraphicsMemorySize() {
    return 0;
}

int SystemInfo::SystemMemorySize() {
    static const int megabytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) {
            return 0;
        }
        return static_cast<int>(static_cast<std::int64_t>(pages) * pageSize / (1024 * 1024));
    }();
    return megabytes;
}

std::string SystemInfo::EngineVersion() {
    return BRANNIC_ENGINE_VERSION;
}

}  // namespace engine
