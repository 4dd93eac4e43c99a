// LBC: forwards a scene object's life-cycle and its buttons' clicks to a Lua module.
//
// At creation, enable, start, disable and destruction it calls the Lua functions
// "_Awake", "_OnEnable", "_Start", "_OnDisable" and "_OnDestroy" of the module named by
// ProxyLua with this component; AddClick(go, funcName) makes each click of go's button
// call "_OnClickEvent" with (this component, funcName, go). LuaName, Property and
// GameProperty are data for the scripts, set from the object's template. A Lua error in
// one of these calls is logged by the Lua host (the engine goes on). Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"

class LBC : public engine::Behaviour {
public:
    std::string ProxyLua = "LuaComponent";
    std::vector<std::string> LuaName;
    std::vector<std::string> Property;
    std::vector<std::shared_ptr<engine::GameObject>> GameProperty;

    // Raises ArgumentError when `go` has no button; nothing when `go` is absent.
    void AddClick(engine::GameObject* go, const std::string& funcName);

    // Registers "LBC" for object templates, with the fields ProxyLua (text), LuaName and
    // Property (lists of text) and GameProperty (a list of object references).
    static void RegisterComponentType();

protected:
    void Awake() override { Forward("_Awake"); }
    void OnEnable() override { Forward("_OnEnable"); }
    void Start() override { Forward("_Start"); }
    void OnDisable() override { Forward("_OnDisable"); }
    void OnDestroy() override { Forward("_OnDestroy"); }

private:
    void Forward(const char* name);
};
