#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The mesh generator on the software rasteriser over a grid of 4 x 4 x 4
// base cells (64 voxels a side) and a sphere of radius 0.5: the cells the
// search lists, the vertices and the shared edges of the mesh, the draw
// arguments, sealing, smoothing, the error tolerance, "Dynamic" and
// "Visible", deformer children and the capacities.
namespace Halvenmark::Fwd {
namespace {

struct Float4
{
    float x, y, z, w;
};

constexpr float kVoxel = 2.0f / 64.0f;

float Length(const Float4& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// Scales every position's x by two, in place, on the CPU.
class StretchingTestDeformer : public BaseObjectDeformerNode
{
public:
    void DeformVertices(RenderContext&, const DeformVertexRecord& vertices,
                        D3D11::DrawIndirectArgumentBuffer& dispatch) override
    {
        ++m_calls;
        m_dispatch = &dispatch;
        D3D11::StructuredBuffer* positions = vertices.m_buffers[DeformVertexRecord::kPositions];
        if (!positions)
            return;
        std::vector<Float4> values = Platform::Gpu::Test::ReadBufferAs<Float4>(
            D3D11::GpuDevice(), D3D11::GpuContext(), positions->m_buffer.Get());
        for (Float4& p : values)
            p.x *= 2.0f;
        D3D11::GpuContext()->UpdateSubresource(positions->m_buffer.Get(), 0, nullptr, values.data(), 0, 0);
    }

    int32_t m_calls = 0;
    D3D11::DrawIndirectArgumentBuffer* m_dispatch = nullptr;
};

struct Mesh
{
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    std::vector<Float4> positions;
    std::vector<Float4> normals;
    std::vector<std::array<uint32_t, 3>> faces;
};

class MeshingMeshGeneratorNodeGLTest : public Test::SphereRootGLTest<MeshingMeshGeneratorNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        for (int32_t& cells : m_node->m_gridCells)
            cells = 4;
        m_node->m_maxVertices = 32768;
        m_node->m_maxTriangles = 65536;
        m_node->m_keepSearchBuffers = true;
    }
    void TearDown() override
    {
        if (m_node && m_deformer)
            m_node->RemoveChild(m_deformer.get());
        ReleaseRoot();
        m_deformer.reset();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void Frame()
    {
        Submit(false, true);
        RunJobs(m_manager->m_preRenderJobs, m_ctx, m_manager.get());
    }

    template <typename T>
    std::vector<T> ReadAs(D3D11::StructuredBuffer* buffer)
    {
        if (!buffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    uint32_t HiddenCount(D3D11::StructuredBuffer* list)
    {
        D3D11::RawBufferLease copy = Cache().LeaseRawBuffer(16);
        if (!list || !copy)
            return 0;
        list->CopyCountTo(copy.Get());
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, copy->m_buffer.Get())[0];
    }

    Mesh ReadMesh()
    {
        Mesh mesh;
        mesh.vertices = ReadAs<uint32_t>(m_node->m_vertexCount.Get()).at(0);
        mesh.triangles = ReadAs<uint32_t>(m_node->m_triangleCount.Get()).at(0);
        const uint32_t stored = std::min(mesh.vertices, m_node->m_vertexCapacity);
        mesh.positions = ReadAs<Float4>(m_node->FinalPositions());
        mesh.normals = ReadAs<Float4>(m_node->FinalNormals());
        mesh.positions.resize(stored);
        mesh.normals.resize(stored);
        const std::vector<uint32_t> indices = ReadAs<uint32_t>(m_node->m_triangleIndices.Get());
        const uint32_t faces = std::min(mesh.triangles, m_node->m_triangleCapacity);
        for (uint32_t t = 0; t < faces; ++t)
            mesh.faces.push_back({indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]});
        return mesh;
    }

    uint32_t DrawnIndices()
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                           m_node->m_drawArgs->GetArgumentBuffer())[0];
    }

    // How often each undirected edge of the faces is used.
    static std::map<std::pair<uint32_t, uint32_t>, int32_t> EdgeUses(const Mesh& mesh)
    {
        std::map<std::pair<uint32_t, uint32_t>, int32_t> uses;
        for (const auto& f : mesh.faces)
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint32_t a = f[k], b = f[(k + 1) % 3];
                ++uses[{std::min(a, b), std::max(a, b)}];
            }
        return uses;
    }

    void SetSphereRadius(float radius) { Core::MatrixScaling(m_sphere->m_worldMatrix, radius, radius, radius); }

    std::unique_ptr<StretchingTestDeformer> m_deformer;
};

