/*
 * Builds small meshes on the CPU, sends them through a Primitive3DNode on the test device and
 * compares what the node queues, uploads and derives with values worked out here by plain loops.
 * The fixture owns the node, a stub deformer, a render context and a render manager; a test sets
 * node values, submits a frame, inspects the queued elements and reads buffers back. A frame that
 * used a deformer is finished with RenderPostRenderOperations, which runs the node's cleanup job,
 * so the elements' buffers are read before that call. Later tests cover the shape generators,
 * rebuild rules, rendered reveal pixels, the tessellation falloff and the lifetime of kept
 * positions.
 */
#include "Fwd/GeometryII/Primitive3DNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/FertilizerTimeGeneratorDeformerNode.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The Shape 3D node on the software device: the uploaded mesh and what is
// derived from it, the draw's elements, and the normals and tangents the GPU
// makes again after a deformer moved the vertices, compared with the same
// rules computed here.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

struct Float3
{
    float x = 0, y = 0, z = 0;
};

Float3 Sub(const Float3& a, const Float3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). Corners that run counter-clockwise seen
// from +z therefore give a normal towards +z, which the winding of UnitPlane relies on.
Float3 Cross(const Float3& a, const Float3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Float3& a, const Float3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Float3 Normalised(const Float3& v)
{
    // A zero vector comes back as zero instead of being divided by its length, so a collapsed
    // triangle gets a zero normal and no NaN enters the sums.
    const float l = std::sqrt(Dot(v, v));
    return l > 0 ? Float3{v.x / l, v.y / l, v.z / l} : Float3{};
}
Float3 FaceNormal(const Float3& p0, const Float3& p1, const Float3& p2)
{
    // Both edges start at p0 and are normalised before the cross product, which leaves the
    // direction alone but keeps the size of the triangle out of the intermediate values. Swapping
    // p1 and p2 flips the normal.
    return Normalised(Cross(Normalised(Sub(p1, p0)), Normalised(Sub(p2, p0))));
}

// A unit plane in x, y of n x n quads facing +z: (n + 1)^2 vertices, each
// quad authored as one polygon and drawn as two triangles.
Primitive3DShapeMesh UnitPlane(uint32_t n)
{
    Primitive3DShapeMesh mesh;
    // Vertex (i, j) has index j * row + i. With n = 4 a row holds 5 vertices, so the centre (2, 2)
    // is vertex 12, the one the tests look up as 4 * 12 in the float arrays.
    const uint32_t row = n + 1;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
        {
            // n must be at least 1, as 0 / 0 would give NaN coordinates.
            const float u = float(i) / float(n);
            const float v = float(j) / float(n);
            mesh.m_positions.push_back(Core::Vector4(u - 0.5f, v - 0.5f, 0.0f, 0.0f));
            mesh.m_vertexNormals.push_back(Core::Vector4(0.0f, 0.0f, 1.0f, 0.0f));
            mesh.m_vertexUvs.push_back(Core::Vector2(u, v));
        }
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
        {
            // The corners run counter-clockwise. For n = 4 the first quad is 0, 1, 6, 5, which
            // becomes the triangles 0, 1, 6 and 0, 6, 5.
            const uint32_t a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            // A polygon is stored as its first index and its vertex count, so the start has to be
            // taken before the four indices are appended.
            mesh.m_polygons.push_back({uint32_t(mesh.m_polygonIndices.size()), 4});
            mesh.m_polygonIndices.insert(mesh.m_polygonIndices.end(), {a, b, c, d});
            for (uint32_t corner : {a, b, c, a, c, d})
            {
                // Normals, texture coordinates and tangents are stored per triangle corner, not
                // per vertex: 6 entries for each quad, hence 96 for n = 4. They have to stay in
                // step with the corner indices pushed here.
                mesh.m_triangleIndices.push_back(corner);
                mesh.m_normals.push_back(Core::Vector4(0.0f, 0.0f, 1.0f, 0.0f));
                mesh.m_uvs.push_back(mesh.m_vertexUvs[corner]);
                mesh.m_tangents.push_back(Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
            }
        }
    mesh.m_boundsMin = Core::Vector3(-0.5f, -0.5f, 0.0f);
    mesh.m_boundsMax = Core::Vector3(0.5f, 0.5f, 0.0f);
    return mesh;
}

// A straight line of `segments` two-vertex polygons along x, drawn as a
// line list of its first 2T corners.
Primitive3DShapeMesh StraightLine(uint32_t segments)
{
    Primitive3DShapeMesh mesh;
    for (uint32_t k = 0; k <= segments; ++k)
    {
        mesh.m_positions.push_back(Core::Vector4(float(k), 0.0f, 0.0f, 0.0f));
        mesh.m_vertexNormals.push_back(Core::Vector4(0.0f, 1.0f, 0.0f, 0.0f));
        mesh.m_vertexUvs.push_back(Core::Vector2(float(k) / float(segments), 0.0f));
    }
    for (uint32_t k = 0; k < segments; ++k)
    {
        mesh.m_polygons.push_back({2 * k, 2});
        mesh.m_polygonIndices.insert(mesh.m_polygonIndices.end(), {k, k + 1});
        mesh.m_triangleIndices.insert(mesh.m_triangleIndices.end(), {k, k + 1});
    }
    // The corner arrays keep three entries per polygon even though a line uses two, so the tail is
    // padded with zeros after the real indices are in. Three segments give 0, 1, 1, 2, 2, 3 and
    // then three zeros that are not drawn.
    mesh.m_triangleIndices.resize(3 * segments, 0);
    mesh.m_normals.assign(3 * segments, Core::Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    mesh.m_uvs.assign(3 * segments, Core::Vector2(0.0f, 0.0f));
    mesh.m_tangents.assign(3 * segments, Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    mesh.m_boundsMax = Core::Vector3(float(segments), 0.0f, 0.0f);
    mesh.m_lineList = true;
    return mesh;
}

// A deformer that lifts one vertex along z by writing the moved positions
// into the buffer it is handed, on the GPU; or, with a buffer of its own,
// hands that one back in its place.
class LiftVertexDeformer : public BaseObjectDeformerNode
{
public:
    DeformBufferSet DeformObject(RenderContext& /*ctx*/, const DeformBufferSet& buffers) override
    {
        // With m_own set, the caller gets a copy of its buffer set in which the positions alone
        // are replaced. Otherwise the moved data is copied into the caller's buffer and the same
        // set goes back. With neither member filled the set passes through untouched, yet the node
        // still has a deformer child and derives its normals again.
        ++m_calls;
        if (m_own)
        {
            DeformBufferSet result = buffers;
            result.m_positions = m_own.Get();
            return result;
        }
        if (buffers.m_positions && !m_moved.empty())
        {
            // CopyResource needs source and destination of equal size, so m_moved must hold
            // exactly four floats for each vertex of the buffer handed in. The temporary may be
            // released right after the call, since Direct3D 11 keeps a resource alive until the
            // queued copy has used it.
            auto source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (source->Create(uint32_t(m_moved.size() / 4), 16, false, false, m_moved.data()))
                D3D11::GpuContext()->CopyResource(buffers.m_positions->m_buffer.Get(), source->m_buffer.Get());
        }
        return buffers;
    }
    // x, y, z, w for each vertex, packed. The reveal test puts a reveal time into w; the other
    // users leave it 0.
    std::vector<float> m_moved;
    // Takes precedence over m_moved while set. The buffer set receives a plain pointer from it, so
    // whoever wants the buffer after this reference is dropped needs a reference of their own.
    Core::Ref<D3D11::StructuredBuffer> m_own;
    int m_calls = 0;
};

// Shared state for the tests. The deformer is a member that the node is given by address, so the
// node has to let go of it before the fixture's members are destroyed; TearDown sees to that.
// Expected normals are computed from m_positions and m_corners, which must describe the same shape
// as the data the deformer writes.
class Primitive3DNodeGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for
        // again here. m_node then stays null, which TearDown checks.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Primitive3DNode>();
        m_node->SetEndTime(kLongTime);
        m_deformer.SetEndTime(kLongTime);
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
    }
    void TearDown() override
    {
        if (m_node)
        {
            // The order matters: the manager's elements point at the node and its buffers, so they
            // are dropped first, then ClearState unbinds what the last draw left on the device
            // context. The children are detached before the node is destroyed because they belong
            // to the fixture.
            m_manager->ResetFrame();
            m_context->ClearState();
            m_node->ClearChildren();
            m_node.reset();
        }
        // The manager's targets and states go before the device checks that
        // nothing was left alive.
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(const D3D11::StructuredBuffer* buffer)
    {
        std::vector<T> out = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        // Cuts the data to the buffer's declared size in units of T. For example, 25 elements of
        // 16 bytes read as float give 25 * 16 / 4 = 100 values. The tests compare sizes and whole
        // vectors, so extra entries at the end would count as differences.
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        return out;
    }

    // The plane with its centre vertex lifted by `lift`, with the deformer
    // below the node.
    void LiftedPlane(uint32_t n, float lift)
    {
        // Meant to be called once per test, as m_moved is appended to and a second call would make
        // it longer than the position buffer it is copied into.
        const Primitive3DShapeMesh mesh = UnitPlane(n);
        ASSERT_TRUE(m_node->UploadShapeMesh(mesh));
        m_positions.clear();
        for (const Core::Vector4& p : mesh.m_positions)
            m_positions.push_back({p.x, p.y, p.z});
        // Half the vertex count is the centre for even n only: n = 4 gives 25 / 2 = 12, row 2 and
        // column 2, while n = 3 would give 16 / 2 = 8, a vertex on the border.
        m_positions[m_positions.size() / 2].z += lift;
        for (const Float3& p : m_positions)
            m_deformer.m_moved.insert(m_deformer.m_moved.end(), {p.x, p.y, p.z, 0.0f});
        m_node->AddChild(&m_deformer);
        m_corners = mesh.m_triangleIndices;
    }

    // Submits one frame and answers the surface element.
    const EffectRenderElement* Submit(bool keepPrevious = false)
    {
        // Resetting first means that element 0 belongs to this frame. Null is returned when the
        // node queued nothing, as happens without geometry.
        m_manager->ResetFrame();
        // This flag is how a test asks for the deformed positions to be kept for the next frame.
        // The cleanup job acts on it in RenderPostRenderOperations, not during submission.
        m_manager->m_motionBlur = keepPrevious;
        m_ctx.m_renderManager = m_manager.get();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount() > 0
                   ? static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0])
                   : nullptr;
    }

    Float3 CornerFace(uint32_t triangle) const
    {
        return FaceNormal(m_positions[m_corners[3 * triangle]], m_positions[m_corners[3 * triangle + 1]],
                          m_positions[m_corners[3 * triangle + 2]]);
    }

    // The corner normal by the smoothing rule, computed here.
    Float3 ExpectedCornerNormal(uint32_t corner, float threshold) const
    {
        // The threshold is the cosine of the smoothing angle. Starting from the corner's own face,
        // the loop visits every triangle that uses the same vertex index and adds its normal,
        // weighted by size, if it is close enough in direction to the own face.
        const Float3 own = CornerFace(corner / 3);
        Float3 sum;
        for (uint32_t t = 0; t < m_corners.size() / 3; ++t)
        {
            // Sharing is decided by index, not by position, so two vertices at the same place with
            // different indices would not be smoothed together.
            bool uses = false;
            for (int k = 0; k < 3; ++k)
                uses = uses || m_corners[3 * t + k] == m_corners[corner];
            if (!uses)
                continue;
            const Float3& r0 = m_positions[m_corners[3 * t]];
            const Float3 c = Cross(Sub(m_positions[m_corners[3 * t + 1]], r0), Sub(m_positions[m_corners[3 * t + 2]], r0));
            // The weight is the sum of the absolute components, not the Euclidean length: a cross
            // product of (3, 4, 0) weighs 7, not 5. A flat triangle of the n = 4 plane weighs 0.25
            // * 0.25 = 0.0625. Another measure would shift the blend between tilted faces.
            const float w = std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z);
            const Float3 n = CornerFace(t);
            // Triangles with next to no area are left out. A threshold of -1 admits every other
            // direction, while 0.999 admits faces that are nearly parallel.
            if (w > 1e-8f && Dot(n, own) >= threshold)
                sum = {sum.x + n.x * w, sum.y + n.y * w, sum.z + n.z * w};
        }
        return Normalised(sum);
    }

    std::unique_ptr<Primitive3DNode> m_node;
    LiftVertexDeformer m_deformer;
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager = std::make_unique<RenderManager>();
    // The lifted positions, not the uploaded flat ones, indexed by vertex.
    std::vector<Float3> m_positions;
    // Three vertex indices per triangle, so corner c belongs to triangle c / 3.
    std::vector<uint32_t> m_corners;
};

