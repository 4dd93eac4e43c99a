// Helpers of the update-record tests: a temporary directory, file helpers, and a fixture
// that points the application's directories into it (the XML files live below them).
#pragma once

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"

namespace recordstest {

using testsupport::Bytes;
using testsupport::ReadText;
using testsupport::WriteText;

class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("brannic-records") {}
};

// The file's bytes; empty when it cannot be read.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath(m_dir / "persistent");
        engine::Application::SetStreamingAssetsPath(m_dir / "StreamingAssets");
        engine::Application::SetDataPath(m_dir / "project/Assets");
        engine::Application::SetTemporaryCachePath(m_dir / "cache");
        std::filesystem::create_directories(m_dir / "persistent");
        UG_GameConfig::ResetInstance();
    }
    void TearDown() override { UG_GameConfig::ResetInstance(); }

    TempDir m_dir;
};

}  // namespace recordstest
