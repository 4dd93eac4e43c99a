#include "engine/physics/Physics.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Gjk.h"
#include "engine/physics/PhysicsMessageReceiver.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Camera.h"

namespace engine {

namespace {

using Key = std::pair<int, int>;

struct Contact {
    std::weak_ptr<Object> a;
    std::weak_ptr<Object> b;
    bool trigger = false;
    bool twoD = false;
    bool entered = false;  // its enter notice went out
};

struct State {
    std::vector<Object*> colliders;  // enabled order; 3D and 2D
    std::map<Key, Contact> contacts;
    std::optional<Vector2> pointer;
    std::weak_ptr<Object> hovered;
    bool hooked = false;
    bool simulating = false;
};

State& S() {
    static State state;
    return state;
}

Key KeyOf(const Object* a, const Object* b) {
    const int x = a->GetInstanceID();
    const int y = b->GetInstanceID();
    return x < y ? Key{x, y} : Key{y, x};
}

template <typename T>
std::vector<std::shared_ptr<T>> Counting() {
    std::vector<std::shared_ptr<T>> out;
    for (Object* o : S().colliders) {
        auto* c = dynamic_cast<T*>(o);
        if (c != nullptr && c->IsAlive() && c->IsActiveAndEnabled()) {
            out.push_back(std::static_pointer_cast<T>(c->shared_from_this()));
        }
    }
    return out;
}

// Calls `notify` on every receiver of the object `component` sits on.
template <typename F>
void Notify(const Object* component, const char* what, F&& notify) {
    const auto* c = dynamic_cast<const Component*>(component);
    GameObject* go = c != nullptr ? c->GetGameObject() : nullptr;
    if (go == nullptr) {
        return;
    }
    const std::shared_ptr<Object> keepObject = go->shared_from_this();
    const std::vector<std::shared_ptr<Component>> components = go->Components();
    for (const auto& target : components) {
        auto* receiver = dynamic_cast<PhysicsMessageReceiver*>(target.get());
        if (receiver != nullptr && target->IsAlive()) {
            GuardedCall([&] { return std::string(what) + " of " + target->ToString(); },
                        [&] { notify(*receiver); });
        }
    }
}

// One collider as the step sees it, worked out once per step.
template <typename T, typename Body>
struct Entry {
    std::shared_ptr<T> collider;
    Bounds bounds;
    float minX = 0.0f;
    float maxX = 0.0f;
    const GameObject* object = nullptr;
    Body* body = nullptr;
    bool trigger = false;
};

template <typename T, typename Body>
bool Interacts(const Entry<T, Body>& a, const Entry<T, Body>& b, bool& trigger) {
    if (a.object == b.object || (a.body != nullptr && a.body == b.body)) {
        return false;
    }
    trigger = a.trigger || b.trigger;
    if (trigger) {
        return a.body != nullptr || b.body != nullptr;
    }
    return (a.body != nullptr && !a.body->IsKinematic()) ||
           (b.body != nullptr && !b.body->IsKinematic());
}

bool BoxesMeet(const Bounds& x, const Bounds& y, bool planar) {
    const Vector3 xl = x.Min(), xh = x.Max(), yl = y.Min(), yh = y.Max();
    const int axes = planar ? 2 : 3;
    for (int i = 0; i < axes; ++i) {
        if (xh[i] < yl[i] || yh[i] < xl[i]) {
            return false;
        }
    }
    return true;
}

// The 2D shape as a slab of unit thickness, so that the 3D overlap test sees volume.
Vector3 Slab(Vector2 p, Vector3 d) {
    return {p.x, p.y, d.z >= 0.0f ? 0.5f : -0.5f};
}

template <typename R>
std::shared_ptr<R> BodyOf(const Object& collider) {
    if (const auto* c = dynamic_cast<const Collider*>(&collider)) {
        if constexpr (std::is_same_v<R, Rigidbody>) {
            Rigidbody* body = c->AttachedRigidbody();
            return body ? std::static_pointer_cast<Rigidbody>(body->shared_from_this()) : nullptr;
        }
    }
    if (const auto* c = dynamic_cast<const Collider2D*>(&collider)) {
        if constexpr (std::is_same_v<R, Rigidbody2D>) {
            Rigidbody2D* body = c->AttachedRigidbody();
            return body ? std::static_pointer_cast<Rigidbody2D>(body->shared_from_this()) : nullptr;
        }
    }
    return nullptr;
}

// Sends the enter or exit notice of a contact to both objects.
void Deliver(const Contact& contact, bool enter) {
    const std::shared_ptr<Object> a = contact.a.lock();
    const std::shared_ptr<Object> b = contact.b.lock();
    if (!a || !b) {
        return;
    }
    const auto side = [&](const std::shared_ptr<Object>& self,
                          const std::shared_ptr<Object>& other) {
        if (contact.twoD) {
            auto mine = std::dynamic_pointer_cast<Collider2D>(self);
            auto theirs = std::dynamic_pointer_cast<Collider2D>(other);
            if (contact.trigger) {
                Notify(self.get(), enter ? "OnTriggerEnter2D" : "OnTriggerExit2D",
                       [&](PhysicsMessageReceiver& r) {
                           enter ? r.OnTriggerEnter2D(theirs.get())
                                 : r.OnTriggerExit2D(theirs.get());
                       });
            } else {
                const Collision2D record{theirs, mine, BodyOf<Rigidbody2D>(*other)};
                Notify(self.get(), enter ? "OnCollisionEnter2D" : "OnCollisionExit2D",
                       [&](PhysicsMessageReceiver& r) {
                           enter ? r.OnCollisionEnter2D(record) : r.OnCollisionExit2D(record);
                       });
            }
        } else {
            auto mine = std::dynamic_pointer_cast<Collider>(self);
            auto theirs = std::dynamic_pointer_cast<Collider>(other);
            if (contact.trigger) {
                Notify(self.get(), enter ? "OnTriggerEnter" : "OnTriggerExit",
                       [&](PhysicsMessageReceiver& r) {
                           enter ? r.OnTriggerEnter(theirs.get()) : r.OnTriggerExit(theirs.get());
                       });
            } else {
                const Collision record{theirs, mine, BodyOf<Rigidbody>(*other)};
                Notify(self.get(), enter ? "OnCollisionEnter" : "OnCollisionExit",
                       [&](PhysicsMessageReceiver& r) {
                           enter ? r.OnCollisionEnter(record) : r.OnCollisionExit(record);
                       });
            }
        }
    };
    side(a, b);
    side(b, a);
}

// The pairs that overlap now: the colliders sorted by the left edge of their boxes, and
// each one tested against those whose boxes start before its own ends (sweep and prune).
// Moves the contacts whose keys `match` from the state to `ended`.
template <typename Match>
void TakeContacts(std::vector<Contact>& ended, Match&& match) {
    auto& contacts = S().contacts;
    for (auto it = contacts.begin(); it != contacts.end();) {
        if (match(it->first)) {
            ended.push_back(it->second);
            it = contacts.erase(it);
        } else {
            ++it;
        }
    }
}

// The exit notices of the ended contacts whose enter notices went out.
void DeliverExits(const std::vector<Contact>& ended) {
    for (const Contact& c : ended) {
        if (c.entered) {
            Deliver(c, false);
        }
    }
}

template <typename T, typename Body, typename Overlap>
void FindContacts(bool twoD, std::set<Key>& current, std::vector<Key>& fresh,
                  std::vector<Contact>& ended, Overlap&& overlap) {
    State& s = S();
    std::vector<Entry<T, Body>> entries;
    for (auto& collider : Counting<T>()) {
        Entry<T, Body> e;
        e.bounds = collider->GetBounds();
        e.minX = e.bounds.Min().x;
        e.maxX = e.bounds.Max().x;
        e.object = collider->GetGameObject();
        e.body = collider->AttachedRigidbody();
        e.trigger = collider->IsTrigger();
        e.collider = std::move(collider);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.minX < y.minX; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = i + 1; j < entries.size() && entries[j].minX <= entries[i].maxX; ++j) {
            const Entry<T, Body>& a = entries[i];
            const Entry<T, Body>& b = entries[j];
            bool trigger = false;
            if (!Interacts(a, b, trigger) || !BoxesMeet(a.bounds, b.bounds, twoD) ||
                !overlap(*a.collider, *b.collider)) {
                continue;
            }
            const Key key = KeyOf(a.collider.get(), b.collider.get());
            current.insert(key);
            if (auto it = s.contacts.find(key);
                it != s.contacts.end() && it->second.trigger != trigger) {
                ended.push_back(it->second);  // a collider became a trigger, or stopped being one
                s.contacts.erase(it);
            }
            if (s.contacts.count(key) == 0) {
                Contact c;
                c.a = a.collider;
                c.b = b.collider;
                c.trigger = trigger;
                c.twoD = twoD;
                s.contacts.emplace(key, c);
                fresh.push_back(key);
            }
        }
    }
}

void UpdatePointer() {
    State& s = S();
    std::shared_ptr<Object> now;
    Camera* camera = Camera::Main();
    if (s.pointer && camera != nullptr) {
        const Ray ray = camera->ScreenPointToRay({s.pointer->x, s.pointer->y, 0.0f});
        float best = Physics::INFINITE_DISTANCE;
        if (auto hit = Physics::Raycast(ray)) {
            best = hit->distance;
            now = hit->collider->shared_from_this();
        }
        if (auto hit = Physics::GetRayIntersection2D(ray)) {
            if (!now || hit->distance < best) {
                now = hit->collider->shared_from_this();
            }
        }
    }
    const std::shared_ptr<Object> old = s.hovered.lock();
    if (now == old) {
        return;
    }
    s.hovered = now;
    if (old && old->IsAlive()) {
        Notify(old.get(), "OnMouseExit", [](PhysicsMessageReceiver& r) { r.OnMouseExit(); });
    }
    if (now) {
        Notify(now.get(), "OnMouseEnter", [](PhysicsMessageReceiver& r) { r.OnMouseEnter(); });
    }
}

}  // namespace

