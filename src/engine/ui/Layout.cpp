#include "engine/ui/Layout.h"

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

constexpr std::ptrdiff_t NONE = PTRDIFF_MIN;

// Where a dynamic type's layout interfaces sit in its objects, from the start of the
// Component part (fixed for a given dynamic type), or NONE.
struct Facets {
    std::ptrdiff_t element = NONE;
    std::ptrdiff_t controller = NONE;
    std::ptrdiff_t ignorer = NONE;
    std::ptrdiff_t behaviour = NONE;
    bool group = false;
    bool self = false;
};

template <typename T>
std::ptrdiff_t OffsetOf(const Component& c, T* part) {
    if (part == nullptr) {
        return NONE;
    }
    return static_cast<const char*>(static_cast<const void*>(part)) -
           static_cast<const char*>(static_cast<const void*>(&c));
}

const Facets& FacetsOf(const Component& c) {
    // A few types make up a screen: a small direct-mapped table in front of the map.
    struct Recent {
        const std::type_info* type = nullptr;
        const Facets* facets = nullptr;
    };
    static Recent recent[16];
    static auto* cache = new std::unordered_map<const std::type_info*, Facets>();
    const std::type_info* type = &typeid(c);
    Recent& slot = recent[std::hash<const void*>()(type) / alignof(std::type_info) % 16];
    if (slot.type == type) {
        return *slot.facets;
    }
    if (auto it = cache->find(type); it != cache->end()) {
        slot = {type, &it->second};
        return it->second;
    }
    auto& m = const_cast<Component&>(c);
    Facets f;
    f.element = OffsetOf(c, dynamic_cast<ILayoutElement*>(&m));
    f.controller = OffsetOf(c, dynamic_cast<ILayoutController*>(&m));
    f.ignorer = OffsetOf(c, dynamic_cast<ILayoutIgnorer*>(&m));
    f.behaviour = OffsetOf(c, dynamic_cast<Behaviour*>(&m));
    f.group = dynamic_cast<ILayoutGroup*>(&m) != nullptr;
    f.self = dynamic_cast<ILayoutSelfController*>(&m) != nullptr;
    const Facets& stored = cache->emplace(type, f).first->second;  // map nodes never move
    slot = {type, &stored};
    return stored;
}

template <typename T>
T* At(const Component& c, std::ptrdiff_t offset) {
    if (offset == NONE) {
        return nullptr;
    }
    char* base = static_cast<char*>(static_cast<void*>(&const_cast<Component&>(c)));
    return static_cast<T*>(static_cast<void*>(base + offset));
}

// Whether `c`, on an object known to be active in the hierarchy, counts as enabled.
bool EnabledOnActiveObject(const Component& c) {
    if (!c.IsAlive()) {
        return false;
    }
    const Behaviour* b = LayoutRebuilder::AsBehaviour(c);
    return b == nullptr || b->Enabled();
}

// Calls `f(ILayoutElement*)` or `f(ILayoutController*)` for every enabled component of
// `go` (active in the hierarchy) that is one, in component order. Components added or removed by
// `f` are taken as they come; the one being called stays alive for the call.
template <typename T, typename F>
void ForEachEnabled(const GameObject& go, F&& f) {
    const auto& components = go.Components();
    for (std::size_t i = 0; i < components.size(); ++i) {
        T* t = nullptr;
        if constexpr (std::is_same_v<T, ILayoutElement>) {
            t = LayoutRebuilder::AsLayoutElement(*components[i]);
        } else {
            t = LayoutRebuilder::AsLayoutController(*components[i]);
        }
        if (t != nullptr && EnabledOnActiveObject(*components[i])) {
            const std::shared_ptr<Component> keep = components[i];
            f(t);
        }
    }
}

bool HasEnabledGroup(const Transform& t) {
    const GameObject* go = t.GetGameObject();
    if (go == nullptr) {
        return false;
    }
    for (const auto& c : go->Components()) {
        if (LayoutRebuilder::IsLayoutGroup(*c) && LayoutRebuilder::IsEnabled(*c)) {
            return true;
        }
    }
    return false;
}

bool HasEnabledController(const Transform& t) {
    const GameObject* go = t.GetGameObject();
    if (go == nullptr) {
        return false;
    }
    for (const auto& c : go->Components()) {
        if (LayoutRebuilder::AsLayoutController(*c) != nullptr && LayoutRebuilder::IsEnabled(*c)) {
            return true;
        }
    }
    return false;
}

