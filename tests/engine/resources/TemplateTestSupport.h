// Test components for the object-template tests, with a field of every kind the
// component field table converts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextAsset.h"

namespace engine::test {

enum class Mode : int { Off = 0, On = 1, Auto = 2 };

class Probe : public Behaviour {
public:
    int count = 0;
    float speed = 0.0f;
    std::string label;
    bool flag = false;
    Vector3 offset;
    Color tint;
    Mode mode = Mode::Off;
    std::vector<std::string> names;
    GameObject* target = nullptr;
    Transform* anchor = nullptr;
    std::shared_ptr<Probe> peer;
    std::vector<GameObject*> objects;
    std::shared_ptr<TextAsset> text;
    std::shared_ptr<Sprite> icon;

    std::string labelAtAwake;
    int awakeCount = 0;
    int enableCount = 0;

    void SetCount(int v) { count = v; }
    void SetSpeed(float v) { speed = v; }
    void SetLabel(const std::string& v) { label = v; }
    void SetFlag(bool v) { flag = v; }

    static void Register() {
        ComponentRegistry::Register<Probe>("Probe")
            .Field("count", &Probe::SetCount)
            .Field("speed", &Probe::SetSpeed)
            .Field("label", &Probe::SetLabel)
            .Field("flag", &Probe::SetFlag)
            .Field("offset", [](Probe& p, const FieldValue& v) { p.offset = v.Get<Vector3>(); })
            .Field("tint", [](Probe& p, const FieldValue& v) { p.tint = v.Get<Color>(); })
            .Field("mode", [](Probe& p, const FieldValue& v) { p.mode = v.Get<Mode>(); })
            .Field(
                "names",
                [](Probe& p, const FieldValue& v) { p.names = v.Get<std::vector<std::string>>(); })
            .Field("target", [](Probe& p, const FieldValue& v) { p.target = v.Get<GameObject*>(); })
            .Field("anchor", [](Probe& p, const FieldValue& v) { p.anchor = v.Get<Transform*>(); })
            .Field("peer",
                   [](Probe& p, const FieldValue& v) { p.peer = v.Get<std::shared_ptr<Probe>>(); })
            .Field("objects",
                   [](Probe& p, const FieldValue& v) {
                       p.objects = v.Get<std::vector<GameObject*>>();
                   })
            .Field(
                "text",
                [](Probe& p, const FieldValue& v) { p.text = v.Get<std::shared_ptr<TextAsset>>(); })
            .Field("icon",
                   [](Probe& p, const FieldValue& v) { p.icon = v.Get<std::shared_ptr<Sprite>>(); })
            .Field("strict", [](Probe&, const FieldValue&) {
                throw ArgumentError("strict refuses every value");
            });
    }

protected:
    void Awake() override {
        labelAtAwake = label;
        ++awakeCount;
    }
    void OnEnable() override { ++enableCount; }
};

// A component that is not a behaviour.
class Marker : public Component {
public:
    int id = 0;
    void SetId(int v) { id = v; }
    static void Register() {
        ComponentRegistry::Register<Marker>("Marker").Field("id", &Marker::SetId);
    }
};

}  // namespace engine::test
