// Manager: base of the framework's manager components (LuaManager, SoundManager,
// GameManager ...). They live on the facade's manager object, are registered by name and
// have nothing to do at start or per frame unless they override the engine callbacks.
#pragma once

#include "engine/core/Behaviour.h"

class Manager : public engine::Behaviour {};