// Every listed base cell lies within its radius of the surface, and every
// cell the rule lists is there; every vertex lies on the sphere within a
// voxel; the mesh is closed with each edge in two triangles, so each
// crossed voxel edge's vertex is shared; the draw reads three indices a
// triangle.
TEST_F(MeshingMeshGeneratorNodeGLTest, TheSearchListsCellsNearTheSurfaceAndMeshesItClosed)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    ASSERT_NE(m_node->m_positions.Get(), nullptr);
    EXPECT_EQ(m_node->m_generationCount, 1u);

    const float radius = 0.3f * std::sqrt(3.0f);
    const uint32_t listed = HiddenCount(m_node->m_keptLevel0List.Get());
    const std::vector<uint32_t> cells = ReadAs<uint32_t>(m_node->m_keptLevel0List.Get());
    uint32_t expected = 0;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const Float4 c{(x + 0.5f) / 2.0f - 1.0f, (y + 0.5f) / 2.0f - 1.0f, (z + 0.5f) / 2.0f - 1.0f, 1.0f};
                expected += std::fabs(Length(c) - 0.5f) < radius ? 1 : 0;
            }
    EXPECT_EQ(listed, expected);
    for (uint32_t i = 0; i < listed; ++i)
    {
        const uint32_t x = cells[i] & 0xFF, y = (cells[i] >> 8) & 0xFF, z = (cells[i] >> 16) & 0xFF;
        const Float4 c{(x + 0.5f) / 2.0f - 1.0f, (y + 0.5f) / 2.0f - 1.0f, (z + 0.5f) / 2.0f - 1.0f, 1.0f};
        EXPECT_LT(std::fabs(Length(c) - 0.5f), radius) << x << " " << y << " " << z;
    }
    EXPECT_GT(HiddenCount(m_node->m_keptLevel1List.Get()), 0u);

    const Mesh mesh = ReadMesh();
    ASSERT_GT(mesh.vertices, 100u);
    ASSERT_LT(mesh.vertices, m_node->m_vertexCapacity);
    ASSERT_GT(mesh.triangles, 100u);
    for (const Float4& p : mesh.positions)
    {
        ASSERT_LT(std::fabs(Length(p) - 0.5f), kVoxel);
        ASSERT_EQ(p.w, 1.0f);
    }
    std::vector<int32_t> used(mesh.vertices, 0);
    for (const auto& f : mesh.faces)
    {
        ASSERT_TRUE(f[0] != f[1] && f[1] != f[2] && f[0] != f[2]);
        for (uint32_t v : f)
        {
            ASSERT_LT(v, mesh.vertices);
            ++used[v];
        }
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    for (const auto& [edge, uses] : EdgeUses(mesh))
        ASSERT_EQ(uses, 2) << edge.first << " " << edge.second;
    EXPECT_EQ(DrawnIndices(), 3 * mesh.triangles);
    const std::vector<uint32_t> indexCount = ReadAs<uint32_t>(m_node->m_indexCount.Get());
    EXPECT_EQ(indexCount.at(0), 3 * mesh.triangles);

    // Mesh normals point out of the sphere.
    for (uint32_t v = 0; v < mesh.vertices; ++v)
    {
        const Float4& p = mesh.positions[v];
        const Float4& n = mesh.normals[v];
        EXPECT_GT((p.x * n.x + p.y * n.y + p.z * n.z) / Length(p), 0.9f) << v;
    }
}

// A vertex lies on one voxel edge: two of its coordinates are voxel
// centres. The vertices of a voxel are consecutive in the order x, y, z,
// so a voxel with y and z vertices and no x vertex has its z vertex
// second.
TEST_F(MeshingMeshGeneratorNodeGLTest, AVoxelsVerticesFollowInAxisOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    const Mesh mesh = ReadMesh();
    ASSERT_GT(mesh.vertices, 0u);
    struct Owned
    {
        std::array<int32_t, 3> voxel;
        int32_t axis;
    };
    std::vector<Owned> owners(mesh.vertices);
    for (uint32_t v = 0; v < mesh.vertices; ++v)
    {
        const float c[3] = {mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z};
        owners[v].axis = -1;
        for (int32_t a = 0; a < 3; ++a)
        {
            // Voxel centre k lies at (k + 0.5) x voxel - 1.
            const float k = (c[a] + 1.0f) / kVoxel - 0.5f;
            const float base = std::floor(k + 1e-3f);
            owners[v].voxel[a] = int32_t(base);
            if (k - base > 1e-3f)
                owners[v].axis = a;
        }
    }
    std::map<std::array<int32_t, 3>, std::vector<uint32_t>> byVoxel;
    for (uint32_t v = 0; v < mesh.vertices; ++v)
        if (owners[v].axis >= 0)
            byVoxel[owners[v].voxel].push_back(v);
    int32_t yAndZOnly = 0;
    for (const auto& [voxel, list] : byVoxel)
    {
        ASSERT_LE(list.size(), 3u);
        for (size_t i = 1; i < list.size(); ++i)
        {
            EXPECT_EQ(list[i], list[i - 1] + 1);
            EXPECT_GT(owners[list[i]].axis, owners[list[i - 1]].axis);
        }
        if (list.size() == 2 && owners[list[0]].axis == 1 && owners[list[1]].axis == 2)
            ++yAndZOnly;
    }
    EXPECT_GT(yAndZOnly, 0);
}

