// ControllerCommand: base of the framework's commands, run by AppFacade when a message
// with the command's name is sent. The body is whatever the sender put in it.
#pragma once

#include <any>

class ControllerCommand {
public:
    virtual ~ControllerCommand() = default;
    virtual void Execute(const std::any& message) { (void)message; }
};