TEST_F(Primitive3DNodeGLTest, UploadDerivesCountsEdgesAndAdjacency)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->UploadShapeMesh(UnitPlane(4)));
    EXPECT_TRUE(m_node->HasGeometry());
    // The count sits in the first of four integers and the others are zero. 25 is 5 x 5 vertices,
    // 32 is two triangles for each of the 16 quads.
    EXPECT_EQ(Read<uint32_t>(m_node->m_vertexCountBuffer.Get()), (std::vector<uint32_t>{25, 0, 0, 0}));
    EXPECT_EQ(Read<uint32_t>(m_node->m_triangleCountBuffer.Get()), (std::vector<uint32_t>{32, 0, 0, 0}));
    EXPECT_EQ(Read<uint32_t>(m_node->m_polygonCountBuffer.Get()), (std::vector<uint32_t>{16, 0, 0, 0}));
    for (uint32_t mark : Read<uint32_t>(m_node->m_vertexMarkBuffer.Get()))
        EXPECT_EQ(mark, 0xFFFFFFFFu);
    // A 4 x 4 grid of quads has 2 x 5 x 4 edges, 16 of them on the border.
    EXPECT_EQ(m_node->GetWingedEdges().size(), 40u);
    ASSERT_NE(m_node->GetLineGeometry(), nullptr);
    EXPECT_EQ(m_node->GetLineGeometry()->m_primitiveCount, 40u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_vertexCount, 25u);
    // Twice the 40 edges, since each edge makes its two end vertices neighbours of one another.
    EXPECT_EQ(Read<uint32_t>(m_node->m_vertexNeighbourBuffer.Get()).size(), 80u);
    BaseGeometry* drawn = m_node->GetDrawGeometry();
    // Drawn without an index buffer, so the vertex count is that of the corners: 32 triangles x 3
    // = 96.
    EXPECT_EQ(drawn->m_vertexCount, 96u);
    EXPECT_EQ(drawn->m_primitiveCount, 32u);
    EXPECT_EQ(drawn->m_indexBuffer, nullptr);
    float bounds[6];
    m_node->GetLocalBounds(bounds);
    // Bounds are laid out as the three minima followed by the three maxima, which makes index 4
    // the largest y.
    EXPECT_FLOAT_EQ(bounds[0], -0.5f);
    EXPECT_FLOAT_EQ(bounds[4], 0.5f);
    // Geometry inputs read the same buffers.
    EXPECT_EQ(m_node->m_geometry.m_vertexBuffers[0], m_node->m_positionBuffer.Get());
    EXPECT_EQ(m_node->m_geometry.m_indexBuffer, m_node->m_remapIndexBuffer.Get());
}

