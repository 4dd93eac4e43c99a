// StartUpCommand and SocketCommand: the framework's two commands.
//
// "StartUp" creates the framework's managers in their fixed order (the Lua host first, the
// game manager last; each manager's creation runs while it is added) and registers
// SocketCommand under "DispatchMessage". SocketCommand hands a socket message (a key and
// the frame's bytes) to the Lua function Network.OnSocket.
//
// Run by AppFacade on the frame thread.
#pragma once

#include <any>
#include <string>
#include <utility>
#include <vector>

#include "boot/framework/ControllerCommand.h"

class StartUpCommand : public ControllerCommand {
public:
    void Execute(const std::any& message) override;
    // Registers this command under "StartUp" with the facade (the boot does it before it
    // runs the start-up).
    static void Register();
};

class SocketCommand : public ControllerCommand {
public:
    // The message body the socket session manager sends: the key and the frame's bytes.
    using Body = std::pair<std::string, std::vector<std::uint8_t>>;
    void Execute(const std::any& message) override;
};
