#include "engine/core/Instantiate.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/core/FieldValue.h"

namespace engine {

namespace {

struct Placement {
    Transform* parent = nullptr;
    bool worldSpace = false;
    std::optional<Vector3> position;
    std::optional<Quaternion> rotation;
};

struct PendingFields {
    std::shared_ptr<Component> component;
    const GameObjectTemplate::ComponentSpec* spec;
    const ComponentRegistry::Entry* entry;
    std::string where;
};

class Builder {
public:
    explicit Builder(const GameObjectTemplate& t) : m_template(t) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& reason) const {
        throw FormatError(m_template.Source() + ": " + where + ": " + reason);
    }

    // Every component type and field name must be known before anything is created.
    void Check(const GameObjectTemplate::Node& node, const std::string& where) const {
        for (std::size_t i = 0; i < node.components.size(); ++i) {
            const auto& spec = node.components[i];
            const std::string at = where + ", component " + std::to_string(i);
            const auto* entry = ComponentRegistry::Find(spec.type);
            if (entry == nullptr) {
                Fail(at, "unknown component type '" + spec.type + "'");
            }
            for (const auto& [field, value] : spec.fields.items()) {
                if (entry->FindField(field) == nullptr) {
                    Fail(at + " (" + spec.type + ")", "unknown field '" + field + "'");
                }
            }
        }
        for (const auto& child : node.children) {
            Check(child, where + "/" + child.name);
        }
    }

    std::shared_ptr<GameObject> Build(const Placement& placement) {
        const auto& rootNode = m_template.Root();
        Check(rootNode, "object '" + rootNode.name + "'");
        auto root = GameObject::Create(m_template.Name() + "(Clone)",
                                       placement.worldSpace ? nullptr : placement.parent);
        root->SetActive(false);
        try {
            Fill(*root, rootNode, "object '" + rootNode.name + "'");
            FieldValue::ObjectResolver resolve = [&root](std::string_view path) -> GameObject* {
                if (path.empty()) {
                    return root.get();
                }
                Transform* t = root->GetTransform()->Find(path);
                return t ? t->GetGameObject() : nullptr;
            };
            for (const auto& pending : m_pending) {
                SetFields(pending, resolve);
            }
            Transform* t = root->GetTransform();
            if (placement.worldSpace && placement.parent != nullptr) {
                t->SetParent(placement.parent, true);
            }
            if (placement.position) {
                t->SetPosition(*placement.position);
            }
            if (placement.rotation) {
                t->SetRotation(*placement.rotation);
            }
        } catch (...) {
            Object::DestroyImmediate(root.get());
            throw;
        }
        m_pending.clear();
        root->SetActive(rootNode.active);
        return root;
    }

private:
    void Fill(GameObject& go, const GameObjectTemplate::Node& node, const std::string& where) {
        go.SetLayer(node.layer);
        go.SetTag(node.tag);
        Transform* t = go.GetTransform();
        t->SetLocalPosition(node.position);
        t->SetLocalRotation(node.rotation);
        t->SetLocalScale(node.scale);
        for (std::size_t i = 0; i < node.components.size(); ++i) {
            const auto& spec = node.components[i];
            const auto* entry = ComponentRegistry::Find(spec.type);
            const std::string at =
                where + ", component " + std::to_string(i) + " (" + spec.type + ")";
            std::shared_ptr<Component> component;
            try {
                component = entry->Create(go);
            } catch (const Error& e) {
                Fail(at, std::string("cannot be created: ") + e.what());
            }
            if (!component) {
                Fail(at, "the factory made no component");
            }
            if (spec.enabled) {
                if (auto* b = dynamic_cast<Behaviour*>(component.get())) {
                    b->SetEnabled(*spec.enabled);
                } else if (!*spec.enabled) {
                    Fail(at, "only behaviours can be disabled");
                }
            }
            m_pending.push_back({component, &spec, entry, at});
        }
        for (const auto& childNode : node.children) {
            auto child = GameObject::Create(childNode.name, go.GetTransform());
            child->SetActive(childNode.active);
            Fill(*child, childNode, where + "/" + childNode.name);
        }
    }

    void SetFields(const PendingFields& pending, const FieldValue::ObjectResolver& resolve) const {
        const AssetLoader& assets = m_template.Assets();
        for (const auto& [field, value] : pending.spec->fields.items()) {
            const auto* setter = pending.entry->FindField(field);
            try {
                (*setter)(*pending.component, FieldValue(value, &resolve, &assets));
            } catch (const Error& e) {
                Fail(pending.where + ", field '" + field + "'", e.what());
            }
        }
    }

    const GameObjectTemplate& m_template;
    std::vector<PendingFields> m_pending;
};

std::shared_ptr<GameObject> Make(const std::shared_ptr<GameObjectTemplate>& original,
                                 const Placement& placement) {
    if (!original) {
        throw ArgumentNullError("original");
    }
    if (original->IsUnloaded()) {
        throw ArgumentError("the template '" + original->Name() + "' has been unloaded");
    }
    if (placement.parent != nullptr && !placement.parent->IsAlive()) {
        throw ArgumentError("cannot instantiate under a destroyed transform");
    }
    return Builder(*original).Build(placement);
}

}  // namespace

std::shared_ptr<GameObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                        Transform* parent, bool instantiateInWorldSpace) {
    Placement placement;
    placement.parent = parent;
    placement.worldSpace = instantiateInWorldSpace;
    return Make(original, placement);
}

std::shared_ptr<GameObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                        Vector3 position, Quaternion rotation, Transform* parent) {
    Placement placement;
    placement.parent = parent;
    placement.position = position;
    placement.rotation = rotation;
    return Make(original, placement);
}

}  // namespace engine