void Physics::Simulate() {
    State& s = S();
    if (s.simulating) {
        return;
    }
    s.simulating = true;
    struct Done {
        ~Done() { S().simulating = false; }
    } done;

    std::set<Key> current;
    std::vector<Key> fresh;
    std::vector<Contact> ended;
    FindContacts<Collider, Rigidbody>(
        false, current, fresh, ended, [](const Collider& a, const Collider& b) {
            return ConvexShapesOverlap([&a](Vector3 d) { return a.Support(d); },
                                       [&b](Vector3 d) { return b.Support(d); },
                                       a.WorldCenter() - b.WorldCenter());
        });
    FindContacts<Collider2D, Rigidbody2D>(
        true, current, fresh, ended, [](const Collider2D& a, const Collider2D& b) {
            return Overlap2D(a, [&b](Vector2 d) { return b.Support(d); });
        });
    TakeContacts(ended, [&](const Key& key) { return current.count(key) == 0; });
    DeliverExits(ended);
    for (const Key& key : fresh) {
        auto it = s.contacts.find(key);
        if (it == s.contacts.end()) {
            continue;  // ended by a notice before its own began
        }
        it->second.entered = true;
        const Contact copy = it->second;
        Deliver(copy, true);
    }
    UpdatePointer();
}

bool Physics::Overlap2D(const Collider2D& shape,
                        const std::function<Vector2(Vector2)>& otherSupport) {
    return ConvexShapesOverlap([&shape](Vector3 d) { return Slab(shape.Support(d.XY()), d); },
                               [&otherSupport](Vector3 d) { return Slab(otherSupport(d.XY()), d); },
                               Vector3(shape.WorldCenter() - otherSupport(Vector2(0.0f, 0.0f))));
}

