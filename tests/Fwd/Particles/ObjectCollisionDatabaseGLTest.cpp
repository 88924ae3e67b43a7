/*
 * Each test writes triangles into a shape node's geometry, links the node through an object input
 * and has the database generate its buffers, which are then read back and compared with values
 * worked out on the CPU. The data builds up in steps: triangle records give the bounds, the bounds
 * place a grid, each grid cell points to a run in one shared index list, and the closest-point
 * volume draws on those runs. The last argument of Generate asks for a rebuild; without it a
 * database whose triangle total is unchanged is kept. A compute effect defined here walks the same
 * buffers from the consumer's side.
 */
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The collision database built on the software rasteriser from geometry the
// test writes: the padded bounds, the per-cell lists against the cells a CPU
// maps each triangle to, the centroid velocities, the closest-point volume,
// and a user effect that finds the nearest triangle through the grid.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
constexpr uint32_t kGrid = ObjectCollisionDatabase::kGridSize;

// Three packed floats, 12 bytes, as a float3 takes in a structured buffer; padding here would
// shift the fields of Triangle.
struct Float3
{
    float x, y, z;
};
// One record of the triangle list, field for field the CollisionTriangle of the query effect: 4 x
// 12 = 48 bytes.
struct Triangle
{
    Float3 v0, v1, v2, velocity;
};
// Read copies raw bytes into this type, so a different size would shift each record after the
// first. The build stops instead.
static_assert(sizeof(Triangle) == ObjectCollisionDatabase::kTriangleBytes);

Float3 Sub(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 Add(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Float3 Mul(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The reference closest point on a triangle, by region.
Float3 Closest(Float3 p, Float3 a, Float3 b, Float3 c)
{
    // The dot products place p along the edges ab and ac as seen from each corner. The corners are
    // tested first, then the edges, and what is left projects into the face; the later formulas
    // rely on the earlier cases being gone.
    const Float3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    // p lies behind a along both edges, so no point of the triangle is nearer than a.
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Float3 bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is the unscaled weight of corner c, and zero or less means p is on the far side of ab.
    // The quotient is the fraction along ab: with ab of length 1 and p a quarter of the way, d1 =
    // 0.25 and d3 = -0.75 give 0.25.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return Add(a, Mul(ab, d1 / (d1 - d3)));
    const Float3 cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    // The same test for corner b's weight, which leads to the edge ac.
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return Add(a, Mul(ac, d2 / (d2 - d6)));
    // Corner a's weight, for the edge bc; the fraction is measured from b towards c.
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // The three weights add up to the squared length of the cross product of ab and ac, which is
    // above zero for a triangle with an area. Dividing by it makes them barycentric.
    const float denominator = 1.0f / (va + vb + vc);
    return Add(a, Add(Mul(ab, vb * denominator), Mul(ac, vc * denominator)));
}

// Squared distances order triangles as distances do; the callers take the root where a tolerance
// in units is needed.
float DistanceSquared(Float3 p, const Triangle& t)
{
    const Float3 d = Sub(Closest(p, t.v0, t.v1, t.v2), p);
    return Dot(d, d);
}

// A user effect: for each query point, the nearest triangle listed in the
// 3 x 3 x 3 cells around the point's cell, as collision effects look them up.
const char* kQueryEffect = R"(
struct CollisionTriangle { float3 V0; float3 V1; float3 V2; float3 Velocity; };
StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
Texture3D<uint2> TriangleOffsetCountBuffer : TRIANGLEOFFSETCOUNTBUFFER;
StructuredBuffer<int> ObjectBoundsBuffer : OBJECTBOUNDSBUFFER;
uint LevelSize : LEVELSIZE;
uint NumTriangles : NUMTRIANGLES;
uint NumQueries : NUMQUERIES;
StructuredBuffer<float4> Queries : QUERYPOINTS;
RWStructuredBuffer<uint> Results : RWQUERYRESULTS;

float3 Nearest(float3 p, float3 a, float3 b, float3 c)
{
    float3 ab = b - a; float3 ac = c - a; float3 ap = p - a;
    float d1 = dot(ab, ap); float d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;
    float3 bp = p - b; float d3 = dot(ab, bp); float d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * (d1 / (d1 - d3));
    float3 cp = p - c; float d5 = dot(ab, cp); float d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float den = 1.0 / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

[numthreads(64, 1, 1)]
void QueryCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumQueries)
        return;
    float3 p = Queries[id.x].xyz;
    float3 bmin = float3(ObjectBoundsBuffer[0], ObjectBoundsBuffer[1], ObjectBoundsBuffer[2]) * 0.001;
    float3 bmax = -float3(ObjectBoundsBuffer[3], ObjectBoundsBuffer[4], ObjectBoundsBuffer[5]) * 0.001;
    int3 cell = clamp((int3)((p - bmin) / (bmax - bmin) * LevelSize), 0, (int)LevelSize - 1);
    float best = 3.4e38;
    uint found = 0xFFFFFFFF;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                int3 c = cell + int3(dx, dy, dz);
                if (any(c < 0) || any(c >= (int)LevelSize))
                    continue;
                uint2 entry = TriangleOffsetCountBuffer[uint3(c)];
                for (uint k = 0; k < entry.y; ++k)
                {
                    uint t = TriangleIndexBuffer[entry.x + k];
                    CollisionTriangle tri = TriBuffer[t];
                    float3 d = Nearest(p, tri.V0, tri.V1, tri.V2) - p;
                    if (dot(d, d) < best) { best = dot(d, d); found = t; }
                }
            }
    Results[id.x] = found;
}

technique11 Query { pass P0 { SetComputeShader(CompileShader(cs_5_0, QueryCS())); } }
)";