// A graph without children evaluates far outside everything.
TEST_F(MeshingMeshGeneratorNodeGLTest, AnEmptyFieldDrawsNoIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->RemoveChild(m_sphere.get());
    Frame();
    const Mesh mesh = ReadMesh();
    EXPECT_EQ(mesh.vertices, 0u);
    EXPECT_EQ(mesh.triangles, 0u);
    EXPECT_EQ(DrawnIndices(), 0u);
}

// A sphere of radius 1.2 leaves the box through every face: unsealed its
// mesh has open borders, sealed it is closed 0.02 inside the box faces.
TEST_F(MeshingMeshGeneratorNodeGLTest, SealBoundariesClosesAFieldThatLeavesTheBox)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSphereRadius(1.2f);
    for (int32_t seal : {0, 1})
    {
        SCOPED_TRACE(seal);
        m_node->m_sealBoundaries = seal;
        Frame();
        const Mesh mesh = ReadMesh();
        ASSERT_GT(mesh.triangles, 0u);
        int32_t once = 0, twice = 0;
        for (const auto& [edge, uses] : EdgeUses(mesh))
            (uses == 1 ? once : twice) += uses <= 2 ? 1 : 0;
        if (seal)
        {
            EXPECT_EQ(once, 0);
            float extent = 0.0f;
            for (const Float4& p : mesh.positions)
                extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
            EXPECT_NEAR(extent, 0.98f, kVoxel);
        }
        else
            EXPECT_GT(once, 0);
    }
}

// Passes are the truncated iteration count, each weighted by what is left
// of the untruncated one up to 1; plain smoothing pulls a sphere's vertices
// inward and keeps the mesh's topology.
TEST_F(MeshingMeshGeneratorNodeGLTest, SmoothingRunsTruncatedPassesOfWeightUpToOne)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Row
    {
        float iterations;
        std::vector<float> weights;
    };
    const Row rows[] = {{0.9f, {}}, {2.7f, {1.0f, 1.0f}}, {1.0f, {1.0f}}};
    Frame();
    const Mesh rough = ReadMesh();
    double roughRadius = 0.0;
    for (const Float4& p : rough.positions)
        roughRadius += Length(p) / double(rough.vertices);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.iterations);
        m_node->m_smoothingIterations.m_currentValue = row.iterations;
        Frame();
        EXPECT_EQ(m_node->m_lastSmoothingWeights, row.weights);
        const Mesh mesh = ReadMesh();
        ASSERT_EQ(mesh.vertices, rough.vertices);
        ASSERT_EQ(mesh.triangles, rough.triangles);
        double radius = 0.0;
        for (const Float4& p : mesh.positions)
            radius += Length(p) / double(mesh.vertices);
        if (row.weights.empty())
            EXPECT_NEAR(radius, roughRadius, 1e-6);
        else
            EXPECT_LT(radius, roughRadius - 1e-4);
        for (const auto& [edge, uses] : EdgeUses(mesh))
            ASSERT_EQ(uses, 2);
    }
}

// HQ smoothing projects the smoothed vertices back onto the surface.
TEST_F(MeshingMeshGeneratorNodeGLTest, HighQualitySmoothingStaysOnTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_hqSmoothing = 1;
    m_node->m_smoothingIterations.m_currentValue = 2.0f;
    Frame();
    const Mesh mesh = ReadMesh();
    ASSERT_GT(mesh.vertices, 0u);
    for (const Float4& p : mesh.positions)
        ASSERT_LT(std::fabs(Length(p) - 0.5f), 0.002f);
}

