// The animation library's component types for object templates; hosts call this once at
// start-up, with the other libraries' registrations.
//
//   "Animator": speed
//
// Controllers and clips are made by code and scripts (RuntimeAnimatorController,
// AnimationClip) and given to the animator at run time.
#pragma once

namespace engine {

void RegisterAnimComponentTypes();

}  // namespace engine
