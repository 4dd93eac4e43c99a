// Protocal: the message codes of the framework's socket client.
#pragma once

class Protocal {
public:
    static constexpr int Connect = 101;
    static constexpr int Exception = 102;
    static constexpr int Disconnect = 103;
    static constexpr int Message = 104;
};
