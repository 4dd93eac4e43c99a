// ConnectReqInfo: a connect request on its way from UG_NetManager::RequestConnect (frame
// thread) to the network thread, and ConnectStateInfo: a state notice on its way back,
// delivered to Network.OnSocket by the next Update. Plain values, handed over under the
// manager's list locks.
#pragma once

#include <cstdint>

#include "net/IPEndPoint.h"
#include "net/UG_SocketStatus.h"
#include "net/UG_SocketType.h"

class ConnectReqInfo {
public:
    net::IPEndPoint m_REndPoint;
    UG_SocketType m_Type = ST_Load;
    // Never set; stays 0.
    std::int32_t curServerFrame = 0;
};

class ConnectStateInfo {
public:
    UG_SocketType m_Type = ST_Load;
    UG_SocketStatus m_Status = UG_SocketStatus::Success;
    // Set only for PingPong notices; 0 otherwise.
    std::int64_t m_DelayMs = 0;
};
