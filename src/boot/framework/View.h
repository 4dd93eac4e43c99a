// View: base of the framework's views, components that the facade's commands may message.
// OnMessage does nothing unless a view overrides it. AppView is the application view the
// start-up command puts on the scene object "GlobalGenerator" when there is one.
#pragma once

#include "boot/framework/NotiData.h"
#include "engine/core/Behaviour.h"

class View : public engine::Behaviour {
public:
    virtual void OnMessage(const NotiData& message) { (void)message; }
};

class AppView : public View {};
