// ReqResponseMsg: one received frame on its way from the network thread to the scripts,
// a record of UG_ComponentPool.
//
// The socket context takes one from the pool per complete frame (m_reqAppMsg none,
// m_resAppMsg the frame, its stream the payload, read-only) and queues it; UG_NetManager
// takes it off the queue on the frame thread, hands the payload to Network.OnSocket and
// releases it, so no copy of a frame stays behind after delivery. Owned by one thread at a
// time; the queue between the two threads is locked.
#pragma once

#include <memory>

#include "script/UG_IComponent.h"
#include "update/UG_MemorySteam.h"

class ReqResponseMsg : public UG_IComponent {
public:
    // The request a message answers; always none for received frames.
    std::shared_ptr<UG_MemorySteam> m_reqAppMsg;
    // The received frame.
    std::shared_ptr<UG_MemorySteam> m_resAppMsg;

    void Clear() override {
        m_reqAppMsg.reset();
        m_resAppMsg.reset();
    }
};
