#include "config/UG_PlatformPathType.h"

#include "engine/core/Application.h"

namespace config {

std::string PlatformPath(UG_PlatformPathType type, const std::string& path) {
    const std::string* directory = nullptr;
    switch (type) {
        case UG_PlatformPathType::PPT_StreamingPath:
        case UG_PlatformPathType::PPT_FileStreamingPath:
            directory = &engine::Application::StreamingAssetsPath();
            break;
        case UG_PlatformPathType::PPT_PersistentDataPath:
            directory = &engine::Application::PersistentDataPath();
            break;
        case UG_PlatformPathType::PPT_TemporaryCachePath:
            directory = &engine::Application::TemporaryCachePath();
            break;
        case UG_PlatformPathType::PPT_DataPath:
            directory = &engine::Application::DataPath();
            break;
        case UG_PlatformPathType::PPT_None:
            break;
    }
    if (directory == nullptr) {
        return std::string();
    }
    return *directory + "/" + path;
}

}  // namespace config
