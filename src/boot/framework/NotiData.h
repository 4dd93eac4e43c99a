// NotiData and ThreadEvent: the message records of the framework's command dispatch and
// of its thread dispatch. Plain values; frame thread.
#pragma once

#include <any>
#include <string>
#include <utility>
#include <vector>

class NotiData {
public:
    NotiData() = default;
    NotiData(std::string name, std::any param)
        : evName(std::move(name)), evParam(std::move(param)) {}

    std::string evName;
    std::any evParam;
};

class ThreadEvent {
public:
    std::string Key;
    std::vector<std::any> evParams;
};
