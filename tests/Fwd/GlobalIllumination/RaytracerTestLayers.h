#pragma once

// Object layers made by the tests of the hierarchy and the grids: points and
// polygons given in place, each corner's texture coordinates derived from
// its position in the corner list, and a CPU ray-triangle test both walks
// and brute force share.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Fwd::RaytracerTesting {

using Point = std::array<float, 3>;

struct TestPolygon
{
    std::vector<int32_t> corners;
    HalvenmarkResource::SubMaterial* material = nullptr;
};

// Corner c of the whole corner list has the coordinates (c, 0.5 c).
inline Core::Vector2 CornerUvOf(int32_t corner) { return {float(corner), 0.5f * float(corner)}; }

inline std::unique_ptr<HalvenmarkResource::ObjectLayer> MakeLayer(const std::vector<Point>& points,
                                                                  const std::vector<TestPolygon>& polygons)
{
    auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
    for (const Point& p : points)
    {
        HalvenmarkResource::RetainedVertex v;
        v.position[0] = p[0];
        v.position[1] = p[1];
        v.position[2] = p[2];
        layer->m_retainedVertices.push_back(v);
    }
    layer->m_vertexCount = static_cast<int32_t>(points.size());
    std::vector<int32_t> counts, corners;
    for (const TestPolygon& polygon : polygons)
    {
        counts.push_back(static_cast<int32_t>(polygon.corners.size()));
        corners.insert(corners.end(), polygon.corners.begin(), polygon.corners.end());
    }
    auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    EXPECT_TRUE(indices->Assign(counts, corners));
    for (size_t c = 0; c < corners.size(); ++c)
    {
        const Core::Vector2 uv = CornerUvOf(static_cast<int32_t>(c));
        indices->uvs[0].insert(indices->uvs[0].end(), {uv.x, uv.y});
    }
    EXPECT_TRUE(indices->LinkPolygons());
    for (size_t i = 0; i < polygons.size(); ++i)
        indices->polygons[i].subMaterial = polygons[i].material;
    layer->m_retainedVertexIndices = std::move(indices);
    if (!points.empty())
    {
        layer->m_boundsMin = Core::Vector3(points[0][0], points[0][1], points[0][2]);
        layer->m_boundsMax = layer->m_boundsMin;
        for (const Point& p : points)
        {
            layer->m_boundsMin = Core::Vector3(std::min(layer->m_boundsMin.x, p[0]), std::min(layer->m_boundsMin.y, p[1]),
                                               std::min(layer->m_boundsMin.z, p[2]));
            layer->m_boundsMax = Core::Vector3(std::max(layer->m_boundsMax.x, p[0]), std::max(layer->m_boundsMax.y, p[1]),
                                               std::max(layer->m_boundsMax.z, p[2]));
        }
    }
    return layer;
}

using TriangleCorners = std::array<Point, 3>;

// Each triangle its own three points and its own polygon.
inline std::unique_ptr<HalvenmarkResource::ObjectLayer> MakeTriangleLayer(const std::vector<TriangleCorners>& triangles)
{
    std::vector<Point> points;
    std::vector<TestPolygon> polygons;
    for (const TriangleCorners& t : triangles)
    {
        const auto first = static_cast<int32_t>(points.size());
        points.insert(points.end(), t.begin(), t.end());
        polygons.push_back({{first, first + 1, first + 2}});
    }
    return MakeLayer(points, polygons);
}

// Triangles of edge up to `size` with corners anywhere in [lo, hi]^3.
inline std::vector<TriangleCorners> RandomTriangles(uint32_t count, uint32_t seed, float lo = 0.0f, float hi = 1.0f,
                                                    float size = 0.2f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(lo, hi), offset(-size, size);
    std::vector<TriangleCorners> triangles(count);
    for (TriangleCorners& t : triangles)
    {
        const Point a{place(rng), place(rng), place(rng)};
        t[0] = a;
        for (int k = 1; k < 3; ++k)
            t[k] = Point{a[0] + offset(rng), a[1] + offset(rng), a[2] + offset(rng)};
    }
    return triangles;
}

// The distance along the ray to the record's triangle, or a negative value
// for a miss (both faces count).
inline float IntersectRecord(const ShaderStructures::RaytracerTriangle& t, const Point& o, const Point& d)
{
    const float e1[3] = {t.m_edge0.x, t.m_edge0.y, t.m_edge0.z};
    const float e2[3] = {t.m_edge1.x, t.m_edge1.y, t.m_edge1.z};
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12f)
        return -1.0f;
    const float inv = 1.0f / det;
    const float s[3] = {o[0] - t.m_vertex.x, o[1] - t.m_vertex.y, o[2] - t.m_vertex.z};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f)
        return -1.0f;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return -1.0f;
    return (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
}

} // namespace Halvenmark::Fwd::RaytracerTesting
