// NativeMessages: text messages from the platform's native code to a named scene object.
//
// `Send` may be called from any thread; the message is queued and delivered at the start
// of the next frame, on the frame thread, to the handler that a behaviour of the first
// active object with that name registered under `method`
// (Behaviour::RegisterMessageHandler). A message for a missing object or method is
// dropped with a warning in the engine log; a handler's error is written to the engine
// log, and the other messages and the frame go on.
#pragma once

#include <string>

namespace engine {

class NativeMessages {
public:
    static void Send(std::string objectName, std::string method, std::string message);
};

}  // namespace engine