// A negative tolerance counts as 0: the same cells and the same mesh.
TEST_F(MeshingMeshGeneratorNodeGLTest, ANegativeErrorToleranceBehavesAsZero)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<uint32_t, 3>> counts;
    for (float tolerance : {0.0f, -1.0f, 0.5f})
    {
        m_node->m_errorTolerance.m_currentValue = tolerance;
        Frame();
        const Mesh mesh = ReadMesh();
        counts.push_back({HiddenCount(m_node->m_keptLevel1List.Get()), mesh.vertices, mesh.triangles});
    }
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_GT(counts[2][0], counts[0][0]);
    EXPECT_EQ(counts[2][1], counts[0][1]);
}

// "Dynamic" off keeps the mesh until the graph's shader is rebuilt.
TEST_F(MeshingMeshGeneratorNodeGLTest, StaticMeshesRegenerateOnlyAfterARebuild)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_dynamic.m_currentValue = 0.0f;
    Frame();
    EXPECT_EQ(m_node->m_generationCount, 1u);
    Frame();
    Frame();
    EXPECT_EQ(m_node->m_generationCount, 1u);
    EXPECT_NE(m_node->m_positions.Get(), nullptr);
    // A second shape changes the graph's layout: the shader is rebuilt.
    MeshingPrimitiveNode box;
    Activate(box);
    box.m_primitiveType = MeshingPrimitiveNode::kBox;
    m_node->AddChild(&box);
    Frame();
    EXPECT_EQ(m_node->m_generationCount, 2u);
    Frame();
    EXPECT_EQ(m_node->m_generationCount, 2u);
    m_node->RemoveChild(&box);
    m_node->m_dynamic.m_currentValue = 1.0f;
    Frame();
    Frame();
    EXPECT_EQ(m_node->m_generationCount, 4u);
}

// "Visible" 0: the job still generates, the element draws in no pass.
TEST_F(MeshingMeshGeneratorNodeGLTest, AnInvisibleMeshIsGeneratedButNotDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    for (float visible : {1.0f, 0.0f})
    {
        SCOPED_TRACE(visible);
        m_node->m_visible.m_currentValue = visible;
        const uint32_t before = m_node->m_generationCount;
        Frame();
        EXPECT_EQ(m_node->m_generationCount, before + 1);
        ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_enabled, visible > 0.5f ? 1 : 0);
        // The generation handed the element its buffers.
        EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, m_node->FinalPositions());
        EXPECT_EQ(element->m_indirectArguments, m_node->m_drawArgs.Get());
        EXPECT_EQ(element->m_indexCountBuffer, m_node->m_indexCount.Get());
    }
    EXPECT_EQ(m_ctx.m_drawFlag, 1);
}

// A deformer child moves copies of the vertices, and the normals are made
// again from the moved vertices: on the sphere stretched to twice its width
// they follow the ellipsoid (x / 4, y, z), not the sphere.
TEST_F(MeshingMeshGeneratorNodeGLTest, ADeformerChildMovesTheVerticesAndTheNormalsFollow)
{
    if (NoDevice())
        GTEST_SKIP();
    m_deformer = std::make_unique<StretchingTestDeformer>();
    Activate(*m_deformer);
    m_node->AddChild(m_deformer.get());
    Frame();
    EXPECT_EQ(m_deformer->m_calls, 1);
    EXPECT_EQ(m_deformer->m_dispatch, m_node->m_dispatchArgs.Get());
    ASSERT_NE(m_node->m_deformedPositions.Get(), nullptr);
    const std::vector<Float4> original = ReadAs<Float4>(m_node->m_positions.Get());
    const Mesh mesh = ReadMesh();
    ASSERT_GT(mesh.vertices, 0u);
    int32_t checked = 0;
    for (uint32_t v = 0; v < mesh.vertices; ++v)
    {
        const Float4& p = mesh.positions[v];
        ASSERT_FLOAT_EQ(p.x, 2.0f * original[v].x);
        const Float4& n = mesh.normals[v];
        const Float4 e{p.x / 4.0f, p.y, p.z, 0.0f};
        const float cosine = (e.x * n.x + e.y * n.y + e.z * n.z) / Length(e);
        EXPECT_GT(cosine, 0.95f) << v;
        // Where the stretch tilts the surface, the radial direction is no
        // longer its normal.
        const float radial = (p.x * n.x + p.y * n.y + p.z * n.z) / Length(p);
        checked += cosine > radial + 0.05f ? 1 : 0;
    }
    EXPECT_GT(checked, 0);
    // The next frame deforms again from the results.
    Frame();
    EXPECT_EQ(m_deformer->m_calls, 2);
    EXPECT_FLOAT_EQ(ReadMesh().positions[0].x, 2.0f * ReadAs<Float4>(m_node->m_positions.Get())[0].x);
}

