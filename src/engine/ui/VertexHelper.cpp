#include "engine/ui/VertexHelper.h"

#include <string>

#include "engine/core/Errors.h"

namespace engine {

void VertexHelper::CheckIndex(int index) const {
    if (index < 0 || index >= CurrentVertCount()) {
        throw ArgumentError("vertex index " + std::to_string(index) + " is outside 0.." +
                            std::to_string(CurrentVertCount() - 1));
    }
}

void VertexHelper::PopulateUIVertex(UIVertex& vertex, int index) const {
    CheckIndex(index);
    vertex = m_vertices[static_cast<std::size_t>(index)];
}

void VertexHelper::SetUIVertex(const UIVertex& vertex, int index) {
    CheckIndex(index);
    m_vertices[static_cast<std::size_t>(index)] = vertex;
}

const UIVertex& VertexHelper::Vertex(int index) const {
    CheckIndex(index);
    return m_vertices[static_cast<std::size_t>(index)];
}

void VertexHelper::AddVert(Vector3 position, Color32 color, Vector4 uv0) {
    UIVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    m_vertices.push_back(v);
}

void VertexHelper::AddVert(Vector3 position, Color32 color, Vector4 uv0, Vector4 uv1,
                           Vector3 normal, Vector4 tangent) {
    UIVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    v.uv1 = uv1;
    v.normal = normal;
    v.tangent = tangent;
    m_vertices.push_back(v);
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    CheckIndex(a);
    CheckIndex(b);
    CheckIndex(c);
    m_indices.push_back(a);
    m_indices.push_back(b);
    m_indices.push_back(c);
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
    const auto start = static_cast<std::int32_t>(m_vertices.size());
    m_vertices.insert(m_vertices.end(), quad, quad + 4);
    m_indices.insert(m_indices.end(), {start, start + 1, start + 2, start + 2, start + 3, start});
}

void VertexHelper::AddUIVertexStream(const std::vector<UIVertex>& vertices,
                                     const std::vector<std::int32_t>& indices) {
    if (indices.size() % 3 != 0) {
        throw ArgumentError("a triangle list needs a multiple of 3 indices, not " +
                            std::to_string(indices.size()));
    }
    const auto start = static_cast<std::int32_t>(m_vertices.size());
    for (std::int32_t i : indices) {
        if (i < 0 || static_cast<std::size_t>(i) >= vertices.size()) {
            throw ArgumentError("triangle index " + std::to_string(i) + " is outside the " +
                                std::to_string(vertices.size()) + " vertices given");
        }
    }
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    for (std::int32_t i : indices) {
        m_indices.push_back(start + i);
    }
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& vertices) {
    if (vertices.size() % 3 != 0) {
        throw ArgumentError("a triangle stream needs a multiple of 3 vertices, not " +
                            std::to_string(vertices.size()));
    }
    auto index = static_cast<std::int32_t>(m_vertices.size());
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        m_indices.push_back(index++);
    }
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    stream.reserve(m_indices.size());
    for (std::int32_t i : m_indices) {
        stream.push_back(m_vertices[static_cast<std::size_t>(i)]);
    }
}

void VertexHelper::FillMesh(UIMesh& mesh) const {
    mesh.vertices.assign(m_vertices.begin(), m_vertices.end());
    mesh.indices.assign(m_indices.begin(), m_indices.end());
}

}  // namespace engine
