// UG_DefineCB: a completion callback that receives one boxed value.
//
// The extraction pipeline calls its caller back with the boxed `uncompressSuccess` (a
// bool in the std::any); receivers that only need to know that the run ended ignore the
// value. Called on the frame thread.
#pragma once

#include <any>

#include "engine/core/Delegate.h"

using UG_DefineCB = engine::Delegate<void(const std::any& obj)>;
