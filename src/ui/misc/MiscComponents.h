// The small script-facing components' types for object templates; hosts call this once at
// start-up, with the engine libraries' registrations.
//
//   "UGUIParticleSortOrder": UiOrParticle, clickEvent
//   "UIDelayPlayer": delay, target ({"$ref": ...})
//   "SM_UVScroller": targetMaterialSlot, speedX, speedY
//   "SM_rotateThis": rotationVector
//   "ColliderEx", "HitLuaControl", "LuaAniamtionEvent": no fields
#pragma once

void RegisterMiscComponentTypes();
