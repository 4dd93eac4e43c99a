// UG_UpdateData: one pending download of the update manager.
//
// The update manager takes one from UG_ComponentPool per file or package of a download
// round, fills it from the update list and hands it back when the round ends. Frame
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/UG_IComponent.h"

class UG_UpdateData : public UG_IComponent {
public:
    // Expected size in bytes.
    std::int64_t size = 0;
    // 0 to 1: the last progress reported for it.
    float progress = 0.0f;
    // Where the downloaded file is written.
    std::string saveUrl;
    // Where it is fetched from.
    std::string downloadUrl;
    // The server version directory it belongs to.
    std::string versionPath;
    // Its key in the update list (the bundle name or package name).
    std::string fileName;
    // Its position in the current download round.
    std::int32_t index = 0;
    // The expected hash.
    std::string md5;
    // The module ids.
    std::vector<std::string> indexs;

    // Resets size, progress, index, saveUrl, versionPath and fileName; downloadUrl, md5
    // and indexs keep their values (the next user assigns them).
    void Clear() override {
        size = 0;
        progress = 0.0f;
        index = 0;
        saveUrl.clear();
        versionPath.clear();
        fileName.clear();
    }
};
