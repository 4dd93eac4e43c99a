// UG_AppData: one piece of a split installer, as AppConfig.txt lists it: where it is
// fetched from and saved, its MD5 and size, whether it is complete and its last progress.
//
// UG_AppDownloadManager takes one from UG_ComponentPool per listed piece when the
// description arrives and hands them back on Clear. Frame thread.
#pragma once

#include <cstdint>
#include <string>

#include "script/UG_IComponent.h"

class UG_AppData : public UG_IComponent {
public:
    std::string downloadUrl;
    std::string savePath;
    // Lower-case hexadecimal MD5 of the piece.
    std::string md5;
    std::int64_t size = 0;
    // The piece is complete on disk.
    bool isDown = false;
    // Percent 0 to 100.
    float progress = 0.0f;

    // Empties the texts; size and progress 0.
    void Clear() override {
        downloadUrl.clear();
        savePath.clear();
        md5.clear();
        size = 0;
        progress = 0.0f;
        isDown = false;
    }
};