TEST_F(Primitive3DNodeGLTest, NoDeformerDrawsTheOwnBuffers)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->UploadShapeMesh(UnitPlane(2)));
    // Taken before the submission, because one submitted node advances the index by exactly one.
    const int32_t objects = m_ctx.m_objectIndex;
    const EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
    EXPECT_EQ(element->m_geometry, m_node->GetDrawGeometry());
    EXPECT_EQ(element->m_node, m_node.get());
    const ObjectDeformContext& drawn = element->m_state.m_deformContext;
    EXPECT_EQ(drawn.m_deformedVertices, m_node->m_positionBuffer.Get());
    EXPECT_EQ(drawn.m_normals, m_node->m_normalBuffer.Get());
    EXPECT_EQ(drawn.m_indices, m_node->m_remapIndexBuffer.Get());
    EXPECT_EQ(m_ctx.m_objectIndex, objects + 1);
    // The element holds its own copy of the deform context, while the one in the render context is
    // empty again after the submission, so nothing carries over to whatever is submitted next.
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);
    EXPECT_EQ(m_node->m_geometryBindings.m_deformedVertices, m_node->m_positionBuffer.Get());
    EXPECT_EQ(m_node->GetCleanupJob(), nullptr);
}

TEST_F(Primitive3DNodeGLTest, VisibleZeroWithLinesDrawsTheLinesOnly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->UploadShapeMesh(UnitPlane(2)));
    // Visible 0 does not take the surface out of the list. It is still queued as element 0 but
    // disabled, which keeps the lines at index 1.
    m_node->m_visible.m_currentValue = 0.0f;
    m_node->m_lineParameters.m_linesVisible.m_currentValue = 1.0f;
    struct Case
    {
        int32_t thick;
        const char* technique;
    };
    for (const Case c : {Case{0, "LinesDefault"}, Case{1, "LinesExpandedDefault"}})
    {
        SCOPED_TRACE(c.technique);
        m_node->m_lineParameters.m_thickLines = c.thick;
        Submit();
        ASSERT_EQ(m_manager->m_effectElements.GetCount(), 2);
        const auto* surface = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0]);
        const auto* lines = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[1]);
        EXPECT_EQ(surface->m_enabled, 0);
        EXPECT_EQ(lines->m_enabled, 1);
        EXPECT_EQ(lines->m_geometry, m_node->GetLineGeometry());
        EXPECT_STREQ(lines->m_techniqueName, c.technique);
        EXPECT_EQ(lines->m_transparent, 1);
        EXPECT_EQ(lines->m_state.m_deformContext.m_wingedEdges, m_node->m_wingedEdgeBuffer.Get());
        EXPECT_EQ(m_ctx.m_drawFlag, 1);
    }
}

