#include "engine/render/FrameRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Material.h"
#include "engine/core/Texture2D.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

struct State {
    std::vector<std::string> layers;
    TextureCache textures;
};

State& S() {
    static State state;
    static const bool hooked = [] {
        Engine::AddResetHook([] { state.textures = TextureCache(); });
        return true;
    }();
    (void)hooked;
    return state;
}

PixelRect ToPixels(const engine::Rect& r) {
    return {static_cast<int>(std::lround(r.XMin())), static_cast<int>(std::lround(r.YMin())),
            static_cast<int>(std::lround(r.XMax())), static_cast<int>(std::lround(r.YMax()))};
}

PixelRect Unbounded() {
    return {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
}

// The pixels whose centres lie in [min, max).
PixelRect CentresWithin(float minX, float minY, float maxX, float maxY) {
    auto lo = [](float v) {
        return static_cast<int>(std::ceil(std::clamp(v, -1e9f, 1e9f) - 0.5f));
    };
    return {lo(minX), lo(minY), lo(maxX), lo(maxY)};
}

Matrix4x4 ViewProjection(const Camera& camera) {
    return camera.ProjectionMatrix() * camera.WorldToCameraMatrix();
}

struct Clip4 {
    float x, y, z, w;
};

Clip4 ToClip(const Matrix4x4& m, Vector3 p) {
    const auto row = [&](int r) {
        return m.m[r][0] * p.x + m.m[r][1] * p.y + m.m[r][2] * p.z + m.m[r][3];
    };
    return {row(0), row(1), row(2), row(3)};
}

bool InLayerMask(const Camera& camera, const GameObject* go) {
    const int layer = go != nullptr ? go->Layer() : 0;
    return layer < 0 || layer > 31 || (camera.CullingMask() & (1 << layer)) != 0;
}

float DistanceFrom(const Camera& camera, const Transform* t) {
    const Transform* cam = camera.GetTransform();
    if (t == nullptr || cam == nullptr) {
        return 0.0f;
    }
    return Vector3::Dot(t->Position() - cam->Position(),
                        cam->TransformDirection({0.0f, 0.0f, 1.0f}));
}

Canvas* EnabledCanvasOn(const GameObject& go) {
    for (const auto& c : go.Components()) {
        auto* canvas = dynamic_cast<Canvas*>(c.get());
        if (canvas != nullptr && canvas->IsAlive() && canvas->Enabled()) {
            return canvas;
        }
    }
    return nullptr;
}

// What one canvas (or renderer) adds to the list.
class Collector {
public:
    explicit Collector(DrawList& list) : m_list(list) {}

    void AddCanvas(Canvas& canvas, const Camera* camera) {
        DrawCommand clear;
        clear.kind = DrawCommand::Kind::ClearStencil;
        m_list.commands.push_back(clear);
        m_camera = camera;
        m_scissor = camera != nullptr ? ToPixels(camera->PixelRect()) : Unbounded();
        m_root = canvas.RootCanvas();
        if (Transform* t = canvas.GetTransform()) {
            Visit(*t, true);
        }
    }

    void AddRenderer(const Renderer& renderer, const Camera& camera) {
        UIMesh& mesh = m_list.meshes.emplace_back();
        renderer.PopulateMesh(mesh);
        if (mesh.indices.empty()) {
            return;
        }
        if (const auto& material = renderer.GetMaterial()) {
            const Vector2 offset = material->GetTextureOffset("_MainTex");
            const Vector2 scale = material->GetTextureScale("_MainTex");
            if (!(offset == Vector2::Zero()) || !(scale == Vector2::One())) {
                for (UIVertex& v : mesh.vertices) {
                    v.uv0.x = v.uv0.x * scale.x + offset.x;
                    v.uv0.y = v.uv0.y * scale.y + offset.y;
                }
            }
        }
        DrawCommand cmd;
        cmd.mesh = &mesh;
        cmd.localToWorld = renderer.GetTransform()->LocalToWorldMatrix();
        cmd.camera = &camera;
        cmd.area = ToPixels(camera.PixelRect());
        cmd.texture = renderer.MainTexture();
        if (const auto& material = renderer.GetMaterial()) {
            cmd.tint = material->GetMainColor();
        }
        cmd.source = &renderer;
        m_list.commands.push_back(std::move(cmd));
    }

private:
    void Visit(Transform& t, bool batchRoot) {
        GameObject* go = t.GetGameObject();
        if (go == nullptr || !go->ActiveInHierarchy()) {
            return;
        }
        if (!batchRoot) {
            if (Canvas* nested = EnabledCanvasOn(*go);
                nested != nullptr && nested->OverrideSorting()) {
                return;  // drawn as a canvas of its own
            }
        }
        std::vector<std::size_t> pushes;
        for (const auto& c : go->Components()) {
            auto* graphic = dynamic_cast<Graphic*>(c.get());
            if (graphic != nullptr && graphic->IsAlive() && graphic->IsActive()) {
                AddGraphic(*graphic, pushes);
            }
        }
        for (Transform* child : t.Children()) {
            Visit(*child, false);
        }
        for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) {
            DrawCommand pop = m_list.commands[*it];
            pop.stencilTest = true;
            pop.stencilRef = static_cast<std::uint8_t>(pop.stencilRef + 1);
            pop.stencilOp = StencilOp::Decrement;
            pop.colorWrite = false;
            m_list.commands.push_back(std::move(pop));
        }
    }

    PixelRect ClipRectPixels(const Graphic& g) const {
        if (!g.HasClipRect()) {
            return Unbounded();
        }
        const engine::Rect& r = g.ClipRect();
        const Transform* root = m_root != nullptr ? m_root->GetTransform() : nullptr;
        const Matrix4x4 toWorld =
            root != nullptr ? root->LocalToWorldMatrix() : Matrix4x4::Identity();
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        const Vector3 corners[4] = {{r.XMin(), r.YMin(), 0.0f},
                                    {r.XMin(), r.YMax(), 0.0f},
                                    {r.XMax(), r.YMax(), 0.0f},
                                    {r.XMax(), r.YMin(), 0.0f}};
        for (const Vector3& corner : corners) {
            Vector3 p = toWorld.MultiplyPoint3x4(corner);
            if (m_camera != nullptr) {
                p = m_camera->WorldToScreenPoint(p);
            }
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        return CentresWithin(minX, minY, maxX, maxY);
    }

    void AddGraphic(Graphic& g, std::vector<std::size_t>& pushes) {
        if (g.Culled()) {
            return;
        }
        const UIMesh& mesh = g.Mesh();
        if (mesh.indices.empty()) {
            return;
        }
        const auto material = g.MaterialForRendering();
        Color tint = material ? material->GetMainColor() : Color::White();
        tint.a *= g.InheritedAlpha();
        auto* maskable = dynamic_cast<MaskableGraphic*>(&g);
        const bool masking = maskable != nullptr && maskable->IsMaskingGraphic();
        if (!masking) {
            const bool visible =
                tint.a > 0.0f && std::any_of(mesh.vertices.begin(), mesh.vertices.end(),
                                             [](const UIVertex& v) { return v.color.a > 0; });
            if (!visible) {
                return;
            }
        }
        DrawCommand cmd;
        cmd.mesh = &mesh;
        cmd.localToWorld = g.GetTransform()->LocalToWorldMatrix();
        cmd.camera = m_camera;
        cmd.area = m_scissor.Intersect(ClipRectPixels(g));
        cmd.texture = g.MainTexture();
        cmd.tint = tint;
        cmd.source = &g;
        const int depth = std::clamp(g.StencilDepth(), 0, 254);
        if (masking) {
            cmd.stencilTest = true;
            cmd.stencilRef = static_cast<std::uint8_t>(depth);
            cmd.stencilOp = StencilOp::Increment;
            cmd.colorWrite = !(material && material->HasProperty("_ColorMask") &&
                               material->GetInt("_ColorMask") == 0);
            pushes.push_back(m_list.commands.size());
        } else if (depth > 0 && (maskable == nullptr || maskable->Maskable())) {
            cmd.stencilTest = true;
            cmd.stencilRef = static_cast<std::uint8_t>(depth);
        }
        m_list.commands.push_back(std::move(cmd));
    }

    DrawList& m_list;
    const Camera* m_camera = nullptr;
    PixelRect m_scissor = Unbounded();
    Canvas* m_root = nullptr;
};

struct Entry {
    int layer = 0;
    int order = 0;
    float distance = 0.0f;
    int seq = 0;
    Canvas* canvas = nullptr;
    const Renderer* renderer = nullptr;
};

void SortEntries(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.layer != b.layer) {
            return a.layer < b.layer;
        }
        if (a.order != b.order) {
            return a.order < b.order;
        }
        if (a.distance != b.distance) {
            return a.distance > b.distance;
        }
        return a.seq < b.seq;
    });
}

