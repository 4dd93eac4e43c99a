#include "script/LBC.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/ui/Button.h"
#include "lua/LuaValue.h"
#include "script/Util.h"

void LBC::Forward(const char* name) {
    Util::CallMethod(ProxyLua, name, {lua::ObjectAny(this)});
}

void LBC::AddClick(engine::GameObject* go, const std::string& funcName) {
    if (go == nullptr) {
        return;
    }
    auto button = go->GetComponent<engine::Button>();
    if (!button) {
        throw engine::ArgumentError("Object reference not set to an instance of an object: '" +
                                    go->Name() + "' has no Button");
    }
    std::weak_ptr<engine::Object> self = weak_from_this();
    std::weak_ptr<engine::Object> target = go->weak_from_this();
    button->onClick.AddListener(
        engine::ButtonClickedEvent::Listener::Make(this, nullptr, [this, self, target, funcName] {
            auto lbc = self.lock();
            auto targetObject = target.lock();
            if (!lbc || !lbc->IsAlive() || !targetObject || !targetObject->IsAlive()) {
                return;
            }
            Util::CallMethod(
                ProxyLua, "_OnClickEvent",
                {lua::ObjectAny(this), lua::Any(funcName),
                 lua::ObjectAny(static_cast<engine::GameObject*>(targetObject.get()))});
        }));
}

void LBC::RegisterComponentType() {
    engine::ComponentRegistry::Register<LBC>("LBC")
        .Field("ProxyLua",
               [](LBC& c, const engine::FieldValue& v) { c.ProxyLua = v.Get<std::string>(); })
        .Field("LuaName",
               [](LBC& c, const engine::FieldValue& v) {
                   c.LuaName = v.Get<std::vector<std::string>>();
               })
        .Field("Property",
               [](LBC& c, const engine::FieldValue& v) {
                   c.Property = v.Get<std::vector<std::string>>();
               })
        .Field("GameProperty", [](LBC& c, const engine::FieldValue& v) {
            c.GameProperty = v.Get<std::vector<std::shared_ptr<engine::GameObject>>>();
        });
}