// The topmost rectangle of the chain of layout groups above and at `rect`.
RectTransform* LayoutRoot(RectTransform& rect) {
    RectTransform* root = &rect;
    for (auto* parent = dynamic_cast<RectTransform*>(rect.GetParent()); parent != nullptr;
         parent = dynamic_cast<RectTransform*>(parent->GetParent())) {
        if (!HasEnabledGroup(*parent)) {
            break;
        }
        root = parent;
    }
    return root;
}

bool IsUnder(const Transform& t, const Transform& root) {
    for (const Transform* p = &t; p != nullptr; p = p->GetParent()) {
        if (p == &root) {
            return true;
        }
    }
    return false;
}

// One running rebuild of the tree at `root` (see the header): `all` gives every
// rectangle every pass; otherwise the rectangles in `stale` and below them get every
// pass, and those in `touched` (marked or resized ones and every rectangle above them up
// to the root) compute their inputs and run their controllers.
struct RebuildPass {
    const Transform* root = nullptr;
    bool all = false;
    std::unordered_set<const Transform*> stale;
    std::unordered_set<const Transform*> touched;
};

std::vector<RebuildPass*>& RunningPasses() {
    static auto* passes = new std::vector<RebuildPass*>();
    return *passes;
}

class RunningPassScope {
public:
    explicit RunningPassScope(RebuildPass& pass) { RunningPasses().push_back(&pass); }
    ~RunningPassScope() { RunningPasses().pop_back(); }
    RunningPassScope(const RunningPassScope&) = delete;
    RunningPassScope& operator=(const RunningPassScope&) = delete;
};

// Adds `t` and the rectangles above it up to the pass's root (`t` lies below it).
void TouchPath(RebuildPass& pass, const Transform& t) {
    for (const Transform* p = &t; p != nullptr; p = p->GetParent()) {
        // Every path goes up to the root: once a rectangle is in, so are those above it.
        if (!pass.touched.insert(p).second || p == pass.root) {
            return;
        }
    }
}

// Whether `rect` takes part in this pass; `inStale` says whether a rectangle above it
// was marked, and becomes whether it or one above it was.
bool Visits(const RebuildPass& pass, const RectTransform& rect, bool& inStale) {
    if (pass.all || inStale || pass.stale.count(&rect) != 0) {
        inStale = true;
        return true;
    }
    return pass.touched.count(&rect) != 0;
}

// Whether `rect` is active in the hierarchy, its parent being so.
bool ActiveUnderActiveParent(const RectTransform& rect) {
    const GameObject* go = rect.GetGameObject();
    return rect.IsAlive() && go != nullptr && go->ActiveSelf();
}

// The passes below start at an active rectangle and go down through active ones only.
void CalculateInputs(RectTransform& rect, bool horizontal, const RebuildPass& pass, bool inStale) {
    if (!Visits(pass, rect, inStale)) {
        return;
    }
    // Children first: a group's input depends on its children's.
    for (std::size_t i = 0; i < rect.Children().size(); ++i) {
        if (auto* r = dynamic_cast<RectTransform*>(rect.Children()[i]);
            r != nullptr && ActiveUnderActiveParent(*r)) {
            CalculateInputs(*r, horizontal, pass, inStale);
        }
    }
    ForEachEnabled<ILayoutElement>(*rect.GetGameObject(), [horizontal](ILayoutElement* e) {
        if (horizontal) {
            e->CalculateLayoutInputHorizontal();
        } else {
            e->CalculateLayoutInputVertical();
        }
    });
}