// Vertex colour times the tint, as straight 8-bit colour.
Color32 Tinted(Color32 c, const Color& tint) {
    if (tint.r == 1.0f && tint.g == 1.0f && tint.b == 1.0f && tint.a == 1.0f) {
        return c;
    }
    return Color32(c.ToColor() * tint);
}

struct ClipVert {
    Clip4 p;
    float u, v, r, g, b, a;
};

ClipVert LerpClip(const ClipVert& x, const ClipVert& y, float t) {
    auto l = [t](float a, float b) { return a + (b - a) * t; };
    return {{l(x.p.x, y.p.x), l(x.p.y, y.p.y), l(x.p.z, y.p.z), l(x.p.w, y.p.w)},
            l(x.u, y.u),
            l(x.v, y.v),
            l(x.r, y.r),
            l(x.g, y.g),
            l(x.b, y.b),
            l(x.a, y.a)};
}

void DrawMesh(const DrawCommand& cmd, SoftwareRasterizer& raster, TextureCache& textures,
              const PixelRect& bounds) {
    RasterState state;
    state.texture = textures.Get(cmd.texture);
    state.scissor = cmd.area.Intersect(bounds);
    state.stencilTest = cmd.stencilTest;
    state.stencilRef = cmd.stencilRef;
    state.stencilOp = cmd.stencilOp;
    state.colorWrite = cmd.colorWrite;
    if (state.scissor.Empty()) {
        return;
    }
    const UIMesh& mesh = *cmd.mesh;
    if (cmd.camera == nullptr) {
        std::vector<RasterVertex> verts;
        verts.reserve(mesh.vertices.size());
        for (const UIVertex& v : mesh.vertices) {
            const Vector3 p = cmd.localToWorld.MultiplyPoint3x4(v.position);
            verts.push_back({p.x, p.y, 1.0f, v.uv0.x, v.uv0.y, Tinted(v.color, cmd.tint)});
        }
        raster.DrawTriangles(verts, mesh.indices, state);
        return;
    }
    const Matrix4x4 m = ViewProjection(*cmd.camera) * cmd.localToWorld;
    const engine::Rect view = cmd.camera->PixelRect();
    std::vector<ClipVert> clip;
    clip.reserve(mesh.vertices.size());
    for (const UIVertex& v : mesh.vertices) {
        const Color c = Tinted(v.color, cmd.tint).ToColor();
        clip.push_back({ToClip(m, v.position), v.uv0.x, v.uv0.y, c.r, c.g, c.b, c.a});
    }
    auto project = [&](const ClipVert& c) {
        const float q = 1.0f / c.p.w;
        return RasterVertex{view.x + (c.p.x * q * 0.5f + 0.5f) * view.width,
                            view.y + (c.p.y * q * 0.5f + 0.5f) * view.height,
                            q,
                            c.u,
                            c.v,
                            Color32(Color(c.r, c.g, c.b, c.a))};
    };
    const auto count = static_cast<std::int64_t>(clip.size());
    std::vector<ClipVert> poly;
    std::vector<ClipVert> next;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const std::int32_t ia = mesh.indices[i];
        const std::int32_t ib = mesh.indices[i + 1];
        const std::int32_t ic = mesh.indices[i + 2];
        if (ia < 0 || ib < 0 || ic < 0 || ia >= count || ib >= count || ic >= count) {
            continue;
        }
        poly = {clip[static_cast<std::size_t>(ia)], clip[static_cast<std::size_t>(ib)],
                clip[static_cast<std::size_t>(ic)]};
        // Keep what lies between the near plane (z = -w) and the far plane (z = w).
        for (int plane = 0; plane < 2 && !poly.empty(); ++plane) {
            auto dist = [plane](const ClipVert& c) {
                return plane == 0 ? c.p.z + c.p.w : c.p.w - c.p.z;
            };
            if (std::all_of(poly.begin(), poly.end(),
                            [&](const ClipVert& c) { return dist(c) >= 0.0f; })) {
                continue;
            }
            next.clear();
            for (std::size_t k = 0; k < poly.size(); ++k) {
                const ClipVert& p = poly[k];
                const ClipVert& q = poly[(k + 1) % poly.size()];
                const float dp = dist(p);
                const float dq = dist(q);
                if (dp >= 0.0f) {
                    next.push_back(p);
                }
                if ((dp >= 0.0f) != (dq >= 0.0f)) {
                    next.push_back(LerpClip(p, q, dp / (dp - dq)));
                }
            }
            poly.swap(next);
        }
        for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
            if (poly[0].p.w <= 0.0f || poly[k].p.w <= 0.0f || poly[k + 1].p.w <= 0.0f) {
                continue;
            }
            raster.DrawTriangle(project(poly[0]), project(poly[k]), project(poly[k + 1]), state);
        }
    }
}

}  // namespace