// Holds one shape linked to one input for the whole test. SetTriangles replaces the shape's
// geometry, and it has to run before the Generate that should see it.
class ObjectCollisionDatabaseGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_shape.m_endTime = kLongTime;
        m_input.AddNode(&m_shape);
        // With half a second a step, a velocity is twice the displacement.
        m_ctx.m_timeStep = 0.5f;
        // The database takes the shared effect of the device the test opened.
        m_database = std::make_unique<ObjectCollisionDatabase>();
    }

    void TearDown() override
    {
        // The database, the links, the geometry and the buffers all go before the base tears the
        // device down. The geometry is cleared ahead of the buffers it was pointed at.
        m_database.reset();
        m_input.ClearNodes();
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        // The new object's first reference passes to the Ref without being counted again.
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // Unindexed triangles: three corners each.
    void SetTriangles(const std::vector<std::array<Float3, 3>>& triangles)
    {
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        for (const auto& t : triangles)
            for (const Float3& v : t)
            {
                // The index is the list's size before the push, so the corners are numbered 0, 1,
                // 2 and on; a corner shared by two triangles is written twice.
                indices.push_back(uint32_t(indices.size()));
                // The fourth component fills the 16-byte stride with which the position buffer is
                // made.
                positions.insert(positions.end(), {v.x, v.y, v.z, 1.0f});
            }
        m_triangles = triangles;
        // Cleared before the early return, so that an empty list leaves the shape linked but
        // without geometry.
        m_shape.m_geometry = GeometryBuffers();
        if (triangles.empty())
            return;
        m_positions = Make(uint32_t(indices.size()), 16, positions.data());
        m_indices = Make(uint32_t(indices.size()), 4, indices.data());
        m_shape.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_shape.m_geometry.m_indexBuffer = m_indices.Get();
        m_shape.m_geometry.m_vertexCount = uint32_t(indices.size());
        // This count is in indices, not triangles: two triangles set it to 6, and Generate returns
        // 2.
        m_shape.m_geometry.m_primitiveCount = uint32_t(indices.size());
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    template <typename T>
    std::vector<T> ReadVolume(D3D11::VolumeTexture* volume, uint32_t level = 0)
    {
        // The level picks a mip of the volume. The values come with x running fastest, so the
        // callers find a cell at (z * n + y) * n + x.
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), level);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // The database's bounds in units: minimum, then maximum.
    std::array<float, 6> Bounds()
    {
        // The buffer holds whole thousandths, with the maxima negated so that taking a minimum
        // widens either side. A stored -1005 in the upper half reads back as 1.005.
        const std::vector<int32_t> b = Read<int32_t>(m_database->m_objectBoundsBuffer.Get());
        return {b[0] * 0.001f, b[1] * 0.001f, b[2] * 0.001f, -b[3] * 0.001f, -b[4] * 0.001f, -b[5] * 0.001f};
    }

    // A cell's run in the triangle index list: where it starts and how many entries it has. The
    // query effect reads the same pair as a uint2.
    struct Cell
    {
        uint32_t first, count;
    };
    std::vector<Cell> Cells() { return ReadVolume<Cell>(m_database->m_triangleOffsetCountBuffer); }

    Primitive3DNode m_shape;
    ObjectNodeInput m_input{"Object", Core::kManyLinkInput};
    RenderContext m_ctx;
    std::unique_ptr<ObjectCollisionDatabase> m_database;
    std::vector<std::array<Float3, 3>> m_triangles;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_indices;
};