TEST_F(Primitive3DNodeGLTest, DeformedNormalsFollowTheSmoothingAngle)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetDeformShader(), nullptr);
    LiftedPlane(4, 0.25f);
    struct Case
    {
        float angle;
        float threshold;
    };
    // Each threshold is the cosine of its angle, cos 89 = 0.0174524 for instance, except that
    // angle 0 uses 0.999. With exactly 1, rounding in the dot product could reject a corner's own
    // face.
    for (const Case c : {Case{0.0f, 0.999f}, Case{180.0f, -1.0f}, Case{89.0f, 0.0174524f}})
    {
        SCOPED_TRACE(c.angle);
        m_node->m_normalSmoothingAngle.m_currentValue = c.angle;
        const EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        const ObjectDeformContext& drawn = element->m_state.m_deformContext;
        // The result has to be in other buffers than the uploaded ones, so that the undeformed
        // mesh is still there for the next frame.
        ASSERT_NE(drawn.m_deformedVertices, m_node->m_positionBuffer.Get());
        ASSERT_NE(drawn.m_normals, nullptr);
        ASSERT_NE(drawn.m_normals, m_node->m_normalBuffer.Get());
        const std::vector<float> moved = Read<float>(drawn.m_deformedVertices);
        // The z of vertex 12, the lifted centre, at float 4 * 12 + 2 = 50.
        EXPECT_NEAR(moved[4 * 12 + 2], 0.25f, 1e-6f);

        // Vertex normals: each polygon's face normal of its first three
        // vertices, in steps of 1 / 4096, summed at those three, normalised.
        const std::vector<float> vertexNormals = Read<float>(drawn.m_vertexNormals);
        ASSERT_EQ(vertexNormals.size(), 4u * 25u);
        std::vector<std::array<int, 3>> sums(25, {0, 0, 0});
        for (uint32_t q = 0; q < 16; ++q)
        {
            // Each quad owns six corners and the first three are its vertices a, b and c. The
            // fourth vertex, d, gets nothing from this quad.
            const uint32_t a = m_corners[6 * q], b = m_corners[6 * q + 1], c = m_corners[6 * q + 2];
            const Float3 n = FaceNormal(m_positions[a], m_positions[b], m_positions[c]);
            for (uint32_t v : {a, b, c})
            {
                // The conversion cuts towards zero: 0.9 * 4096 = 3686.4 becomes 3686. The same cut
                // has to be made here because one step, about 0.00024, is larger than the 0.0002
                // allowed below.
                sums[v][0] += int(n.x * 4096.0f);
                sums[v][1] += int(n.y * 4096.0f);
                sums[v][2] += int(n.z * 4096.0f);
            }
        }
        for (size_t v = 0; v < 25; ++v)
        {
            SCOPED_TRACE(v);
            // A vertex no face reached (the far corner) faces +z.
            const bool reached = sums[v][0] != 0 || sums[v][1] != 0 || sums[v][2] != 0;
            // For the 4 x 4 grid this is vertex 20, which is the fourth corner of quad 12 (15, 16,
            // 21, 20) and belongs to no other quad.
            const Float3 expected =
                reached ? Normalised({float(sums[v][0]), float(sums[v][1]), float(sums[v][2])}) : Float3{0, 0, 1};
            EXPECT_NEAR(vertexNormals[4 * v], expected.x, 2e-4f);
            EXPECT_NEAR(vertexNormals[4 * v + 1], expected.y, 2e-4f);
            EXPECT_NEAR(vertexNormals[4 * v + 2], expected.z, 2e-4f);
            EXPECT_EQ(vertexNormals[4 * v + 3], 0.0f);
        }

        const std::vector<float> corners = Read<float>(drawn.m_normals);
        ASSERT_EQ(corners.size(), 4u * 96u);
        for (uint32_t corner = 0; corner < 96; ++corner)
        {
            SCOPED_TRACE(corner);
            const Float3 expected = ExpectedCornerNormal(corner, c.threshold);
            EXPECT_NEAR(corners[4 * corner], expected.x, 1e-4f);
            EXPECT_NEAR(corners[4 * corner + 1], expected.y, 1e-4f);
            EXPECT_NEAR(corners[4 * corner + 2], expected.z, 1e-4f);
            // A second check that does not go through the weighted sum, so an error shared by the
            // sum here and the one on the GPU would still show.
            if (c.angle == 0.0f)
            {
                // No smoothing: each corner shows its own face.
                const Float3 face = CornerFace(corner / 3);
                EXPECT_NEAR(corners[4 * corner + 2], face.z, 1e-4f);
            }
        }

        // Tangents: unit and orthogonal to the corner normal.
        const std::vector<float> tangents = Read<float>(drawn.m_tangents);
        ASSERT_EQ(tangents.size(), 4u * 96u);
        for (uint32_t corner = 0; corner < 96; ++corner)
        {
            const Float3 t{tangents[4 * corner], tangents[4 * corner + 1], tangents[4 * corner + 2]};
            const Float3 n{corners[4 * corner], corners[4 * corner + 1], corners[4 * corner + 2]};
            EXPECT_NEAR(Dot(t, t), 1.0f, 1e-4f) << corner;
            EXPECT_NEAR(Dot(t, n), 0.0f, 1e-4f) << corner;
            EXPECT_EQ(std::fabs(tangents[4 * corner + 3]), 1.0f) << corner;
        }
        // Finishes the frame inside the loop so that its buffers go back before the next angle
        // submits again.
        m_manager->RenderPostRenderOperations(m_ctx);
    }
}

