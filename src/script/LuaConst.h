// LuaConst: where the Lua binding would look for its own scripts and debugger in a
// development layout. The shell itself does not read these.
#pragma once

#include <string>

#include "engine/core/Application.h"

class LuaConst {
public:
    static std::string luaDir() { return engine::Application::DataPath() + "/Brannic/Lua"; }
    static std::string bindingDir() {
        return engine::Application::DataPath() + "/Brannic/Binding/Lua";
    }
    static inline std::string osDir = "Android";
    static std::string luaResDir() {
        return engine::Application::PersistentDataPath() + "/" + osDir + "/Lua";
    }
    static std::string zbsDir() { return luaResDir() + "/mobdebug/"; }
    static inline bool openLuaSocket = true;
    static inline bool openLuaDebugger = false;
};