// A unit quad in the z = 0 plane: the bounds are padded by 0.005, so the
// grid has depth; each triangle's box, grown by 0.002, covers every x and y
// cell and the z cells 9 to 22 ((0.003 / 0.01) x 32 = 9.6, 22.4).
TEST_F(ObjectCollisionDatabaseGLTest, AFlatQuadInAnAxisPlaneFillsAPaddedGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    // Checked first, since a shared effect that did not load would make the failures further down
    // hard to read.
    ASSERT_NE(ObjectCollisionDatabase::GetSharedShader(), nullptr);
    SetTriangles({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}});
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 2u);
    EXPECT_EQ(m_database->m_gridSize, kGrid);
    ASSERT_NE(m_database->m_triangleBuffer, nullptr);
    // The list has room for 1024 records though two are in use, so its element count is not the
    // number of triangles.
    EXPECT_EQ(m_database->m_triangleBuffer->m_elementCount, 1024u);
    EXPECT_EQ(m_database->m_triangleIndexBuffer->m_elementCount, ObjectCollisionDatabase::kTriangleIndexCapacity);

    const std::vector<int32_t> raw = Read<int32_t>(m_database->m_objectBoundsBuffer.Get());
    ASSERT_EQ(raw.size(), 8u);
    // The minimum of 0 less the padding is -5 thousandths, and the maximum of 1 plus the padding
    // is 1005, stored negated. On z both ends come from the padding.
    const int32_t expected[6] = {-5, -5, -5, -1005, -1005, -5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(raw[i], expected[i]) << i;

    const std::vector<Cell> cells = Cells();
    ASSERT_EQ(cells.size(), size_t(kGrid) * kGrid * kGrid);
    const std::vector<uint32_t> lists = Read<uint32_t>(m_database->m_triangleIndexBuffer.Get());
    uint32_t entries = 0;
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                const Cell& cell = cells[(z * kGrid + y) * kGrid + x];
                const bool filled = z >= 9 && z <= 22;
                ASSERT_EQ(cell.count, filled ? 2u : 0u) << x << ", " << y << ", " << z;
                if (!filled)
                {
                    // An empty cell keeps offset 0, not the place where a run would have started.
                    ASSERT_EQ(cell.first, 0u);
                    continue;
                }
                entries += cell.count;
                std::vector<uint32_t> listed(lists.begin() + cell.first, lists.begin() + cell.first + cell.count);
                // The order within a run is not part of the contract, so it is sorted before the
                // comparison.
                std::sort(listed.begin(), listed.end());
                ASSERT_EQ(listed, (std::vector<uint32_t>{0, 1}));
            }
    // Two triangles in 32 x 32 cells over 14 layers make 28672 entries.
    EXPECT_EQ(entries, 2u * kGrid * kGrid * 14u);
    // With nothing cut, the entries required equal the entries listed.
    EXPECT_EQ(m_database->m_requiredIndexEntries, entries);
}