// Reveal and the other per-draw values reach the element; the reveal-times
// flag only when a deformer marked the context.
TEST_F(Primitive3DNodeGLTest, RevealTimesFlagFollowsTheMarkingDeformer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->UploadShapeMesh(UnitPlane(2)));
    m_node->m_reveal.m_currentValue = 0.5f;
    m_node->m_revealBack.m_currentValue = 0.125f;
    m_node->m_tessellationEnabled = 1;
    m_node->m_maxTessellationFactor.m_currentValue = 4.0f;
    m_node->m_lineParameters.m_linesVisible.m_currentValue = 1.0f;
    // With the context's value at 1 the node's own factor of 4 reaches the element unchanged.
    m_ctx.m_maxTessellation = 1.0f;
    const EffectRenderElement* plain = Submit();
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->m_state.m_objectState.GetGrowTime(), 0.5f);
    EXPECT_FLOAT_EQ(plain->m_state.m_objectState.GetGrowBackTime(), 0.125f);
    EXPECT_EQ(plain->m_state.m_deformContext.m_tessellate, 1);
    EXPECT_FLOAT_EQ(plain->m_state.m_deformContext.m_maxTessellationFactor, 4.0f);
    EXPECT_EQ(plain->m_fertilizer, 0);
    // The edges are never tessellated.
    const auto* lines = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[1]);
    EXPECT_EQ(lines->m_state.m_deformContext.m_tessellate, 0);

    FertilizerTimeGeneratorDeformerNode reveal;
    reveal.SetEndTime(kLongTime);
    m_node->AddChild(&reveal);
    const EffectRenderElement* marked = Submit();
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->m_fertilizer, 1);
    EXPECT_EQ(static_cast<const EffectRenderElement*>(m_manager->m_effectElements[1])->m_fertilizer, 1);
    m_manager->RenderPostRenderOperations(m_ctx);
    // The deformer lives on this function's stack, so it has to leave the node before the function
    // ends; the ClearChildren in TearDown would come too late.
    m_node->RemoveChild(&reveal);
}

TEST_F(Primitive3DNodeGLTest, TwoVertexPolygonsGiveVerticesFacingZ)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->UploadShapeMesh(StraightLine(3)));
    EXPECT_EQ(m_node->GetDrawGeometry()->m_vertexCount, 6u);
    // 2 is Direct3D's line list topology. Three segments draw 2 x 3 = 6 vertices.
    EXPECT_EQ(m_node->GetDrawGeometry()->m_topology, 2u);
    // m_moved is empty here, so the positions stay as they are and the deformer's presence alone
    // makes the node derive the normals again.
    m_node->AddChild(&m_deformer);
    const EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    const std::vector<float> normals = Read<float>(element->m_state.m_deformContext.m_vertexNormals);
    ASSERT_EQ(normals.size(), 16u);
    // No polygon has the three vertices a face normal needs, so each vertex falls back to +z. The
    // uploaded normals point along +y, which shows that these values were newly derived.
    for (size_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(normals[4 * v], 0.0f);
        EXPECT_EQ(normals[4 * v + 1], 0.0f);
        EXPECT_EQ(normals[4 * v + 2], 1.0f);
    }
    m_manager->RenderPostRenderOperations(m_ctx);
}

