#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Material.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/Camera.h"

namespace engine {

namespace {

std::vector<Renderer*>& EnabledRenderers() {
    static std::vector<Renderer*> renderers;
    return renderers;
}

}  // namespace

const std::shared_ptr<Material>& Renderer::GetMaterial() const {
    static const std::shared_ptr<Material> none;
    return m_materials.empty() ? none : m_materials.front();
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) {
    if (m_materials.empty()) {
        m_materials.push_back(std::move(material));
        m_ownCopies.push_back(false);
    } else {
        m_materials.front() = std::move(material);
        m_ownCopies.front() = false;
    }
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    m_materials = std::move(materials);
    m_ownCopies.assign(m_materials.size(), false);
}

const std::vector<std::shared_ptr<Material>>& Renderer::Materials() {
    for (std::size_t i = 0; i < m_materials.size(); ++i) {
        if (!m_ownCopies[i] && m_materials[i]) {
            m_materials[i] = std::make_shared<Material>(*m_materials[i]);
            m_ownCopies[i] = true;
        }
    }
    return m_materials;
}

std::shared_ptr<Texture2D> Renderer::MainTexture() const {
    if (const auto& material = GetMaterial()) {
        if (auto texture = material->MainTexture()) {
            return texture;
        }
    }
    return Texture2D::WhiteTexture();
}

std::optional<Bounds> Renderer::LocalBounds() const {
    UIMesh mesh;
    PopulateMesh(mesh);
    if (mesh.vertices.empty() || mesh.indices.empty()) {
        return std::nullopt;
    }
    Bounds bounds(mesh.vertices.front().position, Vector3());
    for (const UIVertex& v : mesh.vertices) {
        bounds.Encapsulate(v.position);
    }
    return bounds;
}

std::vector<Renderer*> Renderer::AllRenderers() {
    std::vector<Renderer*> out;
    for (Renderer* r : EnabledRenderers()) {
        if (r->IsAlive()) {
            out.push_back(r);
        }
    }
    return out;
}

void Renderer::OnEnable() {
    static const bool hooked = [] {
        Engine::AddFrameHook(&Renderer::UpdateVisibility, Engine::FrameStage::EndOfFrame);
        return true;
    }();
    (void)hooked;
    EnabledRenderers().push_back(this);
}

void Renderer::OnDisable() {
    auto& list = EnabledRenderers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    SetVisible(false);
}

namespace {

// Whether the box, placed by `localToWorld`, lies at least partly inside the camera's
// view: it is out when all its corners are beyond one plane of the view volume.
bool InView(const Camera& camera, const Bounds& local, const Matrix4x4& localToWorld) {
    const Matrix4x4 m = camera.ProjectionMatrix() * camera.WorldToCameraMatrix() * localToWorld;
    const Vector3 lo = local.Min();
    const Vector3 hi = local.Max();
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const Vector3 p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        float c[4];
        for (int r = 0; r < 4; ++r) {
            const auto& row = m.m[static_cast<std::size_t>(r)];
            c[r] = row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
        }
        outside[0] += c[0] < -c[3] ? 1 : 0;
        outside[1] += c[0] > c[3] ? 1 : 0;
        outside[2] += c[1] < -c[3] ? 1 : 0;
        outside[3] += c[1] > c[3] ? 1 : 0;
        outside[4] += c[2] < -c[3] ? 1 : 0;
        outside[5] += c[2] > c[3] ? 1 : 0;
    }
    return std::none_of(std::begin(outside), std::end(outside), [](int n) { return n == 8; });
}

bool SeenByAnyCamera(const Renderer& renderer) {
    const GameObject* go = renderer.GetGameObject();
    if (go == nullptr) {
        return false;
    }
    const std::optional<Bounds> bounds = renderer.LocalBounds();
    if (!bounds) {
        return false;
    }
    const Matrix4x4 localToWorld = renderer.GetTransform()->LocalToWorldMatrix();
    for (Camera* camera : Camera::AllCameras()) {
        if (camera->IsActiveAndEnabled() && (camera->CullingMask() & (1 << go->Layer())) != 0 &&
            InView(*camera, *bounds, localToWorld)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void Renderer::UpdateVisibility() {
    // Held first: a notice may destroy other renderers of the list at once.
    std::vector<std::shared_ptr<Renderer>> renderers;
    for (Renderer* r : AllRenderers()) {
        renderers.push_back(std::static_pointer_cast<Renderer>(r->shared_from_this()));
    }
    for (const auto& r : renderers) {
        if (r->IsAlive() && r->IsActiveAndEnabled()) {
            r->SetVisible(SeenByAnyCamera(*r));
        }
    }
}

void Renderer::SetVisible(bool visible) {
    if (m_visible == visible) {
        return;
    }
    m_visible = visible;
    GameObject* go = GetGameObject();
    if (go == nullptr) {
        return;
    }
    const std::shared_ptr<Object> keepObject = go->shared_from_this();
    const std::vector<std::shared_ptr<Component>> components = go->Components();
    const char* what = visible ? "OnBecameVisible" : "OnBecameInvisible";
    for (const auto& c : components) {
        auto* receiver = dynamic_cast<VisibilityReceiver*>(c.get());
        if (receiver != nullptr && c->IsAlive()) {
            GuardedCall([&] { return std::string(what) + " of " + c->ToString(); },
                        [&] {
                            if (visible) {
                                receiver->OnBecameVisible();
                            } else {
                                receiver->OnBecameInvisible();
                            }
                        });
        }
    }
}

void SpriteRenderer::PopulateMesh(UIMesh& mesh) const {
    mesh.Clear();
    if (!m_sprite) {
        return;
    }
    const float ppu = m_sprite->PixelsPerUnit();
    const Vector2 size = m_sprite->Size() / ppu;
    const Vector2 min = Vector2::Scale(m_sprite->Pivot(), size) * -1.0f;
    const Vector2 max = min + size;
    Vector4 uv = m_sprite->OuterUV();
    if (m_flipX) {
        std::swap(uv.x, uv.z);
    }
    if (m_flipY) {
        std::swap(uv.y, uv.w);
    }
    const Color32 color(m_color);
    auto vertex = [&](float x, float y, float u, float v) {
        UIVertex vert;
        vert.position = {x, y, 0.0f};
        vert.color = color;
        vert.uv0 = {u, v, 0.0f, 0.0f};
        mesh.vertices.push_back(vert);
    };
    vertex(min.x, min.y, uv.x, uv.y);
    vertex(min.x, max.y, uv.x, uv.w);
    vertex(max.x, max.y, uv.z, uv.w);
    vertex(max.x, min.y, uv.z, uv.y);
    mesh.indices = {0, 1, 2, 2, 3, 0};
}

std::shared_ptr<Texture2D> SpriteRenderer::MainTexture() const {
    if (m_sprite && m_sprite->Texture()) {
        return m_sprite->Texture();
    }
    return Renderer::MainTexture();
}

}  // namespace engine
