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
#include "support/TestFiles.h"
#include "update/UG_DownLoadManager.h"

namespace configtest {

using testsupport::Bytes;
using testsupport::ReadText;
using testsupport::WriteText;

// A temporary directory of the configuration tests.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("brannic-config") {}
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