TEST_F(Primitive3DNodeGLTest, CleanupKeepsPositionsOnlyWhenAskedAndTheCacheSettles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    LiftedPlane(4, 0.5f);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;

    // Not asked: the frame's buffers all go back, nothing is kept.
    Submit();
    ASSERT_NE(m_node->GetCleanupJob(), nullptr);
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);
    m_manager->RenderPostRenderOperations(m_ctx);
    EXPECT_EQ(m_node->m_previousPositionBuffer, nullptr);
    EXPECT_TRUE(m_node->GetCleanupJob()->IsEmpty());

    // Asked: last frame's deformed positions stay for the next draw.
    int32_t cached[4] = {};
    // Frame 0 alone asks for the positions. The later frames submit without asking and the buffer
    // is still expected after each of them, so one request is enough to keep the hand-over going.
    for (int frame = 0; frame < 4; ++frame)
    {
        const EffectRenderElement* element = Submit(frame == 0);
        ASSERT_NE(element, nullptr);
        // Frame 0 has no predecessor to compare with. The check comes before the post-render step
        // because that step replaces the kept buffer with this frame's.
        if (frame > 0)
        {
            EXPECT_EQ(element->m_state.m_deformContext.m_previousDeformedVertices, m_node->m_previousPositionBuffer);
        }
        m_manager->RenderPostRenderOperations(m_ctx);
        ASSERT_NE(m_node->m_previousPositionBuffer, nullptr);
        EXPECT_NEAR(Read<float>(m_node->m_previousPositionBuffer)[4 * 12 + 2], 0.5f, 1e-6f);
        cached[frame] = cache.m_structuredBuffers.GetCount();
    }
    // The first two frames may still add buffers to the cache. From then on the count has to stand
    // still, otherwise each frame would leave a buffer behind.
    EXPECT_EQ(cached[2], cached[1]);
    EXPECT_EQ(cached[3], cached[2]);
}

// The generators' meshes through the node: each row's stored values build
// the clamped shape, or nothing.
TEST_F(Primitive3DNodeGLTest, ClampedValuesBuildTheirShapes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t type;
        int32_t x;
        int32_t y;
        int32_t axis;
        int32_t storedAxis;
        uint32_t vertices;   // 0: no mesh
        uint32_t primitives; // of the drawn geometry
        uint32_t polygons;
    };
    // Types 13 and -1 name no shape. For type 0 with x by y subdivisions the numbers are x * y + 2
    // vertices, 2 * x * y triangles and x * (y + 1) polygons: 20 by 20 gives 402, 800 and 420, and
    // an x of 0 is raised to 2, giving 6, 8 and 6. The upper limit differs by type: 100000 becomes
    // 65536 for type 4 and 16384 for type 2, where 16385 * 21 = 344085 vertices.
    const Case cases[] = {
        {13, 20, 20, 1, 1, 0, 0, 0},
        {-1, 20, 20, 1, 1, 0, 0, 0},
        {0, 20, 20, 1, 1, 402, 800, 420},
        {0, 2, 2, 5, 2, 6, 8, 6},
        {0, 0, 2, -3, 0, 6, 8, 6},
        {1, 20, 20, 1, 1, 8, 12, 6},
        {4, 100000, 0, 1, 1, 65537, 65536, 65536},
        {2, 100000, 20, 1, 1, 344085, 655360, 327680},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " x " << c.x << " axis " << c.axis);
        m_node->m_shapeType = c.type;
        m_node->m_subdivisionsX = c.x;
        m_node->m_subdivisionsY = c.y;
        m_node->m_axis = c.axis;
        m_node->UpdateGeometry();
        // The clamped axis is written back to the node: 5 becomes 2 and -3 becomes 0.
        EXPECT_EQ(m_node->m_axis, c.storedAxis);
        EXPECT_EQ(m_node->HasGeometry(), c.vertices != 0);
        EXPECT_EQ(m_node->m_vertexCount, c.vertices);
        EXPECT_EQ(m_node->m_polygonCount, c.polygons);
        // Without a mesh the bounds fall back to the cube from -1 to 1 and there is no geometry to
        // draw.
        if (c.vertices == 0)
        {
            float bounds[6];
            m_node->GetLocalBounds(bounds);
            EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{-1, -1, -1, 1, 1, 1}));
            EXPECT_EQ(m_node->GetDrawGeometry(), nullptr);
            continue;
        }
        ASSERT_NE(m_node->GetDrawGeometry(), nullptr);
        EXPECT_EQ(m_node->GetDrawGeometry()->m_primitiveCount, c.primitives);
    }
}

TEST_F(Primitive3DNodeGLTest, OnlyShapeValuesRebuildAndANaNRadiusAlwaysDoes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->UpdateGeometry();
    ASSERT_TRUE(m_node->HasGeometry());
    const uint32_t built = m_node->GetBuildCount();
    // Compared by address later: an unchanged pointer shows that the mesh was not uploaded again.
    const D3D11::StructuredBuffer* positions = m_node->m_positionBuffer.Get();
    m_node->m_visible.m_currentValue = 0.0f;
    m_node->m_reveal.m_currentValue = 0.5f;
    m_node->m_tessellationEnabled = 1;
    m_node->m_material.m_colourR.m_currentValue = 0.2f;
    m_node->m_lineParameters.m_linesVisible.m_currentValue = 1.0f;
    // The radius already has this value, so writing it once more must not count as a change.
    m_node->m_radius = 1.0f;
    m_node->Update(m_ctx, m_manager.get());
    m_node->UpdateHierarchy(nullptr, m_ctx, m_manager.get());
    EXPECT_EQ(m_node->GetBuildCount(), built);
    EXPECT_EQ(m_node->m_positionBuffer.Get(), positions);

    m_node->m_radius = 2.0f;
    m_node->UpdateGeometry();
    // The second call finds nothing changed, so the two calls together add one build.
    m_node->UpdateGeometry();
    EXPECT_EQ(m_node->GetBuildCount(), built + 1);
    float bounds[6];
    m_node->GetLocalBounds(bounds);
    EXPECT_NEAR(bounds[3], 2.0f, 1e-5f);

    // NaN compares unequal even to itself, so a comparison with the last built value reports a
    // change on each call. The three calls bring the count to built + 2, + 3 and + 4.
    m_node->m_radius = std::nanf("");
    for (uint32_t k = 1; k <= 3; ++k)
    {
        m_node->UpdateGeometry();
        EXPECT_EQ(m_node->GetBuildCount(), built + 1 + k);
    }
}

