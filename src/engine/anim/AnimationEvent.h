// AnimationEvent: a named call at a point in time of an animation clip.
//
// When an animator's playback crosses `time` (seconds from the start of the clip), it
// calls the function `functionName` with the event of the components on its own object
// that receive animation events (AnimationEventReceiver). An event may name the component
// it was added for (`owner`): it then reaches that component only, and only through the
// animators of that component's object, so that events a component adds to a clip shared
// by many animators are heard by that component alone. Plain value type; any thread.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Object.h"

namespace engine {

struct AnimationEvent {
    float time = 0.0f;
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0.0f;
    int intParameter = 0;
    // The component the event is meant for; empty: every receiver on the animated object.
    std::weak_ptr<Object> owner;

    // Whether the event was added for a component (which may be gone by now).
    bool IsOwned() const {
        const std::weak_ptr<Object> none;
        return owner.owner_before(none) || none.owner_before(owner);
    }
    bool SameOwner(const AnimationEvent& other) const {
        return !owner.owner_before(other.owner) && !other.owner.owner_before(owner);
    }
    // Same time, function, parameters and owner.
    bool operator==(const AnimationEvent& other) const {
        return time == other.time && functionName == other.functionName &&
               stringParameter == other.stringParameter && floatParameter == other.floatParameter &&
               intParameter == other.intParameter && SameOwner(other);
    }
};

// A component that animation events reach. `ReceiveAnimationEvent` answers whether the
// component has a function named `event.functionName` (and ran it).
class AnimationEventReceiver {
public:
    virtual ~AnimationEventReceiver() = default;
    virtual bool ReceiveAnimationEvent(const AnimationEvent& event) = 0;

protected:
    AnimationEventReceiver() = default;
    AnimationEventReceiver(const AnimationEventReceiver&) = default;
    AnimationEventReceiver& operator=(const AnimationEventReceiver&) = default;
};

}  // namespace engine