void Control(RectTransform& rect, bool horizontal, const RebuildPass& pass, bool inStale) {
    if (!Visits(pass, rect, inStale)) {
        return;
    }
    const std::shared_ptr<Object> keep = rect.shared_from_this();
    // Self controllers size the object before its groups place the children.
    for (const bool selfPass : {true, false}) {
        const auto& components = rect.GetGameObject()->Components();
        for (std::size_t i = 0; i < components.size(); ++i) {
            const Component& component = *components[i];
            ILayoutController* c = LayoutRebuilder::AsLayoutController(component);
            if (c == nullptr || LayoutRebuilder::IsLayoutSelfController(component) != selfPass ||
                !EnabledOnActiveObject(component)) {
                continue;
            }
            const std::shared_ptr<Component> keepComponent = components[i];
            if (horizontal) {
                c->SetLayoutHorizontal();
            } else {
                c->SetLayoutVertical();
            }
        }
        if (!ActiveUnderActiveParent(rect)) {
            return;  // a controller destroyed or deactivated it
        }
    }
    // Which children take part is decided as each is reached: the controllers above may
    // just have resized it.
    for (std::size_t i = 0; i < rect.Children().size(); ++i) {
        if (auto* r = dynamic_cast<RectTransform*>(rect.Children()[i]);
            r != nullptr && ActiveUnderActiveParent(*r)) {
            Control(*r, horizontal, pass, inStale);
        }
    }
}

void RunPasses(RectTransform& root, RebuildPass& pass) {
    const GameObject* go = root.GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;
    }
    const RunningPassScope running(pass);
    CalculateInputs(root, true, pass, false);
    Control(root, true, pass, false);
    CalculateInputs(root, false, pass, false);
    Control(root, false, pass, false);
}

// One queued layout root and what was marked below it.
class RootRebuild : public ICanvasElement {
public:
    explicit RootRebuild(RectTransform& rect) : m_rect(rect.weak_from_this()) {}

    void Rebuild(CanvasUpdate executing) override {
        if (executing != CanvasUpdate::Layout) {
            return;
        }
        m_ran = true;
        auto rect = Rect();
        if (!rect) {
            return;
        }
        RebuildPass pass;
        pass.root = rect.get();
        pass.all = m_all;
        for (const auto& mark : m_marks) {
            auto object = mark.lock();
            if (object && object->IsAlive()) {
                const auto& marked = static_cast<const RectTransform&>(*object);
                if (IsUnder(marked, *rect)) {
                    pass.stale.insert(&marked);
                    TouchPath(pass, marked);
                }
            }
        }
        m_marks.clear();
        RunPasses(*rect, pass);
    }
    Transform* GetElementTransform() const override { return Rect().get(); }
    bool IsDestroyed() const override { return Rect() == nullptr; }
    void LayoutComplete() override;

    // Whether the rebuild has run in this canvas update (marks then come too late).
    bool Ran() const { return m_ran; }
    void AddMark(RectTransform& rect) {
        if (m_all) {
            return;
        }
        if (&rect == Rect().get() || m_marks.size() >= MAX_MARKS) {
            m_all = true;
            m_marks.clear();
            return;
        }
        m_marks.push_back(rect.weak_from_this());
    }

    std::shared_ptr<RectTransform> Rect() const {
        auto object = m_rect.lock();
        return object && object->IsAlive() ? std::static_pointer_cast<RectTransform>(object)
                                           : nullptr;
    }

private:
    // Beyond this many marks one rebuild of everything is cheaper to track.
    static constexpr std::size_t MAX_MARKS = 1024;

    std::weak_ptr<Object> m_rect;
    std::vector<std::weak_ptr<Object>> m_marks;
    bool m_all = false;
    bool m_ran = false;
};

struct QueueState {
    std::map<const RectTransform*, std::unique_ptr<RootRebuild>> queued;
    // Marks that came while the canvas update was past them, for the next frame.
    std::vector<std::weak_ptr<Object>> deferred;
    bool hooked = false;
};

QueueState& Q() {
    static auto* state = new QueueState();
    return *state;
}

void RootRebuild::LayoutComplete() {
    // Forget the root once its rebuild ran; the element itself goes with it.
    auto& queued = Q().queued;
    for (auto it = queued.begin(); it != queued.end(); ++it) {
        if (it->second.get() == this) {
            std::unique_ptr<RootRebuild> self = std::move(it->second);
            queued.erase(it);
            // `self` is destroyed here, after the registry is done with this element.
            return;
        }
    }
}

void FlushDeferred() {
    QueueState& q = Q();
    if (q.deferred.empty()) {
        return;
    }
    std::vector<std::weak_ptr<Object>> marks;
    marks.swap(q.deferred);
    for (const auto& mark : marks) {
        auto object = mark.lock();
        if (object && object->IsAlive()) {
            LayoutRebuilder::MarkLayoutForRebuild(static_cast<RectTransform&>(*object));
        }
    }
}

