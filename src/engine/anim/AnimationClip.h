// AnimationClip: a timeline of a given length, played by animators, with the events that
// fire at points of it.
//
// Clips are shared assets: every animator whose controller lists a clip plays that one
// object, and events added to it (by tools, or by scripts at run time) are seen by all of
// them; see AnimationEvent for events meant for one component. A looping clip starts
// again at 0 once its end is reached; a clip that does not loop stops at its end. Events
// are kept in the order of their times (events of equal time in the order added).
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationEvent.h"
#include "engine/core/Asset.h"

namespace engine {

class AnimationClip : public Asset {
public:
    // Use Create.
    AnimationClip(std::string name, float length, bool loop);
    // ArgumentError for a length that is negative or not finite.
    static std::shared_ptr<AnimationClip> Create(std::string name, float length, bool loop = true);

    float Length() const { return m_length; }
    void SetLength(float seconds);
    bool IsLooping() const { return m_loop; }
    void SetLooping(bool loop) { m_loop = loop; }

    const std::vector<AnimationEvent>& Events() const { return m_events; }
    // Adds the event at its place in time order. ArgumentError for a time that is not
    // finite or an empty function name.
    void AddEvent(AnimationEvent event);
    // Removes the first event equal to `event`; answers whether there was one.
    bool RemoveEvent(const AnimationEvent& event);
    void ClearEvents() { m_events.clear(); }

protected:
    void ReleaseData() override { m_events.clear(); }

private:
    float m_length;
    bool m_loop;
    std::vector<AnimationEvent> m_events;
};

}  // namespace engine
