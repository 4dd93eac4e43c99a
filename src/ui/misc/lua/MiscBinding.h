// Registers the small script-facing components with a Lua state:
//
//   LuaAniamtionEvent.Get(obj) / .Remove(obj)       obj: a scene object or a component
//   ev:AddEvent1(clip, time, fn)                     fn()
//   ev:AddEvent2(clip, time, fn, arg)                fn(arg), arg the very value given
//   ev:RemoveEvent(clip [, time]), ev:RemoveAllEvent(), ev:Print(), ev:OnAnimEvent(e),
//   ev:GetAnimEventName(clip, time [, arg]), ev.eventsMap (name -> LuaAnimEvent)
//   LuaAnimEvent: arg0, animName, animEventname, Invoke(), RemoveAllListeners(),
//     AddListener(fn [, withArg]), RemoveListener(fn [, withArg]) (withArg: the kind of
//     callbacks that take the argument)
//   ColliderEx: the twelve setters and ClearActions; HitLuaControl: initTriggerEnterHandler,
//     initTriggerTriggerExitHandler
//   ExtendTools: every operation (ExtendTools.h); GetWWWHeaders and
//     GetIMultipartFormSectionList answer new empty tables
//   UGUIParticleSortOrder: Init, SetSortingOrder, GetSortingOrder and its fields
//   DM.getInstance(): Add(key, fn), Remove(key, fn), Call(key, value)
//   MoreManager: PathConfig, SavePlayerSetting, ReadPlayerSetting,
//     CreateAssetFile(path, bytes, fn)
//
// Values that scripts hand over to be given back (an event's argument, a broadcast's
// value) travel unchanged: the callback receives that very value. Their hash codes, which
// name animation-event registrations, are: for numbers that are 32-bit integers the
// number itself, for other numbers a fold of their bits, for booleans 1 and 0, for texts a
// hash of their bytes, for engine objects their instance id, and for other values (tables,
// functions) their identity. The Lua host runs this as a binding registrar, after the
// engine's world binding.
#pragma once

#include "lua/LuaApi.h"

void RegisterMiscBinding(lua_State* L);
