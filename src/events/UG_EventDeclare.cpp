#include "events/UG_EventDeclare.h"

#include <array>

#include "events/UG_Events.h"

std::span<const UG_EventDeclare::Entry> UG_EventDeclare::DeclaredEvents() {
    static const std::array<Entry, 15> declared = {
        Declare<UG_AssetSizeEvent>(),          Declare<UG_CompressProgressEvent>(),
        Declare<UG_CompressStepEvent>(),       Declare<UG_CreateUIEvent>(),
        Declare<UG_DownloadProgressEvent>(),   Declare<UG_DownloadStatuesEvent>(),
        Declare<UG_FristCompressEvent>(),      Declare<UG_GameconfigIsOkEvent>(),
        Declare<UG_LuaStartEvent>(),           Declare<UG_MainLuaEvent>(),
        Declare<UG_SceneEnterFinishEvent>(),   Declare<UG_UpdateCompressEvent>(),
        Declare<UG_UpdateCompressNextEvent>(), Declare<UG_UpdateProgressEvent>(),
        Declare<UG_UpdateStepEvent>(),
    };
    return declared;
}

const UG_EventDeclare::Entry* UG_EventDeclare::Find(std::type_index type) {
    for (const Entry& entry : DeclaredEvents()) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}
