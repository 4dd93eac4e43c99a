// UG_FileData: one file of an update list (UpdateFile.xml), and the ordered list type.
//
// UG_Tools::ReadUpdateData makes one record per listed file, taken from UG_ComponentPool;
// the update manager compares the server's lists with the local one by these records and
// UG_Tools::SaveUpdateData writes them back. Frame thread, like every user of the lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/OrderedMap.h"
#include "script/UG_IComponent.h"

class UG_FileData : public UG_IComponent {
public:
    // Content hash as the list gives it (lower-case hexadecimal MD5 where the shell
    // computes one).
    std::string hash;
    // Size in bytes.
    std::int64_t length = 0;
    // Game modules that need the file.
    std::vector<std::string> moduleIds;

    // length 0, no module ids, empty hash.
    void Clear() override {
        length = 0;
        moduleIds.clear();
        hash.clear();
    }

    // True when `key` is empty or absent, or when moduleIds holds exactly `key`.
    bool IsInModuleIDs(const std::optional<std::string>& key) const {
        if (!key || key->empty()) {
            return true;
        }
        for (const std::string& id : moduleIds) {
            if (id == *key) {
                return true;
            }
        }
        return false;
    }
};

// An update list: bundle name (the file's path relative to the resource directory, "/"
// as separator) -> record, in list order.
using UG_FileDataMap = config::OrderedMap<std::string, std::shared_ptr<UG_FileData>>;
