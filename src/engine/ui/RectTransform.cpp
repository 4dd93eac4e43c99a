#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

RectTransform* UIBehaviour::GetRectTransform() const {
    return dynamic_cast<RectTransform*>(GetTransform());
}

namespace {

RectTransform* AsRect(Transform* t) {
    return dynamic_cast<RectTransform*>(t);
}

}  // namespace

void RectTransform::SetAnchorMin(Vector2 v) {
    if (v == m_anchorMin) {
        return;
    }
    m_anchorMin = v;
    Apply();
}

void RectTransform::SetAnchorMax(Vector2 v) {
    if (v == m_anchorMax) {
        return;
    }
    m_anchorMax = v;
    Apply();
}

void RectTransform::SetPivot(Vector2 v) {
    if (v == m_pivot) {
        return;
    }
    m_pivot = v;
    Apply();
}

void RectTransform::SetSizeDelta(Vector2 v) {
    if (v == m_sizeDelta) {
        return;
    }
    m_sizeDelta = v;
    Apply();
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
    if (v == m_anchoredPosition) {
        return;
    }
    m_anchoredPosition = v;
    Apply();
}

Vector3 RectTransform::AnchoredPosition3D() const {
    return {m_anchoredPosition.x, m_anchoredPosition.y, LocalPosition().z};
}

void RectTransform::SetAnchoredPosition3D(Vector3 v) {
    m_anchoredPosition = {v.x, v.y};
    const Vector3 local = LocalPosition();
    AssignLocalPosition({local.x, local.y, v.z});
    Apply();
}

Vector2 RectTransform::OffsetMin() const {
    return m_anchoredPosition - Vector2::Scale(m_sizeDelta, m_pivot);
}

void RectTransform::SetOffsetMin(Vector2 v) {
    const Vector2 change = v - OffsetMin();
    m_sizeDelta -= change;
    m_anchoredPosition += Vector2::Scale(change, Vector2::One() - m_pivot);
    Apply();
}

Vector2 RectTransform::OffsetMax() const {
    return m_anchoredPosition + Vector2::Scale(m_sizeDelta, Vector2::One() - m_pivot);
}

void RectTransform::SetOffsetMax(Vector2 v) {
    const Vector2 change = v - OffsetMax();
    m_sizeDelta += change;
    m_anchoredPosition += Vector2::Scale(change, m_pivot);
    Apply();
}

engine::Rect RectTransform::ParentRect() const {
    if (const RectTransform* parent = AsRect(GetParent())) {
        return parent->m_rect;
    }
    return {};
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    const engine::Rect& r = m_rect;
    return {Vector3{r.XMin(), r.YMin(), 0.0f}, Vector3{r.XMin(), r.YMax(), 0.0f},
            Vector3{r.XMax(), r.YMax(), 0.0f}, Vector3{r.XMax(), r.YMin(), 0.0f}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    std::array<Vector3, 4> corners = GetLocalCorners();
    const Matrix4x4 toWorld = LocalToWorldMatrix();
    for (Vector3& c : corners) {
        c = toWorld.MultiplyPoint3x4(c);
    }
    return corners;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    const engine::Rect parent = ParentRect();
    const float parentSize = i == 0 ? parent.width : parent.height;
    Vector2 delta = m_sizeDelta;
    delta[i] = size - parentSize * (m_anchorMax[i] - m_anchorMin[i]);
    SetSizeDelta(delta);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool fromMax = edge == Edge::Top || edge == Edge::Right;
    const float anchor = fromMax ? 1.0f : 0.0f;
    m_anchorMin[axis] = anchor;
    m_anchorMax[axis] = anchor;
    m_sizeDelta[axis] = size;
    m_anchoredPosition[axis] =
        fromMax ? -inset - size * (1.0f - m_pivot[axis]) : inset + size * m_pivot[axis];
    Apply();
}

void RectTransform::ForceUpdateRectTransforms() {
    Apply();
}

int RectTransform::AddDimensionsChangedListener(DimensionsChangedListener listener) {
    m_listeners.emplace_back(++m_lastListenerId, std::move(listener));
    return m_lastListenerId;
}

void RectTransform::RemoveDimensionsChangedListener(int id) {
    for (auto& [listenerId, listener] : m_listeners) {
        if (listenerId == id) {
            listener = nullptr;
        }
    }
}

Vector2 RectTransform::ReferencePoint(const engine::Rect& parentRect) const {
    const Vector2 anchorPivot{m_anchorMin.x + (m_anchorMax.x - m_anchorMin.x) * m_pivot.x,
                              m_anchorMin.y + (m_anchorMax.y - m_anchorMin.y) * m_pivot.y};
    return parentRect.Min() + Vector2::Scale(parentRect.Size(), anchorPivot);
}

void RectTransform::Apply() {
    const engine::Rect parent = ParentRect();
    const Vector2 size = Vector2::Scale(parent.Size(), m_anchorMax - m_anchorMin) + m_sizeDelta;
    const engine::Rect rect(-Vector2::Scale(m_pivot, size), size);
    const Vector2 position = ReferencePoint(parent) + m_anchoredPosition;
    const Vector3 local = LocalPosition();
    if (local.x != position.x || local.y != position.y) {
        AssignLocalPosition({position.x, position.y, local.z});
    }
    if (rect.x == m_rect.x && rect.y == m_rect.y && rect.width == m_rect.width &&
        rect.height == m_rect.height) {
        return;
    }
    m_rect = rect;
    Touch();
    LayoutRebuilder::NoteRectChanged(*this);
    NotifyChanged();
    for (Transform* child : Children()) {
        if (RectTransform* r = AsRect(child); r != nullptr && r->IsAlive()) {
            r->Apply();
        }
    }
}

void RectTransform::NotifyChanged() {
    GameObject* go = GetGameObject();
    if (go == nullptr) {
        return;
    }
    const std::shared_ptr<Object> keep = shared_from_this();
    const std::vector<std::shared_ptr<Component>> components = go->Components();
    for (const auto& c : components) {
        if (auto* ui = dynamic_cast<UIBehaviour*>(c.get()); ui != nullptr && ui->IsAlive()) {
            GuardedCall("OnRectTransformDimensionsChange",
                        [ui] { ui->OnRectTransformDimensionsChange(); });
        }
    }
    const std::size_t count = m_listeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto listener = m_listeners[i].second;
        if (listener) {
            GuardedCall("rectangle dimensions listener", [&] { listener(*this); });
        }
    }
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [](const auto& l) { return !l.second; }),
                      m_listeners.end());
}

void RectTransform::OnParentChanged(bool worldPositionStays) {
    if (worldPositionStays) {
        const Vector3 local = LocalPosition();
        m_anchoredPosition = Vector2{local.x, local.y} - ReferencePoint(ParentRect());
    }
    Apply();
}

void RectTransform::OnLocalPositionChanged() {
    const Vector3 local = LocalPosition();
    m_anchoredPosition = Vector2{local.x, local.y} - ReferencePoint(ParentRect());
}

void RectTransform::OnReplacedTransform() {
    OnLocalPositionChanged();
    // The rectangle may not have changed from its default, but the children now sit in
    // a rectangle parent: bring them up to date.
    Apply();
    for (Transform* child : Children()) {
        if (RectTransform* r = AsRect(child); r != nullptr && r->IsAlive()) {
            r->Apply();
        }
    }
}

}  // namespace engine