void FrameRenderer::SetSortingLayers(std::vector<std::string> names) {
    S().layers = std::move(names);
}

int FrameRenderer::SortingLayerIndex(const std::string& name) {
    const auto& layers = S().layers;
    auto find = [&](const std::string& n) {
        auto it = std::find(layers.begin(), layers.end(), n);
        return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
    };
    const int index = find(name);
    if (index >= 0) {
        return index;
    }
    const int fallback = find("Default");
    return fallback >= 0 ? fallback : -1;
}

DrawList FrameRenderer::Collect() {
    DrawList list;
    DrawCommand black;
    black.kind = DrawCommand::Kind::Clear;
    black.area = {0, 0, Screen::Width(), Screen::Height()};
    black.color = Color32(0, 0, 0, 255);
    list.commands.push_back(black);

    struct Batch {
        Canvas* canvas;
        const Camera* camera;  // null: overlay
        int seq;
    };
    std::vector<Batch> batches;
    int seq = 0;
    for (Canvas* canvas : Canvas::AllCanvases()) {
        if (!canvas->IsActive() || (!canvas->IsRootCanvas() && !canvas->OverrideSorting())) {
            continue;
        }
        const RenderMode mode = canvas->EffectiveRenderMode();
        const Camera* camera = nullptr;
        if (mode != RenderMode::ScreenSpaceOverlay) {
            camera = canvas->RootCanvas()->WorldCamera();
            if (camera == nullptr && mode == RenderMode::WorldSpace) {
                camera = Camera::Main();
            }
            if (camera == nullptr) {
                continue;  // a world-space canvas that no camera sees
            }
        }
        batches.push_back({canvas, camera, seq++});
    }

    Collector collector(list);
    for (Camera* camera : Camera::AllCameras()) {
        if (!camera->IsActiveAndEnabled()) {
            continue;
        }
        if (camera->GetClearFlags() == Camera::ClearFlags::SolidColor ||
            camera->GetClearFlags() == Camera::ClearFlags::Skybox) {
            DrawCommand clear;
            clear.kind = DrawCommand::Kind::Clear;
            clear.area = ToPixels(camera->PixelRect());
            clear.color = Premultiply(camera->BackgroundColor());
            list.commands.push_back(clear);
        }
        std::vector<Entry> entries;
        for (const Batch& b : batches) {
            if (b.camera == camera && InLayerMask(*camera, b.canvas->GetGameObject())) {
                Entry e;
                e.layer = SortingLayerIndex(b.canvas->SortingLayerName());
                e.order = b.canvas->EffectiveSortingOrder();
                e.distance = DistanceFrom(*camera, b.canvas->GetTransform());
                e.seq = b.seq;
                e.canvas = b.canvas;
                entries.push_back(e);
            }
        }
        for (const Renderer* r : Renderer::AllRenderers()) {
            if (r->IsActiveAndEnabled() && InLayerMask(*camera, r->GetGameObject())) {
                Entry e;
                e.layer = SortingLayerIndex(r->SortingLayerName());
                e.order = r->SortingOrder();
                e.distance = DistanceFrom(*camera, r->GetTransform());
                e.seq = seq++;
                e.renderer = r;
                entries.push_back(e);
            }
        }
        SortEntries(entries);
        for (const Entry& e : entries) {
            if (e.canvas != nullptr) {
                collector.AddCanvas(*e.canvas, camera);
            } else {
                collector.AddRenderer(*e.renderer, *camera);
            }
        }
    }

    std::vector<Entry> overlays;
    for (const Batch& b : batches) {
        if (b.camera == nullptr) {
            Entry e;
            e.layer = SortingLayerIndex(b.canvas->SortingLayerName());
            e.order = b.canvas->EffectiveSortingOrder();
            e.seq = b.seq;
            e.canvas = b.canvas;
            overlays.push_back(e);
        }
    }
    SortEntries(overlays);
    for (const Entry& e : overlays) {
        collector.AddCanvas(*e.canvas, nullptr);
    }
    return list;
}

void FrameRenderer::Draw(const DrawList& list, RenderTarget& target) {
    SoftwareRasterizer raster(target);
    TextureCache& textures = S().textures;
    for (const DrawCommand& cmd : list.commands) {
        switch (cmd.kind) {
            case DrawCommand::Kind::Clear:
                target.Clear(cmd.area, cmd.color);
                break;
            case DrawCommand::Kind::ClearStencil:
                target.ClearStencil();
                break;
            case DrawCommand::Kind::Mesh:
                if (cmd.mesh != nullptr) {
                    DrawMesh(cmd, raster, textures, target.Bounds());
                }
                break;
        }
    }
    textures.Trim();
}

void FrameRenderer::Render(RenderTarget& target) {
    if (target.Width() != Screen::Width() || target.Height() != Screen::Height()) {
        target = RenderTarget(Screen::Width(), Screen::Height());
    }
    Draw(Collect(), target);
}

RenderTarget FrameRenderer::Render() {
    RenderTarget target(Screen::Width(), Screen::Height());
    Draw(Collect(), target);
    return target;
}

}  // namespace engine
