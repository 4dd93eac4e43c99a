#include "engine/core/NativeMessages.h"

#include "engine/core/World.h"

namespace engine {

void NativeMessages::Send(std::string objectName, std::string method, std::string message) {
    World::Get().QueueNativeMessage(std::move(objectName), std::move(method), std::move(message));
}

}  // namespace engine
