// UG_AppDownloadInfo: the installer the update server announced (its address, size,
// version and MD5), kept by the boot controller from the update step that announced it
// until the scripts ask for the download. A pooled record (UG_ComponentPool); frame
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "script/UG_IComponent.h"

class UG_AppDownloadInfo : public UG_IComponent {
public:
    std::string url;
    std::int64_t size = 0;
    std::int32_t version = 0;
    std::string md5;

    void Clear() override {
        url.clear();
        size = 0;
        version = 0;
        md5.clear();
    }
};
