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
    DrivenTransformProperties properties;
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

}  // namespace

DrivenRectTransformTracker::~DrivenRectTransformTracker() {
    Clear();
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
            e.properties = e.properties | properties;
            return;
        }
    }
    std::weak_ptr<const Object> weakDriver;
    if (driver != nullptr) {
        weakDriver = driver->weak_from_this();
    }
    entries.push_back({this, std::move(weakDriver), properties});
    m_rects.push_back(id);
}

void DrivenRectTransformTracker::Clear() {
    if (m_rects.empty()) {
        return;
    }
    Store& s = S();
    if (m_generation == s.generation) {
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
    m_rects.clear();
}

DrivenTransformProperties DrivenRectTransformTracker::DrivenProperties(const RectTransform& rect) {
    DrivenTransformProperties out = DrivenTransformProperties::None;
    const Store& s = S();
    if (auto it = s.byRect.find(rect.GetInstanceID()); it != s.byRect.end()) {
        for (const Entry& e : it->second) {
            out = out | e.properties;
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
