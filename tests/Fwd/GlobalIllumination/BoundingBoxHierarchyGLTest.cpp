/*
 * Checks the hierarchy's GPU upload by building layers on a test device, copying the buffers back
 * into vectors and comparing them with a CPU-only build. Ray queries then run on the CPU over the
 * copied records, once through the node links and once over every triangle, with the same
 * intersection routine, so a difference points at the tree. The empty-layer test also listens to
 * the log: a handler collects messages in one static list, which has to be cleared before the
 * handler is registered.
 */
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/RaytracerTestLayers.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/SubMaterial.h"

// The hierarchy uploaded on the software device: the buffers hold the
// records of the CPU build, a stackless walk over the read-back records
// finds what testing every triangle finds, and an empty layer is refused by
// the buffer layer without harm.

namespace Halvenmark::Fwd {
namespace {

using RaytracerTesting::Point;

// KeepReport is registered as a plain function pointer and has no object to write to, so the list
// is a function-local static. It outlives a test.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Joins file, condition and text with bars, so one substring search can match any of the three
// parts.
bool KeepReport(int, const std::string& file, int, const std::string& condition, const std::string& text)
{
    Reports().push_back(file + "|" + condition + "|" + text);
    return true;
}

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

class BoundingBoxHierarchyGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Dereferences the wrapper, so callers first assert that it is not null.
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
};

// Slab test: the ray's interval starts as [0, limit] and each axis narrows it. Starting at 0 drops
// boxes behind the origin, and the limit drops boxes beyond the closest hit so far.
bool HitsBox(const ShaderStructures::BvhNode& node, const Point& o, const Point& d, float limit)
{
    const float lo[3] = {node.m_boundsMin.x, node.m_boundsMin.y, node.m_boundsMin.z};
    const float hi[3] = {node.m_boundsMax.x, node.m_boundsMax.y, node.m_boundsMax.z};
    float near = 0.0f, far = limit;
    for (int a = 0; a < 3; ++a)
    {
        // A zero component gives an infinite inverse: an origin strictly between the planes then
        // gets minus and plus infinity, and the axis narrows nothing.
        const float inv = 1.0f / d[a];
        float t0 = (lo[a] - o[a]) * inv, t1 = (hi[a] - o[a]) * inv;
        // A negative direction meets the high plane first: for planes 0 and 1, origin 2 and
        // direction -1, t0 = 2 and t1 = 1 are swapped.
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        // The exit is pushed out slightly so that rounding does not lose a box whose entry and
        // exit nearly coincide, as in a flat box.
        far = std::min(far, t1 * 1.0000003f);
    }
    return near <= far;
}

// A distance of -1 means no hit. The node count both bounds the walk and measures how much of the
// tree it touched.
struct Hit
{
    float distance = -1.0f;
    uint32_t nodesVisited = 0;
};

// The walk the ray-tracing shaders do: two loads a node, no stack.
Hit WalkStackless(const std::vector<ShaderStructures::BvhNode>& nodes,
                  const std::vector<ShaderStructures::RaytracerTriangle>& triangles, const Point& o, const Point& d)
{
    Hit hit;
    float best = 1e30f;
    uint32_t node = 0;
    // Sound links reach each node at most once. The count ends a walk caught in a cycle after
    // nodes.size() + 1 steps instead of hanging the test.
    while (node != BoundingBoxHierarchy::kEndOfWalk && hit.nodesVisited <= nodes.size())
    {
        ++hit.nodesVisited;
        const ShaderStructures::BvhNode& n = nodes[node];
        if (!HitsBox(n, o, d, best))
        {
            node = n.m_failNextNode;
            continue;
        }
        // In a leaf the left index is the first triangle's position and the right one holds the
        // count under the flag: 16 triangles are stored as 16 | kLeafFlag. A count of 0 tests
        // nothing.
        if (n.m_rightNodeIndex & BoundingBoxHierarchy::kLeafFlag)
        {
            const uint32_t count = n.m_rightNodeIndex & ~BoundingBoxHierarchy::kLeafFlag;
            for (uint32_t k = n.m_leftNodeIndex; k < n.m_leftNodeIndex + count; ++k)
            {
                const float t = RaytracerTesting::IntersectRecord(triangles[k], o, d);
                if (t >= 0.0f && t < best)
                    best = t;
            }
        }
        // From an inner node this link goes down to the left child; from a leaf it leads to the
        // same node as the fail link.
        node = n.m_passNextNode;
    }
    hit.distance = best < 1e30f ? best : -1.0f;
    return hit;
}

// Accepts hits by the same rule as the walk, nearest non-negative distance, and also returns -1
// for a miss.
float BruteForce(const std::vector<ShaderStructures::RaytracerTriangle>& triangles, const Point& o, const Point& d)
{
    float best = 1e30f;
    for (const ShaderStructures::RaytracerTriangle& t : triangles)
    {
        const float hit = RaytracerTesting::IntersectRecord(t, o, d);
        if (hit >= 0.0f && hit < best)
            best = hit;
    }
    return best < 1e30f ? best : -1.0f;
}

TEST_F(BoundingBoxHierarchyGLTest, TheWalkOverUploadedRecordsFindsTheBruteForceHits)
{
    if (NoDevice())
        GTEST_SKIP();
    const auto layer = RaytracerTesting::MakeTriangleLayer(RaytracerTesting::RandomTriangles(600, 11));
    // A separate hierarchy supplies the expected records, because Build frees arrays that the
    // records are made from.
    BoundingBoxHierarchy expected;
    expected.BuildTree(*layer, Identity());
    const std::vector<ShaderStructures::BvhNode> expectedNodes = expected.MakeNodeRecords();
    const std::vector<ShaderStructures::RaytracerTriangle> expectedTriangles = expected.MakeTriangleRecords();

    BoundingBoxHierarchy bvh;
    bvh.Build(*layer, Identity());
    ASSERT_NE(bvh.m_nodeBuffer, nullptr);
    ASSERT_NE(bvh.m_triangleBuffer, nullptr);
    EXPECT_TRUE(bvh.m_triangleVertexIndices.empty()) << "the build arrays are freed";
    const auto nodes = Read<ShaderStructures::BvhNode>(bvh.m_nodeBuffer.Get());
    const auto triangles = Read<ShaderStructures::RaytracerTriangle>(bvh.m_triangleBuffer.Get());
    ASSERT_EQ(nodes.size(), expectedNodes.size());
    ASSERT_EQ(triangles.size(), 600u);
    // Compares raw bytes, padding included; the size assertions above keep both reads in range.
    EXPECT_EQ(std::memcmp(nodes.data(), expectedNodes.data(), nodes.size() * sizeof(nodes[0])), 0);
    EXPECT_EQ(std::memcmp(triangles.data(), expectedTriangles.data(), triangles.size() * sizeof(triangles[0])), 0);
    ASSERT_GT(nodes.size(), 100u);

    // Half the rays aim at a triangle's centre, half go anywhere.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> place(-0.5f, 1.5f), unit(-1.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> pick(0, 599);
    uint32_t hits = 0;
    uint64_t visited = 0;
    for (uint32_t r = 0; r < 1000; ++r)
    {
        const Point o{place(rng), place(rng), place(rng)};
        Point d{unit(rng), unit(rng), unit(rng)};
        if (r % 2 == 0)
        {
            const ShaderStructures::RaytracerTriangle& t = triangles[pick(rng)];
            for (int a = 0; a < 3; ++a)
            {
                const float v[3] = {t.m_vertex.x, t.m_vertex.y, t.m_vertex.z};
                const float e0[3] = {t.m_edge0.x, t.m_edge0.y, t.m_edge0.z};
                const float e1[3] = {t.m_edge1.x, t.m_edge1.y, t.m_edge1.z};
                // The centre is the vertex plus a third of both edges: vertex (0, 0, 0) with edges
                // (3, 0, 0) and (0, 3, 0) gives (1, 1, 0). Subtracting the origin turns it into a
                // direction.
                d[a] = v[a] + (e0[a] + e1[a]) / 3.0f - o[a];
            }
        }
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d)
            c /= length;
        const Hit walked = WalkStackless(nodes, triangles, o, d);
        const float brute = BruteForce(triangles, o, d);
        SCOPED_TRACE(r);
        // Hit or miss has to agree first, so that the -1 of a miss is never compared as a
        // distance.
        ASSERT_EQ(walked.distance >= 0.0f, brute >= 0.0f);
        if (brute >= 0.0f)
        {
            EXPECT_NEAR(walked.distance, brute, 1e-5f);
            ++hits;
        }
        visited += walked.nodesVisited;
    }
    // The even rays are 500 of the 1000, so passing takes hits from undirected rays too and the
    // comparison cannot rest on misses.
    EXPECT_GT(hits, 500u);
    EXPECT_LT(visited, uint64_t(1000) * nodes.size() / 4) << "the walk skips the subtrees it misses";
}

