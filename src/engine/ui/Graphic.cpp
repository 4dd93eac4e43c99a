#include "engine/ui/Graphic.h"

#include <algorithm>
#include <deque>

#include "engine/core/GameObject.h"
#include "engine/core/Material.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine {

namespace {

std::vector<Graphic*>& EnabledGraphics() {
    static std::vector<Graphic*> graphics;
    return graphics;
}

// The vertex buffers that mesh updates reuse, one per nesting level: a label's update
// can rebuild the font atlas, which regenerates the other labels of that font at once,
// inside it; each of those must fill a buffer of its own.
class HelperScope {
public:
    HelperScope() : m_helper(Level(s_depth++)) { m_helper.Clear(); }
    ~HelperScope() { --s_depth; }
    HelperScope(const HelperScope&) = delete;
    HelperScope& operator=(const HelperScope&) = delete;
    VertexHelper& Helper() { return m_helper; }

private:
    static VertexHelper& Level(std::size_t depth) {
        static std::deque<VertexHelper> levels;  // references stay valid as it grows
        while (levels.size() <= depth) {
            levels.emplace_back();
        }
        return levels[depth];
    }
    static inline std::size_t s_depth = 0;
    VertexHelper& m_helper;
};

}  // namespace

Graphic::~Graphic() {
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
}

void Graphic::SetColor(const Color& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    SetVerticesDirty();
}

std::shared_ptr<Material> Graphic::GetMaterial() const {
    return m_material ? m_material : DefaultGraphicMaterial();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
    if (material == m_material) {
        return;
    }
    m_material = std::move(material);
    SetMaterialDirty();
}

const std::shared_ptr<Material>& Graphic::DefaultGraphicMaterial() {
    static const std::shared_ptr<Material> material = Material::Create("UI/Default");
    return material;
}

std::shared_ptr<Material> Graphic::MaterialForRendering() const {
    std::shared_ptr<Material> material = GetMaterial();
    GameObject* go = GetGameObject();
    if (go == nullptr) {
        return material;
    }
    for (const auto& c : go->Components()) {
        auto* modifier = dynamic_cast<IMaterialModifier*>(c.get());
        auto* behaviour = dynamic_cast<Behaviour*>(c.get());
        if (modifier != nullptr && c->IsAlive() && (behaviour == nullptr || behaviour->Enabled())) {
            material = modifier->GetModifiedMaterial(material);
        }
    }
    return material;
}

std::shared_ptr<Texture2D> Graphic::MainTexture() const {
    if (auto texture = GetMaterial()->MainTexture()) {
        return texture;
    }
    return Texture2D::WhiteTexture();
}

Canvas* Graphic::GetCanvas() const {
    return Canvas::NearestCanvas(GetTransform());
}

void Graphic::Register() {
    if (IsActive()) {
        CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(this);
    }
}

void Graphic::SetAllDirty() {
    SetLayoutDirty();
    SetVerticesDirty();
    SetMaterialDirty();
}