// A triangle below 0.0001 on every axis widens nothing and is listed in no
// cell; it still takes its place in the triangle list.
TEST_F(ObjectCollisionDatabaseGLTest, ATinyTriangleEntersNeitherTheBoundsNorTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second triangle spans 0.00005 on each axis. Had it counted, the upper bounds would lie
    // near 3.005 instead of staying with the first triangle.
    SetTriangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                  {{{3, 3, 3}, {3.00005f, 3, 3}, {3, 3.00005f, 3.00005f}}}});
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 2u);
    const std::array<float, 6> bounds = Bounds();
    const float expected[6] = {-0.005f, -0.005f, -0.005f, 1.005f, 1.005f, 0.005f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-6f) << i;
    const std::vector<Cell> cells = Cells();
    const std::vector<uint32_t> lists = Read<uint32_t>(m_database->m_triangleIndexBuffer.Get());
    // Each entry in use must name triangle 0, which shows that triangle 1 is in no run.
    for (const Cell& cell : cells)
        for (uint32_t k = 0; k < cell.count; ++k)
            ASSERT_EQ(lists[cell.first + k], 0u);
    const std::vector<Triangle> records = Read<Triangle>(m_database->m_triangleBuffer.Get());
    // The skipped triangle's record is still written, so a triangle's number stays its place in
    // the input.
    EXPECT_FLOAT_EQ(records[1].v1.x, 3.00005f);
}

// Without rebuild the previous world matrix is the current one, so every
// triangle is at rest and gets the marker velocity (0.0001, 0, 0); with
// rebuild it moves by its displacement over the time step. Without rebuild
// the database also stays while the triangle total is the same.
TEST_F(ObjectCollisionDatabaseGLTest, VelocitiesComeFromTheWorldMatricesAndStaticObjectsGetTheMarker)
{
    if (NoDevice())
        GTEST_SKIP();
    SetTriangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    // The object now stands at (0.5, 0, 0) and came from (0, 0.25, 0).
    m_shape.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.0f);
    m_shape.m_prevWorldMatrix.SetTranslation(0.0f, 0.25f, 0.0f);

    ASSERT_EQ(m_database->Generate(m_ctx, m_input, false), 1u);
    std::vector<Triangle> records = Read<Triangle>(m_database->m_triangleBuffer.Get());
    // The corner was given at x = 0, so the records hold world positions.
    EXPECT_FLOAT_EQ(records[0].v0.x, 0.5f);
    EXPECT_FLOAT_EQ(records[0].velocity.x, 0.0001f);
    EXPECT_FLOAT_EQ(records[0].velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(records[0].velocity.z, 0.0f);
    const D3D11::StructuredBuffer* kept = m_database->m_triangleBuffer.Get();
    EXPECT_EQ(m_database->Generate(m_ctx, m_input, false), 1u);
    // The same buffer after a second call shows that the database was kept, and the call still
    // returns its total.
    EXPECT_EQ(m_database->m_triangleBuffer.Get(), kept);

    // Displacement (0.5, -0.25, 0) over a step of 0.5 s.
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 1u);
    records = Read<Triangle>(m_database->m_triangleBuffer.Get());
    // 0.5 / 0.5 = 1 on x and -0.25 / 0.5 = -0.5 on y.
    EXPECT_NEAR(records[0].velocity.x, 1.0f, 1e-5f);
    EXPECT_NEAR(records[0].velocity.y, -0.5f, 1e-5f);
    EXPECT_NEAR(records[0].velocity.z, 0.0f, 1e-5f);

    // A step at or below 0.00001 s divides by 0.00001.
    m_ctx.m_timeStep = 0.0f;
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 1u);
    records = Read<Triangle>(m_database->m_triangleBuffer.Get());
    // 0.5 / 0.00001 = 50000; the tolerance of 1 leaves room for float rounding at this size.
    EXPECT_NEAR(records[0].velocity.x, 50000.0f, 1.0f);
}