// A 16384 x 16384 plane needs 4,295,491,600 bytes of positions: refused
// with one warning naming it, not retried until a value changes.
TEST_F(Primitive3DNodeGLTest, AMeshPastTheBufferLimitIsRefusedOnce)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    m_node->m_shapeType = Primitive3DNode::kPlane;
    // 16385 * 16385 vertices of 16 bytes exceed 2^32 by 524304. A byte count kept in 32 bits would
    // wrap to that small number and pass a size check, so the full number is expected in the
    // warning.
    m_node->m_subdivisionsX = 16384;
    m_node->m_subdivisionsY = 16384;
    m_node->UpdateGeometry();
    EXPECT_FALSE(m_node->HasGeometry());
    const std::vector<TestSupport::CapturedReport> first = reports.Take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].severity, Core::Warning);
    EXPECT_NE(first[0].text.find("Plane"), std::string::npos) << first[0].text;
    EXPECT_NE(first[0].text.find("4295491600"), std::string::npos) << first[0].text;
    // Read after the refusal, so the comparison shows that a refused mesh is remembered like a
    // built one. Take has emptied the capture, which is why a count of 0 means no second warning.
    const uint32_t built = m_node->GetBuildCount();
    m_node->UpdateGeometry();
    EXPECT_EQ(m_node->GetBuildCount(), built);
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(Submit(), nullptr);

    m_node->m_subdivisionsY = 4;
    m_node->UpdateGeometry();
    EXPECT_TRUE(m_node->HasGeometry());
}