// Past the capacities the counters go on counting, the stored vertices and
// triangles stop at the buffers, the draw reads at most the triangle
// capacity and the metrics show both.
TEST_F(MeshingMeshGeneratorNodeGLTest, CountsPastTheCapacitiesStopAtTheBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_maxVertices = 200;
    m_node->m_maxTriangles = 300;
    m_node->m_showMetrics = 1;
    Frame();
    EXPECT_EQ(m_node->m_vertexCapacity, 200u);
    EXPECT_EQ(m_node->m_triangleCapacity, 300u);
    EXPECT_EQ(m_node->m_positions->m_elementCount, 200u);
    EXPECT_EQ(m_node->m_triangleIndices->m_elementCount, 900u);
    EXPECT_GT(m_node->m_readbackVertices, 200);
    EXPECT_GT(m_node->m_readbackTriangles, 300);
    EXPECT_EQ(DrawnIndices(), 900u);
    EXPECT_EQ(ReadAs<uint32_t>(m_node->m_indexCount.Get()).at(0), 900u);
    const Mesh mesh = ReadMesh();
    EXPECT_EQ(uint32_t(m_node->m_readbackVertices), mesh.vertices);
    for (const Float4& p : mesh.positions)
        ASSERT_LT(std::fabs(Length(p) - 0.5f), kVoxel);
    EXPECT_EQ(MeshingMeshGeneratorNode::MetricsLine("Vertices", m_node->m_readbackVertices, m_node->m_vertexCapacity),
              "Vertices : " + std::to_string(mesh.vertices) + " req, 200 buffer");
}

// More listed cells than one dispatch axis holds run folded into rows: a
// box slab-thin across the plane y = 0 lists every base cell, and a large
// tolerance all 262,144 level-1 cells of the 16-cell grid. Every (x, z)
// voxel line of the slab crosses the plane once, and every voxel cube of
// the layer holds two triangles; those of the last row and column reach
// past the grid and collapse.
TEST_F(MeshingMeshGeneratorNodeGLTest, ListsPastOneDispatchAxisAreMeshedWhole)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sphere->m_primitiveType = MeshingPrimitiveNode::kPlane;
    m_sphere->m_worldMatrix.SetIdentity();
    for (int32_t& cells : m_node->m_gridCells)
        cells = 16;
    m_node->m_maxVertices = 262144;
    m_node->m_maxTriangles = 524288;
    Core::MatrixScaling(m_node->m_worldMatrix, 20.0f, 1.0f, 20.0f);
    m_node->m_errorTolerance.m_currentValue = 1000.0f;
    Frame();
    EXPECT_EQ(HiddenCount(m_node->m_keptLevel0List.Get()), 4096u);
    EXPECT_EQ(HiddenCount(m_node->m_keptLevel1List.Get()), 262144u);
    const Mesh mesh = ReadMesh();
    EXPECT_EQ(mesh.vertices, 256u * 256u);
    EXPECT_EQ(mesh.triangles, 2u * 256u * 256u);
    uint32_t whole = 0;
    for (const auto& f : mesh.faces)
        whole += f[0] != f[1] ? 1 : 0;
    EXPECT_EQ(whole, 2u * 255u * 255u);
    for (const Float4& p : mesh.positions)
        ASSERT_NEAR(p.y, 0.0f, 1e-6f);
}

// A grid past the device's buffers is refused before anything is released:
// the previous mesh stays, and the refusal is reported once.
TEST_F(MeshingMeshGeneratorNodeGLTest, AGridPastTheDeviceLimitKeepsThePreviousMesh)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    D3D11::StructuredBuffer* previous = m_node->m_positions.Get();
    ASSERT_NE(previous, nullptr);
    for (int32_t& cells : m_node->m_gridCells)
        cells = 64;
    Frame();
    Frame();
    EXPECT_EQ(m_node->m_refusedCount, 2u);
    EXPECT_EQ(m_node->m_generationCount, 1u);
    EXPECT_EQ(m_node->m_positions.Get(), previous);
    EXPECT_EQ(m_node->DescribeGeometry()->m_vertexBuffers[0], previous);
}

} // namespace
} // namespace Halvenmark::Fwd