TEST_F(BoundingBoxHierarchyGLTest, TheFirstThirtyTwoMaterialsFillTheMaterialBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    // Owns the materials while the polygons hold raw pointers to them.
    std::vector<Core::Ref<HalvenmarkResource::SubMaterial>> materials;
    std::vector<Point> points;
    std::vector<RaytracerTesting::TestPolygon> polygons;
    // One material more than the 32 slots, each used by one triangle and told apart by its red
    // value, i / 64.
    for (int32_t i = 0; i < 33; ++i)
    {
        materials.push_back(Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial));
        materials.back()->m_surface.m_colour = Core::Vector4(float(i) / 64.0f, 0.5f, 0.25f, 1.0f);
        const auto first = static_cast<int32_t>(points.size());
        points.insert(points.end(), {Point{float(i), 0, 0}, Point{float(i) + 1, 0, 0}, Point{float(i), 1, 0}});
        polygons.push_back({{first, first + 1, first + 2}, materials.back().Get()});
    }
    const auto layer = RaytracerTesting::MakeLayer(points, polygons);
    BoundingBoxHierarchy bvh;
    bvh.Build(*layer, Identity());
    ASSERT_NE(bvh.m_materialBuffer, nullptr);
    ASSERT_NE(bvh.m_materialBuffer->GetBuffer(), nullptr);
    const auto slots = Platform::Gpu::Test::ReadBufferAs<ShaderStructures::MaterialProperties>(
        m_device, m_context, bvh.m_materialBuffer->GetBuffer());
    ASSERT_GE(slots.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(slots[i].m_colour.x, float(i) / 64.0f) << i;
    const auto triangles = Read<ShaderStructures::RaytracerTriangle>(bvh.m_triangleBuffer.Get());
    uint32_t largest = 0;
    for (const auto& t : triangles)
        largest = std::max(largest, t.m_materialIndex);
    // The last triangle keeps index 32, one past the slots compared above; it is not clamped.
    EXPECT_EQ(largest, 32u);
}

