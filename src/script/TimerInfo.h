// TimerInfo: one entry of the framework's timer manager: what to tick (a target object
// and its class name), how far it got, and whether it is stopped or to be deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Object.h"

class TimerInfo {
public:
    TimerInfo() = default;
    TimerInfo(std::string name, std::shared_ptr<engine::Object> object)
        : target(std::move(object)), className(std::move(name)) {}

    std::int64_t tick = 0;
    bool stop = false;
    bool delete_ = false;  // "delete" in scripts (a keyword in C++)
    std::shared_ptr<engine::Object> target;
    std::string className;
};