// The surface of a box of 12 triangles: a user effect looking up the cells
// around each query point finds a triangle as near as the nearest of all
// (shared edges make ties, so distances are compared), and every cell of the
// closest-point volume holds the nearest point of the triangles listed
// around it.
TEST_F(ObjectCollisionDatabaseGLTest, NearestPointQueriesThroughTheGridMatchTheCpuNearestTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<Float3, 3>> box;
    // The bits of i choose the side on x, y and z: corner 5 is (0.8, -0.7, 0.9).
    Float3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = {(i & 1) ? 0.8f : -0.6f, (i & 2) ? 0.5f : -0.7f, (i & 4) ? 0.9f : -0.4f};
    // Each face lists its corners around its rim, so that the first and third are opposite and the
    // split below gives two triangles that cover it. The winding differs between faces, which
    // distances do not notice.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
    {
        box.push_back({c[f[0]], c[f[1]], c[f[2]]});
        box.push_back({c[f[0]], c[f[2]], c[f[3]]});
    }
    SetTriangles(box);
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 12u);
    const std::vector<Triangle> records = Read<Triangle>(m_database->m_triangleBuffer.Get());

    // Points within a cell of the surface, spread over the box.
    std::vector<float> queries;
    // A fixed seed and arithmetic that wraps at 32 bits give the same points in every run.
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result is at least 0 and below 1.
        return float(seed >> 8) / float(1u << 24);
    };
    for (int q = 0; q < 256; ++q)
    {
        const std::array<Float3, 3>& t = box[q % 12];
        float a = next(), b = next();
        // Folds the far half of the unit square back, so that the point stays in the triangle: 0.8
        // and 0.6 become 0.2 and 0.4.
        if (a + b > 1.0f)
            a = 1.0f - a, b = 1.0f - b;
        Float3 p = Add(t[0], Add(Mul(Sub(t[1], t[0]), a), Mul(Sub(t[2], t[0]), b)));
        // The shift is at most 0.03 an axis, less than the narrowest cell, 1.21 / 32 = 0.0378 on
        // y. The triangle a point came from is therefore listed no more than one cell away, within
        // reach of the effect's 27 cells.
        p = Add(p, {(next() - 0.5f) * 0.06f, (next() - 0.5f) * 0.06f, (next() - 0.5f) * 0.06f});
        queries.insert(queries.end(), {p.x, p.y, p.z, 1.0f});
    }
    auto effect = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(effect->CreateFromMemory("query.fx", kQueryEffect, std::strlen(kQueryEffect), nullptr, nullptr, 0))
        << effect->GetLastError();
    Core::Ref<D3D11::StructuredBuffer> points = Make(256, 16, queries.data());
    auto results = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(results->Create(256, 4, false, true, nullptr));
    SetReadable(*effect, "TRIBUFFER", m_database->m_triangleBuffer.Get());
    SetReadable(*effect, "TRIANGLEINDEXBUFFER", m_database->m_triangleIndexBuffer.Get());
    SetReadable(*effect, "OBJECTBOUNDSBUFFER", m_database->m_objectBoundsBuffer.Get());
    // The offsets are a volume texture, so its view is set directly where the structured buffers
    // go through SetReadable.
    effect->GetParamBySemantic("TRIANGLEOFFSETCOUNTBUFFER")
        ->Set(m_database->m_triangleOffsetCountBuffer->m_textureView.Get());
    // The effect scales positions to cells with this value, so it has to be the size the grid was
    // built with.
    SetUint(*effect, "LEVELSIZE", m_database->m_gridSize);
    SetUint(*effect, "NUMTRIANGLES", m_database->m_numTriangles);
    SetUint(*effect, "NUMQUERIES", 256);
    SetReadable(*effect, "QUERYPOINTS", points.Get());
    SetWritable(*effect, "RWQUERYRESULTS", results.Get());
    ASSERT_TRUE(effect->SetTechnique(effect->GetTechniqueByName("Query")));
    // Four groups of 64 threads make one thread for each of the 256 points.
    DispatchOnImmediateContext(*effect, 4, 1, 1);
    const std::vector<uint32_t> found = Read<uint32_t>(results.Get());
    for (int q = 0; q < 256; ++q)
    {
        const Float3 p{queries[q * 4], queries[q * 4 + 1], queries[q * 4 + 2]};
        float best = 1e30f;
        // The reference tries every triangle without the grid. It uses the records read back from
        // the device, so both sides work on the same coordinates.
        for (const Triangle& t : records)
            best = std::min(best, DistanceSquared(p, t));
        // The effect writes 0xFFFFFFFF where it found no triangle; this stops the test before that
        // value is used as an index.
        ASSERT_LT(found[q], 12u) << q;
        EXPECT_NEAR(std::sqrt(DistanceSquared(p, records[found[q]])), std::sqrt(best), 1e-5f) << q;
    }

    // Level 0 of the closest-point volume: cell centres against the
    // triangles listed in the cells around them.
    const std::array<float, 6> b = Bounds();
    const std::vector<Cell> cells = Cells();
    const std::vector<uint32_t> lists = Read<uint32_t>(m_database->m_triangleIndexBuffer.Get());
    // A texel of the volume: the closest point and, as a float, the number of its triangle.
    struct Point
    {
        float x, y, z, triangle;
    };
    const std::vector<Point> level0 = ReadVolume<Point>(m_database->m_closestPointBuffer, 0);
    ASSERT_EQ(level0.size(), cells.size());
    int nothing = 0;
    // Every third cell an axis is checked, 11 x 11 x 11 = 1331 of the 32768, which keeps the CPU
    // search short.
    for (uint32_t z = 0; z < kGrid; z += 3)
        for (uint32_t y = 0; y < kGrid; y += 3)
            for (uint32_t x = 0; x < kGrid; x += 3)
            {
                // The bounds are padded, and the grid divides the padded box, so the centres
                // follow from the bounds read back and not from the box's corners.
                const Float3 centre{b[0] + (x + 0.5f) * (b[3] - b[0]) / kGrid, b[1] + (y + 0.5f) * (b[4] - b[1]) / kGrid,
                                    b[2] + (z + 0.5f) * (b[5] - b[2]) / kGrid};
                float best = 1e30f;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                        {
                            // Signed, so that the neighbour of cell 0 becomes -1 and is skipped
                            // rather than wrapping to a huge index.
                            const int cx = int(x) + dx, cy = int(y) + dy, cz = int(z) + dz;
                            if (cx < 0 || cy < 0 || cz < 0 || cx >= int(kGrid) || cy >= int(kGrid) || cz >= int(kGrid))
                                continue;
                            const Cell& cell = cells[(cz * kGrid + cy) * kGrid + cx];
                            for (uint32_t k = 0; k < cell.count; ++k)
                                best = std::min(best, DistanceSquared(centre, records[lists[cell.first + k]]));
                        }
                const Point& stored = level0[(z * kGrid + y) * kGrid + x];
                // No triangle is listed in the 27 cells. The texel then holds a point far away and
                // triangle 0, which is also a real number, so the position is what tells the two
                // cases apart.
                if (best >= 1e30f)
                {
                    ++nothing;
                    EXPECT_EQ(stored.x, 1000000.0f);
                    EXPECT_EQ(stored.triangle, 0.0f);
                    continue;
                }
                const Float3 point{stored.x, stored.y, stored.z};
                const Float3 d = Sub(point, centre);
                // Distances are compared, not points, since a centre can be equally near to two
                // triangles.
                EXPECT_NEAR(std::sqrt(Dot(d, d)), std::sqrt(best), 1e-4f) << x << ", " << y << ", " << z;
            }
    // The box is hollow, so some cells near its middle have nothing around them; this makes sure
    // that the branch above was taken.
    EXPECT_GT(nothing, 0);
    // The coarser levels hold 16^3 and 8^3 cells.
    EXPECT_EQ(ReadVolume<Point>(m_database->m_closestPointBuffer, 1).size(), size_t(16 * 16 * 16));
    EXPECT_EQ(ReadVolume<Point>(m_database->m_closestPointBuffer, 2).size(), size_t(8 * 8 * 8));
}

