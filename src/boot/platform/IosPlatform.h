// IosPlatform: the shell's side of the bridge to the iOS application code. The native
// code answers with JSON texts sent to the scene object "IosPlatform" — this component's
// object — naming the message handler CallKernoFunc, which calls a Lua function. Calls
// from scripts to the native code (CallOCFunc) are only logged: the iOS build makes none.
//
// One instance (Instance) lives on its own object, which survives scene loads. Frame
// thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Behaviour.h"

class IosPlatform : public engine::Behaviour {
public:
    // The single instance: made on first use on a new object named "IosPlatform", which
    // is kept across scene loads. Made again after it was destroyed.
    static std::shared_ptr<IosPlatform> Instance();

    // Logs "CallOCFunc:" + javaFuncName + cbkey + "|" + jsonData; nothing is called.
    void CallOCFunc(const std::string& javaFuncName, const std::string& luaClassName,
                    const std::string& luaFuncName, const std::string& cbkey,
                    const std::string& jsonData);

    // Logs "IosPlatform CallKernoFunc" + data, then calls the Lua function the answer
    // names (see boot/platform/KernoAnswer.h).
    void CallKernoFunc(const std::string& data);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline std::weak_ptr<IosPlatform> instance;
};