// No triangles: a root leaf of count 0, and a triangle buffer of 0
// elements that the buffer layer refuses with its report.
TEST_F(BoundingBoxHierarchyGLTest, AnEmptyLayerIsRefusedByTheBufferLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    // A polygon of two corners fans into no triangles, yet the layer still has points.
    const auto layer = RaytracerTesting::MakeLayer({Point{0, 0, 0}, Point{1, 0, 0}}, {{{0, 1}}});
    Reports().clear();
    ASSERT_TRUE(Core::AddLogHandler(&KeepReport));
    BoundingBoxHierarchy bvh;
    bvh.Build(*layer, Identity());
    // Removed before the assertions, since a failed ASSERT returns at once and would leave the
    // handler registered.
    Core::RemoveLogHandler(&KeepReport);
    ASSERT_EQ(bvh.m_bvhNodes.GetCount(), 1);
    EXPECT_EQ(bvh.m_bvhNodes[0].m_numChildTriangles, 0u);
    // The largest float is where the minimum starts; with no triangles nothing lowers it.
    EXPECT_EQ(bvh.m_bvhNodes[0].m_boundsMin[0], 3.4028235e38f);
    const bool refused = std::any_of(Reports().begin(), Reports().end(), [](const std::string& r) {
        return r.find("0-element buffer") != std::string::npos;
    });
    EXPECT_TRUE(refused);
    // With 0 triangles no first index, not even 0, is below the count, so the root leaf itself
    // triggers this report.
    const bool leafReported = std::any_of(Reports().begin(), Reports().end(), [](const std::string& r) {
        return r.find("BoundingBoxHierarchy") != std::string::npos &&
               r.find("m_bvhNodes[i].m_firstChildTriangleIndex < m_numTriangles") != std::string::npos;
    });
    EXPECT_TRUE(leafReported);
    // The wrapper object exists even though its device buffer was refused, while the single root
    // node is still uploaded.
    ASSERT_NE(bvh.m_triangleBuffer, nullptr);
    EXPECT_EQ(bvh.m_triangleBuffer->m_buffer, nullptr);
    ASSERT_NE(bvh.m_nodeBuffer, nullptr);
    EXPECT_NE(bvh.m_nodeBuffer->m_buffer, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
