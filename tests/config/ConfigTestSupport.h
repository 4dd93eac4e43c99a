// Helpers of the configuration tests: a temporary application layout (persistent,
// shipped-files, data and cache directories) installed as the application's directories,
// file helpers, and a fixture that resets the configuration, the event bus and the
// download manager around every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Prefs.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "update/UG_DownLoadManager.h"

namespace configtest {

// The file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, count);
        }
        std::fclose(file);
    }
    return bytes;
}

inline void WriteText(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A temporary directory removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brannic-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Every test gets its own application directories, a fresh configuration table and live
// configuration, a fresh event bus and download manager, and settings in its own
// directory.
class AppDirsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"persistent", "StreamingAssets", "data/Assets", "cache"}) {
            std::filesystem::create_directories(m_dir / dir);
        }
        engine::Prefs::Close();
        engine::Application::SetPersistentDataPath(Persistent());
        engine::Application::SetStreamingAssetsPath(Streaming());
        engine::Application::SetDataPath(m_dir / "data/Assets");
        engine::Application::SetTemporaryCachePath(m_dir / "cache");
        engine::Engine::Reset();
        UG_EventPool::InitPool();
        UG_EventManager::ResetInstance();
        UG_DownLoadManager::ResetInstance();
        UG_GameConfig::ResetInstance();
        UG_Config::ResetState();
    }

    void TearDown() override {
        UG_DownLoadManager::Instance().ClearAllDoanload();
        UG_DownLoadManager::ResetInstance();
        UG_EventManager::ResetInstance();
        UG_Config::ResetState();
        UG_GameConfig::ResetInstance();
        engine::Prefs::Close();
        engine::Engine::Reset();
    }

    std::string Persistent() const { return m_dir / "persistent"; }
    std::string Streaming() const { return m_dir / "StreamingAssets"; }
    std::string PersistentConfig() const { return Persistent() + "/GameConfig.ini"; }
    std::string ShippedConfig() const { return Streaming() + "/GameConfig.ini"; }

    TempDir m_dir;
};

}  // namespace configtest
