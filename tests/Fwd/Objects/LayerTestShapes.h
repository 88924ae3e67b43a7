#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/ObjectLayer.h"

// Small layers for the topology and pass tests: a closed cube, one open
// quad, two separate triangles and a 10 x 10 grid of quads.
namespace Halvenmark::Fwd::LayerShapes {

struct LayerShape
{
    std::vector<Core::Vector3> positions;
    std::vector<std::vector<uint32_t>> polygons;
};

inline LayerShape Cube()
{
    LayerShape s;
    for (uint32_t i = 0; i < 8; ++i)
        s.positions.push_back(Core::Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    // Every face wound the same way seen from outside.
    s.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return s;
}

inline LayerShape OpenQuad()
{
    return {{Core::Vector3(0, 0, 0), Core::Vector3(1, 0, 0), Core::Vector3(1, 1, 0), Core::Vector3(0, 1, 0)},
            {{0, 1, 2, 3}}};
}

// Two triangles whose vertices interleave: 0, 2, 4 and 1, 3, 5.
inline LayerShape TwoTriangles()
{
    LayerShape s;
    for (uint32_t i = 0; i < 6; ++i)
        s.positions.push_back(Core::Vector3(float(i % 2) * 10.0f + float(i / 2), float(i / 2 == 1), 0.0f));
    s.polygons = {{0, 2, 4}, {1, 3, 5}};
    return s;
}

// 10 x 10 vertices, 81 quads, heights varied so normals differ.
inline LayerShape Grid()
{
    LayerShape s;
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            s.positions.push_back(Core::Vector3(float(x), float((x * 7 + y * 3) % 5) * 0.25f, float(y)));
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            s.polygons.push_back({y * 10 + x, (y + 1) * 10 + x, (y + 1) * 10 + x + 1, y * 10 + x + 1});
    return s;
}

inline std::vector<uint32_t> Sizes(const LayerShape& shape)
{
    std::vector<uint32_t> out;
    for (const auto& polygon : shape.polygons)
        out.push_back(static_cast<uint32_t>(polygon.size()));
    return out;
}

inline std::vector<uint32_t> Corners(const LayerShape& shape)
{
    std::vector<uint32_t> out;
    for (const auto& polygon : shape.polygons)
        out.insert(out.end(), polygon.begin(), polygon.end());
    return out;
}

// A resource layer holding the shape as retained vertices and as one mesh
// whose first level has one geometry, geometry vertex i being layer vertex
// `sourceOf(i)` (identity by default).
class TestLayer
{
public:
    explicit TestLayer(const LayerShape& shape) : m_handler(Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler))
    {
        for (const Core::Vector3& p : shape.positions)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            m_layer.m_retainedVertices.push_back(v);
        }
        m_layer.m_boundsMin = Core::Vector3(-1, -1, -1);
        m_layer.m_boundsMax = Core::Vector3(1, 1, 1);
        std::vector<uint32_t> sources(shape.positions.size());
        for (uint32_t i = 0; i < sources.size(); ++i)
            sources[i] = i;
        AddMesh(shape, sources);
    }

    // Appends a mesh of the polygons over geometry vertices with the given
    // source points.
    Fwd::MeshGeometry& AddMesh(const LayerShape& shape, const std::vector<uint32_t>& sources)
    {
        auto* mesh = new Fwd::Mesh(&m_layer);
        m_layer.AddMesh(mesh);
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<Fwd::MeshGeometry*>(m_handler->CreateMeshGeometry(mesh, level));
        level->m_geometries.Add(geometry);
        for (uint32_t size : Sizes(shape))
            geometry->m_polygonSizes.Add(size);
        for (uint32_t corner : Corners(shape))
            geometry->m_polygonCorners.Add(corner);
        geometry->m_vertexCount = static_cast<uint32_t>(sources.size());
        Core::BaseVertexBuffer* stream = m_handler->MakeStream(sources, 4);
        geometry->SetStream(stream, HalvenmarkResource::StreamSourcePoint);
        stream->Release();
        return *geometry;
    }

    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> m_handler;
    HalvenmarkResource::ObjectLayer m_layer;
};

} // namespace Halvenmark::Fwd::LayerShapes
