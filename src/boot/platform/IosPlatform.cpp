#include "boot/platform/IosPlatform.h"

#include "boot/platform/KernoAnswer.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

std::shared_ptr<IosPlatform> IosPlatform::Instance() {
    if (auto current = instance.lock(); current && current->IsAlive()) {
        return current;
    }
    auto go = engine::GameObject::Create("IosPlatform");
    auto created = go->AddComponent<IosPlatform>();
    instance = created;
    engine::Object::DontDestroyOnLoad(go.get());
    return created;
}

void IosPlatform::Awake() {
    RegisterMessageHandler("CallKernoFunc",
                           [this](const std::string& data) { CallKernoFunc(data); });
}

void IosPlatform::OnDestroy() {
    if (instance.lock().get() == this) {
        instance.reset();
    }
}

void IosPlatform::CallOCFunc(const std::string& javaFuncName, const std::string& luaClassName,
                             const std::string& luaFuncName, const std::string& cbkey,
                             const std::string& jsonData) {
    (void)luaClassName;
    (void)luaFuncName;
    engine::Log::Info("CallOCFunc:" + javaFuncName + cbkey + "|" + jsonData);
}

void IosPlatform::CallKernoFunc(const std::string& data) {
    engine::Log::Info("IosPlatform CallKernoFunc" + data);
    platform::CallKernoFunc(data);
}