void Physics::SetPointerPosition(std::optional<Vector2> screenPosition) {
    S().pointer = screenPosition;
}

std::optional<Vector2> Physics::PointerPosition() {
    return S().pointer;
}

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float maxDistance) {
    std::optional<RaycastHit> best;
    for (const auto& c : Counting<Collider>()) {
        if (auto t = c->Raycast(ray, maxDistance)) {
            if (!best || *t < best->distance) {
                best = RaycastHit{c.get(), ray.GetPoint(*t), *t};
            }
        }
    }
    return best;
}

std::optional<RaycastHit2D> Physics::GetRayIntersection2D(const Ray& ray, float maxDistance) {
    std::optional<RaycastHit2D> best;
    if (ray.direction.z == 0.0f) {
        return best;  // along the plane of the 2D shapes
    }
    for (const auto& c : Counting<Collider2D>()) {
        const float z = c->GetBounds().center.z;
        const float t = (z - ray.origin.z) / ray.direction.z;
        if (!(t >= 0.0f) || t > maxDistance) {
            continue;
        }
        const Vector2 point = ray.GetPoint(t).XY();
        if (c->OverlapPoint(point) && (!best || t < best->distance)) {
            best = RaycastHit2D{c.get(), point, t};
        }
    }
    return best;
}

Collider2D* Physics::OverlapPoint2D(Vector2 point) {
    Collider2D* best = nullptr;
    float bestZ = 0.0f;
    for (const auto& c : Counting<Collider2D>()) {
        if (!c->OverlapPoint(point)) {
            continue;
        }
        const float z = c->GetBounds().center.z;
        if (best == nullptr || z < bestZ) {
            best = c.get();
            bestZ = z;
        }
    }
    return best;
}

std::vector<Collider*> Physics::AllColliders() {
    std::vector<Collider*> out;
    for (const auto& c : Counting<Collider>()) {
        out.push_back(c.get());
    }
    return out;
}

std::vector<Collider2D*> Physics::AllColliders2D() {
    std::vector<Collider2D*> out;
    for (const auto& c : Counting<Collider2D>()) {
        out.push_back(c.get());
    }
    return out;
}

bool Physics::InContact(const Object* a, const Object* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    auto it = S().contacts.find(KeyOf(a, b));
    return it != S().contacts.end() && it->second.entered;
}

Object* Physics::HoveredCollider() {
    const std::shared_ptr<Object> hovered = S().hovered.lock();
    return Object::IsValid(hovered) ? hovered.get() : nullptr;
}

void Physics::ColliderEnabled(Object* collider) {
    State& s = S();
    if (!s.hooked) {
        s.hooked = true;
        Engine::AddFrameHook(&Physics::Simulate);
        Engine::AddResetHook([] {
            State& state = S();
            state.colliders.clear();
            state.contacts.clear();
            state.hovered.reset();
            state.pointer.reset();
        });
    }
    if (std::find(s.colliders.begin(), s.colliders.end(), collider) == s.colliders.end()) {
        s.colliders.push_back(collider);
    }
}

void Physics::ColliderDisabled(Object* collider) {
    State& s = S();
    s.colliders.erase(std::remove(s.colliders.begin(), s.colliders.end(), collider),
                      s.colliders.end());
    std::vector<Contact> ended;
    const int id = collider->GetInstanceID();
    TakeContacts(ended, [id](const Key& key) { return key.first == id || key.second == id; });
    DeliverExits(ended);
}

}  // namespace engine