// Nothing linked, or links without triangles: the database is released and
// 0 returned.
TEST_F(ObjectCollisionDatabaseGLTest, NoTrianglesReleasesTheDatabaseAndReturnsZero)
{
    if (NoDevice())
        GTEST_SKIP();
    SetTriangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    // Built first, so that the next call has buffers to release.
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, false), 1u);
    ASSERT_NE(m_database->m_closestPointBuffer, nullptr);
    SetTriangles({});
    // The total falls from 1 to 0, so the database is not kept even though no rebuild was asked
    // for.
    EXPECT_EQ(m_database->Generate(m_ctx, m_input, false), 0u);
    EXPECT_EQ(m_database->m_triangleBuffer, nullptr);
    EXPECT_EQ(m_database->m_objectBoundsBuffer, nullptr);
    EXPECT_EQ(m_database->m_triangleIndexBuffer, nullptr);
    EXPECT_EQ(m_database->m_triangleOffsetCountBuffer, nullptr);
    EXPECT_EQ(m_database->m_closestPointBuffer, nullptr);
    // Before this the shape was still linked, without geometry; now the input has no links at all.
    m_input.ClearNodes();
    EXPECT_EQ(m_database->Generate(m_ctx, m_input, false), 0u);
}

// 33 triangles whose boxes span every cell need 33 x 32768 entries, more
// than the index list's 1,048,576: the lists past the end are cut, no cell
// counts an entry beyond the list, and one warning says so.
TEST_F(ObjectCollisionDatabaseGLTest, AFullIndexListCutsTheCellCountsAndWarns)
{
    if (NoDevice())
        GTEST_SKIP();
    // Equal triangles serve, because cells are matched by a triangle's box: these corners span 0
    // to 1 on each axis, though the surface crosses few of the cells.
    std::vector<std::array<Float3, 3>> spanning(33, std::array<Float3, 3>{{{0, 0, 0}, {1, 1, 0}, {0, 1, 1}}});
    SetTriangles(spanning);
    // The capture has to be in place before Generate, which sends the report.
    TestSupport::ReportCapture capture;
    ASSERT_EQ(m_database->Generate(m_ctx, m_input, true), 33u);
    // The count required is the full need, 33 x 32768 = 1081344, which is 32768 more than the list
    // holds. It tells how much was lost, and the call still returns all 33 triangles.
    EXPECT_EQ(m_database->m_requiredIndexEntries, 33u * kGrid * kGrid * kGrid);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const TestSupport::CapturedReport& r) {
                                return r.text.find("cell entries") != std::string::npos;
                            }),
              1);
    uint64_t listed = 0;
    for (const Cell& cell : Cells())
    {
        // The factor leaves out the offset of a cell whose run was cut to nothing, and the 64-bit
        // sum cannot wrap.
        ASSERT_LE(uint64_t(cell.first) * (cell.count > 0) + cell.count,
                  uint64_t(ObjectCollisionDatabase::kTriangleIndexCapacity));
        listed += cell.count;
    }
    // The runs add up to exactly the capacity, so the cut drops no more than what did not fit.
    EXPECT_EQ(listed, uint64_t(ObjectCollisionDatabase::kTriangleIndexCapacity));
}

} // namespace
} // namespace Halvenmark::Fwd
