// UIVertex and VertexHelper: the mesh a UI graphic builds.
//
// A graphic fills a VertexHelper in OnPopulateMesh (vertices in the rectangle's local
// coordinates, and triangles as index triples); mesh effects then read and rewrite it by
// index (ModifyMesh), and the graphic keeps the result (FillMesh) for drawing and hit
// tests. The helper keeps its storage between uses, so refilling it allocates nothing
// once it has grown.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector.h"

namespace engine {

struct UIVertex {
    Vector3 position;
    Vector3 normal{0.0f, 0.0f, -1.0f};
    Vector4 tangent{1.0f, 0.0f, 0.0f, -1.0f};
    Color32 color{255, 255, 255, 255};
    Vector4 uv0;
    Vector4 uv1;
    Vector4 uv2;
    Vector4 uv3;

    static UIVertex Simple() { return {}; }
};

// The mesh a graphic keeps: vertices and triangles (index triples).
struct UIMesh {
    std::vector<UIVertex> vertices;
    std::vector<std::int32_t> indices;

    void Clear() {
        vertices.clear();
        indices.clear();
    }
};

class VertexHelper {
public:
    VertexHelper() = default;

    void Clear() {
        m_vertices.clear();
        m_indices.clear();
    }
    int CurrentVertCount() const { return static_cast<int>(m_vertices.size()); }
    int CurrentIndexCount() const { return static_cast<int>(m_indices.size()); }

    // The vertex at `index`; ArgumentError outside [0, CurrentVertCount()).
    void PopulateUIVertex(UIVertex& vertex, int index) const;
    void SetUIVertex(const UIVertex& vertex, int index);
    const UIVertex& Vertex(int index) const;

    void AddVert(const UIVertex& vertex) { m_vertices.push_back(vertex); }
    void AddVert(Vector3 position, Color32 color, Vector4 uv0);
    void AddVert(Vector3 position, Color32 color, Vector4 uv0, Vector4 uv1, Vector3 normal,
                 Vector4 tangent);
    // A triangle of three vertices already added; ArgumentError for an index outside
    // [0, CurrentVertCount()).
    void AddTriangle(int a, int b, int c);
    // Four vertices (bottom-left, top-left, top-right, bottom-right) and the two
    // triangles (0, 1, 2) and (2, 3, 0) of them.
    void AddUIVertexQuad(const UIVertex (&quad)[4]);
    // Vertices and triangles given as a list of indices into them (a multiple of 3).
    void AddUIVertexStream(const std::vector<UIVertex>& vertices,
                           const std::vector<std::int32_t>& indices);
    // A list of triangles, three vertices each.
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& vertices);
    // The mesh as a list of triangles, three vertices each (replaces `stream`).
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;

    const std::vector<UIVertex>& Vertices() const { return m_vertices; }
    const std::vector<std::int32_t>& Indices() const { return m_indices; }
    // Copies the content into `mesh` (reusing its storage).
    void FillMesh(UIMesh& mesh) const;

private:
    void CheckIndex(int index) const;

    std::vector<UIVertex> m_vertices;
    std::vector<std::int32_t> m_indices;
};

}  // namespace engine
