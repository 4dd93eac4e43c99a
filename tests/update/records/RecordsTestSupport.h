// Helpers of the update-record tests: a temporary directory, file helpers, and a fixture
// that points the application's directories into it (the XML files live below them).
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

#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"

namespace recordstest {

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

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brannic-records-XXXXXX").string();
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