TEST_F(Primitive3DNodeGLTest, EngineDefaultsDrawARadiusOneSphere)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Update builds the mesh by itself; no explicit UpdateGeometry is needed before the first
    // frame.
    m_node->Update(m_ctx, m_manager.get());
    ASSERT_TRUE(m_node->HasGeometry());
    EXPECT_EQ(m_node->m_vertexCount, 402u);
    EXPECT_EQ(m_node->m_triangleCount, 800u);
    float bounds[6];
    m_node->GetLocalBounds(bounds);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(bounds[i], -1.0f, 1e-5f);
        EXPECT_NEAR(bounds[i + 3], 1.0f, 1e-5f);
    }
    const EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_enabled, 1);
    EXPECT_EQ(element->m_geometry->m_vertexCount, 2400u);
    EXPECT_FLOAT_EQ(element->m_state.m_objectState.GetGrowTime(), 1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// The 16 columns are 0.125 apart in clip space with centres at odd multiples of 0.0625, so no
// centre falls on the window's limits 0 and 0.5, where rounding would decide.
constexpr uint32_t kRevealSide = 16;

// The reveal test reads the reveal time the positions carry in w,
// interpolated across the triangle: a deformer writing t = x into w over a
// plane filling the target, Reveal 0.5 and Reveal Back 0 keep the columns
// with 0 <= x < 0.5 only, and only once the reveal-time deformer marked
// the context; unmarked, the whole plane is drawn.
TEST_F(Primitive3DNodeGLTest, RevealKeepsThePixelsWhoseInterpolatedTimeLiesInTheWindow)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Primitive3DShapeMesh mesh = UnitPlane(4);
    ASSERT_TRUE(m_node->UploadShapeMesh(mesh));
    // Doubled to cover the clip square; y mirrored, so the plane's
    // counter-clockwise quads face the camera as the draws expect.
    for (const Core::Vector4& p : mesh.m_positions)
        m_deformer.m_moved.insert(m_deformer.m_moved.end(), {2.0f * p.x, -2.0f * p.y, 0.5f, 2.0f * p.x});
    m_node->AddChild(&m_deformer);
    m_node->m_reveal.m_currentValue = 0.5f;
    m_node->m_revealBack.m_currentValue = 0.0f;

    // Renders one frame and returns, for each column, how many of its pixels were drawn. With
    // `marked` set, a reveal-time deformer joins the node for that frame only.
    auto drawnColumns = [&](bool marked) {
        FertilizerTimeGeneratorDeformerNode reveal;
        reveal.SetEndTime(kLongTime);
        if (marked)
            m_node->AddChild(&reveal);
        BindTarget(kRevealSide, kRevealSide);
        const EffectRenderElement* element = Submit();
        std::vector<uint32_t> columns(kRevealSide, 0);
        // A missing element leaves the columns at zero, so the comparisons outside report it and
        // nothing is read through a null pointer.
        if (element)
        {
            EXPECT_EQ(element->m_fertilizer, marked ? 1 : 0);
            m_manager->PrepareFrame(m_ctx);
            m_manager->RenderDrawcallsForRenderPass(m_ctx, 0);
            ReadTarget();
            // The mask drops the top byte, so a pixel counts as drawn when one of its colour
            // channels is not zero. A fully drawn column counts 16.
            for (uint32_t y = 0; y < kRevealSide; ++y)
                for (uint32_t x = 0; x < kRevealSide; ++x)
                    columns[x] += (Texel(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
        }
        // Has to follow the drawing, as it gives back the deformed buffers that the draw call
        // reads.
        m_manager->RenderPostRenderOperations(m_ctx);
        if (marked)
            m_node->RemoveChild(&reveal);
        return columns;
    };

    // Reveal is already 0.5 here, so a full picture shows that the value has no effect while the
    // context is unmarked.
    const std::vector<uint32_t> whole = drawnColumns(false);
    for (uint32_t x = 0; x < kRevealSide; ++x)
        EXPECT_EQ(whole[x], kRevealSide) << "column " << x;
    const std::vector<uint32_t> revealed = drawnColumns(true);
    for (uint32_t x = 0; x < kRevealSide; ++x)
    {
        // The column's pixel centre in clip x is its reveal time.
        const float t = (float(x) + 0.5f) / float(kRevealSide) * 2.0f - 1.0f;
        // Column 8 has t = 0.0625 and column 11 has t = 0.4375, while column 12 is already at
        // 0.5625. Columns 8 to 11 are therefore drawn in full and the other twelve stay empty.
        EXPECT_EQ(revealed[x], t >= 0.0f && t < 0.5f ? kRevealSide : 0u) << "column " << x << " at t " << t;
    }
}

// Calls the falloff function from the included shader header, so the test follows any change made
// there. One group of eight threads handles one case per thread, which is why a single dispatched
// group fills the output.
const char* kTessellationKernel = R"(
#include "CameraProjectionHelpers.h"
RWStructuredBuffer<float> Out : PROBEOUT;
// distance, factor, near, far
static const float4 kCases[8] = {float4(7.5, 4, 0, 15), float4(15.5, 4, 0, 15), float4(0, 4, 0, 15),
                                 float4(1000, 4, 0, 15), float4(6, 8, 2, 10), float4(1, 8, 2, 10),
                                 float4(5, 0.25, 0, 15), float4(3, 4, 5, 5)};
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float4 c = kCases[id.x];
    Out[id.x] = DistanceTessellationFactor(c.x, c.y, c.z, c.w);
}
technique11 Factors { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The distance falloff of the tessellated draws: F x (1 - saturate((d -
// near) / (far - near))), never below 1, on the GPU.
TEST_F(Primitive3DNodeGLTest, TessellationFactorFallsLinearlyToOneAtTheFarDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude include;
    ASSERT_TRUE(shader->CreateFromMemory("UnknownShader", kTessellationKernel, std::strlen(kTessellationKernel),
                                         &include, nullptr, 0))
        << shader->GetLastError();
    const std::vector<float> zeros(8, 0.0f);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // Eight elements of 4 bytes. The last flag differs from the other buffers made here because
    // the shader writes to this one through its unordered access view.
    ASSERT_TRUE(out->Create(8, 4, false, true, zeros.data()));
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Factors")));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    shader->Dispatch(m_ctx, 1, 1, 1);
    const std::vector<float> factors = Read<float>(out.Get());
    // Factor 4, near 0, far 15: 2 half way, 1 beyond, 4 at the camera;
    // factor 8 from 2 to 10: 4 at 6, 8 inside the near distance; a factor
    // below 1 stays 1; an empty range cuts to 1 past the near distance only.
    const float expected[8] = {2.0f, 1.0f, 4.0f, 1.0f, 4.0f, 8.0f, 1.0f, 4.0f};
    // Worked through, case 0 is 4 * (1 - 7.5 / 15) = 2 and case 4 is 8 * (1 - (6 - 2) / 8) = 4. At
    // distance 15.5 the factor would drop to 0 and is held at 1.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(factors[i], expected[i], 1e-5f) << "case " << i;
}

// A deformer may hand back a buffer of its own as the positions and drop
// it later: the positions the node keeps for the next frame stay alive.
TEST_F(Primitive3DNodeGLTest, KeptPositionsOutliveADeformerThatDropsItsOwnBuffer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Primitive3DShapeMesh mesh = UnitPlane(2);
    ASSERT_TRUE(m_node->UploadShapeMesh(mesh));
    std::vector<float> raised;
    for (const Core::Vector4& p : mesh.m_positions)
        raised.insert(raised.end(), {p.x, p.y, 0.25f, 0.0f});
    m_deformer.m_own = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(m_deformer.m_own->Create(uint32_t(mesh.m_positions.size()), 16, false, false, raised.data()));
    // A plain pointer for comparing addresses, which adds no reference and so cannot keep the
    // buffer alive by itself.
    D3D11::StructuredBuffer* own = m_deformer.m_own.Get();
    m_node->AddChild(&m_deformer);

    ASSERT_NE(Submit(true), nullptr);
    m_manager->RenderPostRenderOperations(m_ctx);
    ASSERT_EQ(m_node->m_previousPositionBuffer, own);
    // The deformer lets go of its buffer before the next frame draws with
    // the kept one.
    m_deformer.m_own = nullptr;
    // With m_own empty the deformer goes back to copying into the buffer it is handed, so this
    // frame's positions end up somewhere other than in the dropped buffer.
    m_deformer.m_moved = raised;
    const EffectRenderElement* element = Submit(true);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_deformContext.m_previousDeformedVertices, own);
    // From here on the buffer exists only through the hold the node took on it; without that, this
    // read would touch a destroyed object.
    EXPECT_NEAR(Read<float>(own)[2], 0.25f, 1e-6f);
    m_manager->RenderPostRenderOperations(m_ctx);
    // The second cleanup swaps the dropped buffer for this frame's positions, which hold the same
    // raised plane at z = 0.25.
    EXPECT_NE(m_node->m_previousPositionBuffer, own);
    EXPECT_NEAR(Read<float>(m_node->m_previousPositionBuffer)[2], 0.25f, 1e-6f);
}

} // namespace
} // namespace Halvenmark::Fwd
