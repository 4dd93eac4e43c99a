#include "engine/ui/DrivenRectTransformTracker.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/Engine.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

struct Entry {
    const DrivenRectTransformTracker* tracker;
    std::weak_ptr<const Object> driver;
    std::weak_ptr<const Object> rect;
    DrivenTransformProperties properties;
    unsigned epoch;  // the tracker's epoch when claimed; an older one is released
};

struct Store {
    std::unordered_map<int, std::vector<Entry>> byRect;  // by the rectangle's instance id
    unsigned generation = 1;  // bumped by Engine::Reset: older trackers own nothing
    bool hooked = false;
};

Store& S() {
    // Never destroyed: trackers of objects that outlive static destruction still clear.
    static auto* store = new Store();
    if (!store->hooked) {
        store->hooked = true;
        Engine::AddResetHook([] {
            S().byRect.clear();
            ++S().generation;
        });
    }
    return *store;
}

bool Alive(const std::weak_ptr<const Object>& object) {
    auto o = object.lock();
    return o && o->IsAlive();
}

}  // namespace

DrivenRectTransformTracker::~DrivenRectTransformTracker() {
    Store& s = S();
    if (m_generation != s.generation) {
        return;
    }
    for (const int id : m_rects) {
        auto it = s.byRect.find(id);
        if (it == s.byRect.end()) {
            continue;
        }
        auto& entries = it->second;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [this](const Entry& e) { return e.tracker == this; }),
                      entries.end());
        if (entries.empty()) {
            s.byRect.erase(it);
        }
    }
}

void DrivenRectTransformTracker::Add(const Object* driver, RectTransform* rect,
                                     DrivenTransformProperties properties) {
    if (rect == nullptr) {
        return;
    }
    Store& s = S();
    if (m_generation != s.generation) {
        m_rects.clear();
        m_generation = s.generation;
    }
    const int id = rect->GetInstanceID();
    std::vector<Entry>& entries = s.byRect[id];
    for (Entry& e : entries) {
        if (e.tracker == this) {
            e.properties = Holds(e.epoch) ? e.properties | properties : properties;
            if (!Holds(e.epoch) && driver != nullptr && e.driver.lock().get() != driver) {
                e.driver = driver->weak_from_this();
            }
            e.epoch = m_epoch;
            return;
        }
    }
    std::weak_ptr<const Object> weakDriver;
    if (driver != nullptr) {
        weakDriver = driver->weak_from_this();
    }
    entries.push_back({this, std::move(weakDriver), rect->weak_from_this(), properties, m_epoch});
    m_rects.push_back(id);
}

void DrivenRectTransformTracker::Clear() {
    Store& s = S();
    if (m_generation != s.generation) {
        m_rects.clear();
        m_generation = s.generation;
    }
    // Entries left over from before the previous Clear, or of rectangles that are gone,
    // go now; the others are released (their epoch is past) but kept for reuse.
    for (std::size_t i = 0; i < m_rects.size();) {
        auto it = s.byRect.find(m_rects[i]);
        bool keep = false;
        if (it != s.byRect.end()) {
            auto& entries = it->second;
            for (auto e = entries.begin(); e != entries.end(); ++e) {
                if (e->tracker != this) {
                    continue;
                }
                if (Holds(e->epoch) && Alive(e->rect)) {
                    keep = true;
                } else {
                    entries.erase(e);
                }
                break;
            }
            if (entries.empty()) {
                s.byRect.erase(it);
            }
        }
        if (keep) {
            ++i;
        } else {
            m_rects[i] = m_rects.back();
            m_rects.pop_back();
        }
    }
    ++m_epoch;
}

DrivenTransformProperties DrivenRectTransformTracker::DrivenProperties(const RectTransform& rect) {
    DrivenTransformProperties out = DrivenTransformProperties::None;
    const Store& s = S();
    if (auto it = s.byRect.find(rect.GetInstanceID()); it != s.byRect.end()) {
        for (const Entry& e : it->second) {
            if (e.tracker->Holds(e.epoch)) {
                out = out | e.properties;
            }
        }
    }
    return out;
}

std::vector<DrivenRectTransformTracker::Claim> DrivenRectTransformTracker::Claims(
    const RectTransform& rect) {
    std::vector<Claim> out;
    const Store& s = S();
    if (auto it = s.byRect.find(rect.GetInstanceID()); it != s.byRect.end()) {
        for (const Entry& e : it->second) {
            if (!e.tracker->Holds(e.epoch)) {
                continue;
            }
            std::shared_ptr<const Object> driver = e.driver.lock();
            if (driver && !driver->IsAlive()) {
                driver = nullptr;
            }
            out.push_back({std::move(driver), e.properties});
        }
    }
    return out;
}

}  // namespace engine