void Graphic::SetLayoutDirty() {
    if (!IsActive()) {
        return;
    }
    if (auto* rect = GetRectTransform()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void Graphic::SetVerticesDirty() {
    m_vertsDirty = true;
    Register();
}

void Graphic::SetMaterialDirty() {
    m_materialDirty = true;
    Register();
}

engine::Rect Graphic::GetPixelAdjustedRect() const {
    const RectTransform* rect = GetRectTransform();
    if (rect == nullptr) {
        return {};
    }
    const Canvas* canvas = GetCanvas();
    if (canvas == nullptr || !canvas->PixelPerfect() ||
        canvas->EffectiveRenderMode() == RenderMode::WorldSpace) {
        return rect->GetRect();
    }
    return RectTransformUtility::PixelAdjustRect(*rect, *canvas);
}

Vector2 Graphic::PixelAdjustPoint(Vector2 point) const {
    const RectTransform* rect = GetRectTransform();
    const Canvas* canvas = GetCanvas();
    if (rect == nullptr || canvas == nullptr || !canvas->PixelPerfect() ||
        canvas->EffectiveRenderMode() == RenderMode::WorldSpace) {
        return point;
    }
    return RectTransformUtility::PixelAdjustPoint(point, *rect, *canvas);
}

bool Graphic::Raycast(Vector2 screenPoint, Camera* eventCamera) const {
    if (!IsActive()) {
        return false;
    }
    const RectTransform* rect = GetRectTransform();
    if (rect == nullptr || !RectTransformUtility::RectangleContainsScreenPoint(
                               *rect, screenPoint, eventCamera, m_raycastPadding)) {
        return false;
    }
    // Every raycast filter on the way up to the canvas may refuse the point.
    for (const Transform* t = GetTransform(); t != nullptr; t = t->GetParent()) {
        GameObject* go = t->GetGameObject();
        if (go == nullptr) {
            continue;
        }
        bool reachedCanvas = false;
        for (const auto& c : go->Components()) {
            if (!c->IsAlive()) {
                continue;
            }
            if (auto* canvas = dynamic_cast<Canvas*>(c.get());
                canvas != nullptr && canvas->Enabled()) {
                reachedCanvas = true;
            }
            auto* filter = dynamic_cast<ICanvasRaycastFilter*>(c.get());
            auto* behaviour = dynamic_cast<Behaviour*>(c.get());
            if (filter != nullptr && (behaviour == nullptr || behaviour->IsActiveAndEnabled()) &&
                !filter->IsRaycastLocationValid(screenPoint, eventCamera)) {
                return false;
            }
        }
        if (reachedCanvas) {
            break;
        }
    }
    return true;
}

std::vector<Graphic*> Graphic::AllGraphics() {
    std::vector<Graphic*> out;
    for (Graphic* g : EnabledGraphics()) {
        if (g->IsAlive()) {
            out.push_back(g);
        }
    }
    return out;
}

void Graphic::Rebuild(CanvasUpdate executing) {
    if (executing != CanvasUpdate::PreRender || !IsAlive()) {
        return;
    }
    if (m_vertsDirty) {
        m_vertsDirty = false;
        UpdateGeometry();
    }
    if (m_materialDirty) {
        m_materialDirty = false;
        UpdateMaterial();
    }
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    const engine::Rect r = GetPixelAdjustedRect();
    const Color32 color(m_color);
    vh.AddVert({r.XMin(), r.YMin(), 0.0f}, color, {0.0f, 0.0f, 0.0f, 0.0f});
    vh.AddVert({r.XMin(), r.YMax(), 0.0f}, color, {0.0f, 1.0f, 0.0f, 0.0f});
    vh.AddVert({r.XMax(), r.YMax(), 0.0f}, color, {1.0f, 1.0f, 0.0f, 0.0f});
    vh.AddVert({r.XMax(), r.YMin(), 0.0f}, color, {1.0f, 0.0f, 0.0f, 0.0f});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

void Graphic::UpdateGeometry() {
    ++m_geometryRebuilds;
    HelperScope scope;
    VertexHelper& vh = scope.Helper();
    const RectTransform* rect = GetRectTransform();
    if (rect != nullptr && rect->GetRect().width >= 0.0f && rect->GetRect().height >= 0.0f) {
        OnPopulateMesh(vh);
    }
    GameObject* go = GetGameObject();
    if (go != nullptr) {
        const auto components = go->Components();
        for (const auto& c : components) {
            auto* modifier = dynamic_cast<IMeshModifier*>(c.get());
            auto* behaviour = dynamic_cast<Behaviour*>(c.get());
            if (modifier != nullptr && c->IsAlive() &&
                (behaviour == nullptr || behaviour->IsActiveAndEnabled())) {
                modifier->ModifyMesh(vh);
            }
        }
    }
    vh.FillMesh(m_mesh);
}

void Graphic::OnEnable() {
    EnabledGraphics().push_back(this);
    SetAllDirty();
}

void Graphic::OnDisable() {
    auto& list = EnabledGraphics();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    if (auto* rect = GetRectTransform(); rect != nullptr && rect->IsAlive()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void Graphic::OnDestroy() {
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
}

void Graphic::OnRectTransformDimensionsChange() {
    if (!IsActive()) {
        return;
    }
    if (CanvasUpdateRegistry::IsRebuildingLayout()) {
        SetVerticesDirty();
    } else {
        SetVerticesDirty();
        SetLayoutDirty();
    }
}

void Graphic::OnTransformParentChanged() {
    if (IsActive()) {
        SetAllDirty();
    }
}

void Graphic::OnCanvasHierarchyChanged() {
    if (IsActive()) {
        SetVerticesDirty();
    }
}

void MaskableGraphic::SetMaskable(bool maskable) {
    if (maskable != m_maskable) {
        m_maskable = maskable;
        SetMaterialDirty();
    }
}

Graphic* BaseMeshEffect::GetGraphic() const {
    return GetComponent<Graphic>().get();
}

void BaseMeshEffect::Refresh() {
    if (Graphic* g = GetGraphic()) {
        g->SetVerticesDirty();
    }
}

}  // namespace engine
