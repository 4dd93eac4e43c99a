#include "engine/ui/Layout.h"

#include <map>
#include <memory>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

bool IsEnabled(const Component* c) {
    if (!c->IsAlive()) {
        return false;
    }
    if (const auto* b = dynamic_cast<const Behaviour*>(c)) {
        return b->IsActiveAndEnabled();
    }
    return true;
}

bool HasGroup(const RectTransform& rect) {
    return !LayoutRebuilder::Enabled<ILayoutGroup>(rect).empty();
}

// The topmost rectangle of the chain of layout groups above and at `rect`.
RectTransform* LayoutRoot(RectTransform& rect) {
    RectTransform* root = &rect;
    for (auto* parent = dynamic_cast<RectTransform*>(rect.GetParent()); parent != nullptr;
         parent = dynamic_cast<RectTransform*>(parent->GetParent())) {
        if (!HasGroup(*parent)) {
            break;
        }
        root = parent;
    }
    return root;
}

void CalculateInputs(RectTransform& rect, bool horizontal) {
    GameObject* go = rect.GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;
    }
    // Children first: a group's input depends on its children's.
    const std::vector<Transform*> children = rect.Children();
    for (Transform* child : children) {
        if (auto* r = dynamic_cast<RectTransform*>(child); r != nullptr && r->IsAlive()) {
            CalculateInputs(*r, horizontal);
        }
    }
    for (ILayoutElement* e : LayoutRebuilder::Enabled<ILayoutElement>(rect)) {
        if (horizontal) {
            e->CalculateLayoutInputHorizontal();
        } else {
            e->CalculateLayoutInputVertical();
        }
    }
}

void Control(RectTransform& rect, bool horizontal) {
    GameObject* go = rect.GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;
    }
    const std::vector<ILayoutController*> controllers =
        LayoutRebuilder::Enabled<ILayoutController>(rect);
    // Self controllers size the object before its groups place the children.
    for (int pass = 0; pass < 2; ++pass) {
        for (ILayoutController* c : controllers) {
            const bool self = dynamic_cast<ILayoutSelfController*>(c) != nullptr;
            if ((pass == 0) == self) {
                if (horizontal) {
                    c->SetLayoutHorizontal();
                } else {
                    c->SetLayoutVertical();
                }
            }
        }
    }
    const std::vector<Transform*> children = rect.Children();
    for (Transform* child : children) {
        if (auto* r = dynamic_cast<RectTransform*>(child); r != nullptr && r->IsAlive()) {
            Control(*r, horizontal);
        }
    }
}

void RunPasses(RectTransform& root) {
    CalculateInputs(root, true);
    Control(root, true);
    CalculateInputs(root, false);
    Control(root, false);
}

// One queued layout root.
class RootRebuild : public ICanvasElement {
public:
    explicit RootRebuild(RectTransform& rect) : m_rect(rect.weak_from_this()) {}

    void Rebuild(CanvasUpdate executing) override {
        if (executing != CanvasUpdate::Layout) {
            return;
        }
        if (auto rect = Rect()) {
            RunPasses(*rect);
        }
    }
    Transform* GetElementTransform() const override { return Rect().get(); }
    bool IsDestroyed() const override { return Rect() == nullptr; }
    void LayoutComplete() override;

private:
    std::shared_ptr<RectTransform> Rect() const {
        auto object = m_rect.lock();
        return object && object->IsAlive() ? std::static_pointer_cast<RectTransform>(object)
                                           : nullptr;
    }
    std::weak_ptr<Object> m_rect;
};

std::map<const RectTransform*, std::unique_ptr<RootRebuild>>& Queued() {
    static std::map<const RectTransform*, std::unique_ptr<RootRebuild>> queued;
    return queued;
}

void RootRebuild::LayoutComplete() {
    // Forget the root once its rebuild ran; the element itself goes with it.
    auto& queued = Queued();
    for (auto it = queued.begin(); it != queued.end(); ++it) {
        if (it->second.get() == this) {
            std::unique_ptr<RootRebuild> self = std::move(it->second);
            queued.erase(it);
            // `self` is destroyed here, after the registry is done with this element.
            return;
        }
    }
}

}  // namespace

std::vector<Component*> LayoutRebuilder::EnabledComponents(const Component& component) {
    std::vector<Component*> out;
    GameObject* go = component.GetGameObject();
    if (go == nullptr) {
        return out;
    }
    for (const auto& c : go->Components()) {
        if (IsEnabled(c.get())) {
            out.push_back(c.get());
        }
    }
    return out;
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform& rect) {
    if (!rect.IsAlive()) {
        return;
    }
    RectTransform* root = LayoutRoot(rect);
    auto& queued = Queued();
    if (auto it = queued.find(root); it != queued.end()) {
        if (it->second->GetElementTransform() == root) {
            return;  // queued already
        }
        // A root that went before its update (or an object that reuses its address).
        CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(it->second.get());
        queued.erase(it);
    }
    auto rebuild = std::make_unique<RootRebuild>(*root);
    if (CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(rebuild.get())) {
        queued.emplace(root, std::move(rebuild));
    }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rect) {
    if (rect.IsAlive()) {
        RunPasses(rect);
    }
}

}  // namespace engine