void EnsureHooks() {
    QueueState& q = Q();
    if (!q.hooked) {
        q.hooked = true;
        Engine::AddFrameHook(FlushDeferred, Engine::FrameStage::Begin);
        Engine::AddResetHook([] {
            Q().deferred.clear();
            // The registry forgets its queue on reset; so do we.
            Q().queued.clear();
        });
    }
}

void Defer(RectTransform& rect) {
    EnsureHooks();
    Q().deferred.push_back(rect.weak_from_this());
}

// Marking during a running rebuild: joins every running pass whose tree holds `rect`,
// and answers whether one of them also holds the layout root above it (then nothing
// needs to be queued).
bool JoinRunningPasses(RectTransform& rect) {
    const auto& passes = RunningPasses();
    if (passes.empty()) {
        return false;
    }
    const RectTransform* root = LayoutRoot(rect);
    bool covered = false;
    for (RebuildPass* pass : passes) {
        if (!IsUnder(rect, *pass->root)) {
            continue;
        }
        if (!pass->all) {
            TouchPath(*pass, rect);
        }
        covered = covered || IsUnder(*root, *pass->root);
    }
    return covered;
}

}  // namespace

bool LayoutRebuilder::IsEnabled(const Component& component) {
    if (!component.IsAlive()) {
        return false;
    }
    if (const auto* b = At<Behaviour>(component, FacetsOf(component).behaviour)) {
        return b->IsActiveAndEnabled();
    }
    return true;
}

ILayoutElement* LayoutRebuilder::AsLayoutElement(const Component& component) {
    return At<ILayoutElement>(component, FacetsOf(component).element);
}

ILayoutController* LayoutRebuilder::AsLayoutController(const Component& component) {
    return At<ILayoutController>(component, FacetsOf(component).controller);
}

ILayoutIgnorer* LayoutRebuilder::AsLayoutIgnorer(const Component& component) {
    return At<ILayoutIgnorer>(component, FacetsOf(component).ignorer);
}

Behaviour* LayoutRebuilder::AsBehaviour(const Component& component) {
    return At<Behaviour>(component, FacetsOf(component).behaviour);
}

bool LayoutRebuilder::IsLayoutGroup(const Component& component) {
    return FacetsOf(component).group;
}

bool LayoutRebuilder::IsLayoutSelfController(const Component& component) {
    return FacetsOf(component).self;
}

std::vector<Component*> LayoutRebuilder::EnabledComponents(const Component& component) {
    std::vector<Component*> out;
    GameObject* go = component.GetGameObject();
    if (go == nullptr) {
        return out;
    }
    for (const auto& c : go->Components()) {
        if (IsEnabled(*c)) {
            out.push_back(c.get());
        }
    }
    return out;
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform& rect) {
    if (!rect.IsAlive() || rect.GetGameObject() == nullptr) {
        return;
    }
    if (JoinRunningPasses(rect)) {
        return;
    }
    RectTransform* root = LayoutRoot(rect);
    if (root == &rect && !HasEnabledController(rect)) {
        return;  // nothing lays this rectangle out, and no group above uses its values
    }
    EnsureHooks();
    auto& queued = Q().queued;
    if (auto it = queued.find(root); it != queued.end()) {
        if (it->second->Rect().get() == root) {
            if (it->second->Ran()) {
                Defer(rect);
            } else {
                it->second->AddMark(rect);
            }
            return;
        }
        // A root that went before its update (or an object that reuses its address).
        CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(it->second.get());
        queued.erase(it);
    }
    auto rebuild = std::make_unique<RootRebuild>(*root);
    rebuild->AddMark(rect);
    if (CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(rebuild.get())) {
        queued.emplace(root, std::move(rebuild));
    } else if (CanvasUpdateRegistry::IsRebuildingLayout()) {
        Defer(rect);
    }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rect) {
    if (!rect.IsAlive() || rect.GetGameObject() == nullptr) {
        return;
    }
    RebuildPass pass;
    pass.root = &rect;
    pass.all = true;
    RunPasses(rect, pass);
}

void LayoutRebuilder::NoteRectChanged(const RectTransform& rect) {
    for (RebuildPass* pass : RunningPasses()) {
        if (!pass->all && IsUnder(rect, *pass->root)) {
            TouchPath(*pass, rect);
        }
    }
}

}  // namespace engine
