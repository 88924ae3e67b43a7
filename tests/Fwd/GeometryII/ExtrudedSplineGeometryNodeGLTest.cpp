/*
 * Feeds splines and node trails to a node that generates a tube around them, then compares the
 * generated buffers with values worked out on the CPU. Submitting the node fixes the mesh size,
 * allocates the buffers and queues a job, and running that job fills them, so Frame does both
 * before a test reads anything. The mesh is a stack of rings along the path: ring s holds R
 * vertices starting at s * R, and S segments need S + 1 rings. For the parameter tests, a probe
 * effect takes the generator's place and writes the values it was given into the position buffer.
 * The fixture owns the sources, and TearDown unlinks them before it destroys them.
 */
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/GeometryII/NodeTrailNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The extruded spline on the software device: the sizes of the mesh it
// allocates, the tube, ribbon and indices its passes generate (read back
// and compared with the layout computed here), its deformers, and, through
// a probe effect, the values it hands a generator effect.

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kExtrudedSplineParameterProbe;
extern const size_t kExtrudedSplineParameterProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

// Top bit of a winged-edge word. The tube test expects it on the third word of each edge, with the
// vertex index in the bits below.
constexpr uint32_t kFlipped = 0x80000000u;

// Matches the 16-byte elements of the position and normal buffers, and also serves as one row of
// the probe's output.
struct TubeFloat4
{
    float x, y, z, w;
};

// Knots through the positions, each segment heading for the next with
// tangents along it (closing back to the first when looping).
std::vector<Scenegraph::SplinePoint> Knots(std::initializer_list<Core::Vector3> positions, bool looping)
{
    // Needs at least two positions, because the last knot of an open path looks back at i - 1. For
    // (0,0,0) and (2,0,0) both knots get the tangent (2,0,0): the first from the segment ahead,
    // the last from the segment behind it.
    std::vector<Scenegraph::SplinePoint> knots;
    for (const Core::Vector3& p : positions)
    {
        Scenegraph::SplinePoint knot;
        knot.m_position = p;
        knots.push_back(knot);
    }
    const size_t n = knots.size();
    for (size_t i = 0; i < n; ++i)
    {
        const size_t next = looping ? (i + 1) % n : std::min(i + 1, n - 1);
        const size_t from = next == i ? i - 1 : i;
        knots[i].m_nextPosition = knots[next].m_position;
        knots[i].m_tangent = knots[from == i ? next : i].m_position - knots[from].m_position;
    }
    // A second pass, because a knot's next tangent belongs to a later knot, or to the first one
    // when looping, and all tangents must be known by then.
    for (size_t i = 0; i < n; ++i)
        knots[i].m_nextTangent = knots[looping ? (i + 1) % n : std::min(i + 1, n - 1)].m_tangent;
    return knots;
}

// Moves every position of the mesh it is handed up by one, on the GPU.
class LiftDeformer : public BaseObjectDeformerNode
{
public:
    // Reads the positions back, lifts them and copies them over the same buffer, so the returned
    // set is the one that came in. The call counter lets a test see that a frame deforms the mesh
    // just once.
    DeformBufferSet DeformObject(RenderContext& /*ctx*/, const DeformBufferSet& buffers) override
    {
        ++m_calls;
        std::vector<TubeFloat4> positions = Platform::Gpu::Test::ReadBufferAs<TubeFloat4>(
            D3D11::GpuDevice(), D3D11::GpuContext(), buffers.m_positions->m_buffer.Get());
        positions.resize(buffers.m_positions->m_elementCount);
        for (TubeFloat4& p : positions)
            p.y += 1.0f;
        auto moved = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // CopyResource needs buffers of equal size, hence the same element count and the 16-byte
        // stride.
        if (moved->Create(uint32_t(positions.size()), 16, false, false, positions.data()))
            D3D11::GpuContext()->CopyResource(buffers.m_positions->m_buffer.Get(), moved->m_buffer.Get());
        return buffers;
    }
    int m_calls = 0;
};

class ExtrudedSplineGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Made only with a device, so TearDown can use m_node to tell whether there is anything to
        // take apart.
        m_node = std::make_unique<ExtrudedSplineGeometryNode>();
        m_node->SetEndTime(kLongTime);
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = 0.1f;
    }
    void TearDown() override
    {
        if (m_node)
        {
            // Drops the frame's queued job and elements while the node they belong to still
            // exists.
            m_manager->ResetFrame();
            m_context->ClearState();
            // The input, the child list and the colour sources refer to other nodes by pointer, so
            // every link is cut before the nodes on either end go.
            m_node->m_splineSources.ClearNodes();
            m_node->ClearChildren();
            m_node.reset();
            for (auto& spline : m_splines)
                spline->m_colourSource.ClearNodes();
            m_splines.clear();
            m_trails.clear();
            m_probe.Reset();
            m_videos.clear();
            // After the videos, since each video's output is a raw pointer to one of these
            // textures.
            m_textures.clear();
        }
        // Outside the condition, because the manager is created with the fixture even when there
        // is no device.
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    SplineNode& AddSpline(std::initializer_list<Core::Vector3> positions, bool looping = false)
    {
        // Held by pointer, so the reference returned here stays valid when later splines make the
        // vector grow.
        m_splines.push_back(std::make_unique<SplineNode>());
        SplineNode& spline = *m_splines.back();
        spline.SetEndTime(kLongTime);
        const std::vector<Scenegraph::SplinePoint> knots = Knots(positions, looping);
        spline.m_looping = looping;
        spline.SetPoints(knots.data(), int32_t(knots.size()));
        // The records as the knots give them, whatever the path would make.
        EXPECT_TRUE(spline.UpdateKnotBuffer());
        // The order of these calls is the order of the node's sources, which decides whose colours
        // and whose trail settings count.
        m_node->m_splineSources.AddNode(&spline);
        return spline;
    }
    // A trail along x of `points` points, 0.1 s apart.
    NodeTrailNode& AddTrail(int32_t points)
    {
        m_trails.push_back(std::make_unique<NodeTrailNode>());
        NodeTrailNode& trail = *m_trails.back();
        trail.SetEndTime(kLongTime);
        // A context of its own, so that stepping the trail leaves the fixture's time alone. Point
        // k lies at x = k.
        RenderContext ctx;
        ctx.m_timeStep = 0.1f;
        for (int32_t k = 0; k < points; ++k)
        {
            trail.m_worldMatrix.SetTranslation(float(k), 0.0f, 0.0f);
            trail.UpdateTrail(ctx);
        }
        m_node->m_splineSources.AddNode(&trail);
        return trail;
    }
    void RampOn(SplineNode& spline, uint32_t rgba)
    {
        // The texture holds one texel with red in the lowest byte: 0xFF0000FF is opaque red and
        // 0xFF00FF00 opaque green.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        ASSERT_TRUE(m_textures.back()->Create(1, 1, 1, Format::R8G8B8A8_Unorm, false, &rgba, 4));
        m_videos.push_back(std::make_unique<VideoProcessingBaseNode>());
        m_videos.back()->SetEndTime(kLongTime);
        m_videos.back()->m_outputTexture = m_textures.back().Get();
        spline.m_colourSource.AddNode(m_videos.back().get());
    }
    // Replaces the node's generator with the probe. After the next Frame the position buffer holds
    // parameters and not points, so each row must be read by its meaning in the probe.
    void UseProbe()
    {
        m_probe = m_ctx.Services()->SharedBuiltInEffect("ExtrudedSplineGLTest/probe",
                                                        EmbeddedEffectBlob::kExtrudedSplineParameterProbe,
                                                        EmbeddedEffectBlob::kExtrudedSplineParameterProbeSize);
        ASSERT_NE(m_probe->GetTechniqueByName("GenerateVertices"), nullptr);
        m_node->m_generatorShader = m_probe.Get();
    }

    // One frame: the draw, then the jobs the draw queued, run as a frame
    // runs them before its passes.
    void Frame()
    {
        // Clears the previous frame's jobs and elements. Those of this frame stay listed
        // afterwards, so tests can look at them until the next call.
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        m_manager->RenderPreRenderOperations(m_ctx);
    }

    template <typename T>
    std::vector<T> Read(const D3D11::StructuredBuffer* buffer)
    {
        if (!buffer)
            return {};
        std::vector<T> out = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        // Brought to the length the element count and stride describe, whatever size the read
        // returned.
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        return out;
    }
    std::vector<uint32_t> ReadIndices(const D3D11::IndexBuffer* buffer, size_t count)
    {
        std::vector<uint32_t> out =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_indexBuffer.Get());
        // Holds exactly count entries, so that it can be compared directly with the index data the
        // passes generated.
        out.resize(count);
        return out;
    }
    // A missing buffer reads as an empty vector, and at() then throws and fails the test where
    // operator[] would read out of range.
    uint32_t Count(const Core::Ref<D3D11::StructuredBuffer>& buffer) { return Read<uint32_t>(buffer.Get()).at(0); }

    std::unique_ptr<ExtrudedSplineGeometryNode> m_node;
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager = std::make_unique<RenderManager>();
    std::vector<std::unique_ptr<SplineNode>> m_splines;
    std::vector<std::unique_ptr<NodeTrailNode>> m_trails;
    std::vector<std::unique_ptr<VideoProcessingBaseNode>> m_videos;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    SharedRef<BaseShader> m_probe;
};

TEST_F(ExtrudedSplineGeometryNodeGLTest, DefaultsSizeTheMeshAndQueueOneJob)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetDefaultGeneratorShader(), nullptr);
    float bounds[6];
    // The order is min x, y, z, then max x, y, z. Before anything is generated the box is as large
    // as a float allows.
    m_node->GetLocalBounds(bounds);
    EXPECT_EQ(bounds[0], -std::numeric_limits<float>::max());
    EXPECT_EQ(bounds[5], std::numeric_limits<float>::max());
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_radius.m_currentValue = 0.1f;
    m_manager->ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    // A second draw in the same frame must not generate the mesh again: the job stays single while
    // each draw adds its own element.
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->GetRenderJob());
    EXPECT_EQ(m_node->GetRenderJob()->GetOrder(), 1);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 2) << "one surface for each draw";
    // The default 4 columns and 1000 segments give 4 * 1001 = 4004 vertices and 2 * 4 * 1000 =
    // 8000 triangles.
    EXPECT_EQ(m_node->m_vertexCount, 4004);
    EXPECT_EQ(m_node->m_triangleCount, 8000);
    // Drawing counts corners: 3 * 8000 = 24000 for the surface. The lines use two indices for each
    // triangle, 16000 in all, which makes 8000 lines.
    EXPECT_EQ(m_node->GetDrawGeometry()->m_vertexCount, 24000u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_vertexCount, 16000u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_primitiveCount, 8000u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_indexBuffer, m_node->m_renderLineIndexBuffer.Get());
    EXPECT_EQ(Count(m_node->m_vertexCountBuffer), 4004u);
    EXPECT_EQ(Count(m_node->m_indexCountBuffer), 24000u);
    EXPECT_EQ(Count(m_node->m_cornerCountBuffer), 24000u);
    EXPECT_EQ(Count(m_node->m_lineIndexCountBuffer), 16000u);
    EXPECT_EQ(m_node->m_geometry.m_vertexBuffers[0], m_node->m_positionBuffer.Get());
    // This geometry states its primitive count in indices, 24000, and not in triangles.
    EXPECT_EQ(m_node->m_geometry.m_primitiveCount, 24000u);

    // Runs the job directly. The bounds change from unlimited to those of the sources only once it
    // has run.
    m_node->GetRenderJob()->Execute(m_ctx, m_manager.get());
    // The spline's drawing does not exist yet: its bounds are -1..1, grown
    // by the radius.
    m_node->GetLocalBounds(bounds);
    EXPECT_FLOAT_EQ(bounds[0], -1.1f);
    EXPECT_FLOAT_EQ(bounds[4], 1.1f);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, StraightSplineGivesATubeOfTheRadius)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    // Small enough to check every vertex and index: 9 rings of 4 vertices are 36 vertices.
    constexpr int32_t R = 4, S = 8;
    m_node->m_radialSegments = R;
    m_node->m_splineSegments = S;
    m_node->m_radius.m_currentValue = 0.1f;
    Frame();
    ASSERT_EQ(m_node->m_vertexCount, R * (S + 1));
    const std::vector<TubeFloat4> positions = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    const std::vector<TubeFloat4> normals = Read<TubeFloat4>(m_node->m_normalBuffer.Get());
    const std::vector<float> uvs = Read<float>(m_node->m_uvBuffer.Get());
    const std::vector<uint32_t> colours = Read<uint32_t>(m_node->m_colourBuffer.Get());
    for (int32_t v = 0; v < R * (S + 1); ++v)
    {
        SCOPED_TRACE(v);
        const TubeFloat4& p = positions[v];
        // The spline runs along x, so the distance from the x axis is the tube's radius at every
        // vertex.
        EXPECT_NEAR(std::sqrt(p.y * p.y + p.z * p.z), 0.1f, 1e-5f);
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        EXPECT_NEAR(std::sqrt(normals[v].y * normals[v].y + normals[v].z * normals[v].z), 1.0f, 1e-5f);
        // u is the column over R and reaches only 0.75, since the ring has no extra vertex at the
        // seam. v is the ring over S and runs from 0 to 1.
        EXPECT_FLOAT_EQ(uvs[2 * v], float(v % R) / float(R));
        EXPECT_FLOAT_EQ(uvs[2 * v + 1], float(v / R) / float(S));
        EXPECT_EQ(colours[v], 0xFFFFFFFFu);
    }
    for (int32_t j = 0; j < R; ++j)
    {
        EXPECT_NEAR(positions[j].x, 0.0f, 1e-5f);
        // The last ring starts at vertex 8 * 4 = 32 and lies at the spline's end.
        EXPECT_NEAR(positions[S * R + j].x, 2.0f, 1e-3f);
    }

    const std::vector<uint32_t> triangles = Read<uint32_t>(m_node->m_triangleIndexBuffer.Get());
    const std::vector<uint32_t> lines = Read<uint32_t>(m_node->m_lineIndexBuffer.Get());
    const std::vector<uint32_t> edges = Read<uint32_t>(m_node->m_wingedEdgeBuffer.Get());
    const std::vector<uint32_t> polygons = Read<uint32_t>(m_node->m_polygonOffsetCountBuffer.Get());
    const uint32_t t = uint32_t(m_node->m_triangleCount);
    // The index buffers used for drawing must hold the same data as the structured buffers the
    // passes write.
    EXPECT_EQ(ReadIndices(m_node->m_renderTriangleIndexBuffer.Get(), 3 * t), triangles);
    EXPECT_EQ(ReadIndices(m_node->m_renderLineIndexBuffer.Get(), 2 * t), lines);
    for (uint32_t s = 0; s < S; ++s)
        for (uint32_t j = 0; j < R; ++j)
        {
            SCOPED_TRACE(testing::Message() << "segment " << s << " column " << j);
            const uint32_t q = s * R + j;
            // The four corners of a quad: a and b on ring s, c and d on the next ring. The last
            // column wraps to the first, so segment 0, column 3 gives a = 3, b = 0, c = 7, d = 4.
            const uint32_t a = s * R + j, b = s * R + (j + 1) % R, c = (s + 1) * R + j, d = (s + 1) * R + (j + 1) % R;
            // The vertex one ring back. Ring 0 wraps to the last ring: (0 + 8) % 9 = 8. Adding S
            // in place of subtracting 1 keeps the unsigned value from going below zero.
            const uint32_t prev = ((s + S) % (S + 1)) * R + j;
            // The column before, wrapped the same way: column 0 gives column 3.
            const uint32_t jp = s * R + (j + R - 1) % R;
            EXPECT_EQ(std::vector<uint32_t>(triangles.begin() + 6 * q, triangles.begin() + 6 * q + 6),
                      (std::vector<uint32_t>{a, c, b, b, c, d}));
            // Each quad lists only the side along its ring and the side along the tube. The
            // neighbouring quads supply the other two.
            EXPECT_EQ(std::vector<uint32_t>(lines.begin() + 4 * q, lines.begin() + 4 * q + 4),
                      (std::vector<uint32_t>{a, b, a, c}));
            // Two edges of four words, a to b and a to c. The first two words are the ends, and
            // the last two are vertices from the quads on either side of the edge.
            EXPECT_EQ(std::vector<uint32_t>(edges.begin() + 8 * q, edges.begin() + 8 * q + 8),
                      (std::vector<uint32_t>{a, b, c | kFlipped, prev, a, c, jp | kFlipped, b}));
            // Offset and count pairs, one for each triangle: the quad's six indices split at 6 * q
            // and 6 * q + 3.
            EXPECT_EQ(std::vector<uint32_t>(polygons.begin() + 4 * q, polygons.begin() + 4 * q + 4),
                      (std::vector<uint32_t>{6 * q, 3, 6 * q + 3, 3}));
        }
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, FewRadialSegmentsGiveARibbon)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_radius.m_currentValue = 0.1f;
    // Both 0 and 1 act as two columns, so the two runs must give the same mesh.
    for (int32_t radial : {0, 1})
    {
        SCOPED_TRACE(radial);
        m_node->m_radialSegments = radial;
        // One spline segment acts as two.
        m_node->m_splineSegments = 1;
        Frame();
        // Two columns on three rings make 6 vertices, and 2 * 2 columns * 2 segments make 8
        // triangles, the same formulas as for a tube.
        ASSERT_EQ(m_node->m_vertexCount, 2 * 3);
        ASSERT_EQ(m_node->m_triangleCount, 2 * 2 * 2);
        const std::vector<TubeFloat4> positions = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
        const std::vector<TubeFloat4> normals = Read<TubeFloat4>(m_node->m_normalBuffer.Get());
        for (int32_t v = 0; v < 6; ++v)
        {
            // Even vertices lie on one side of the spline and odd ones on the other, a radius away
            // in y.
            EXPECT_NEAR(positions[v].y, v % 2 == 0 ? -0.1f : 0.1f, 1e-6f) << v;
            EXPECT_NEAR(positions[v].z, 0.0f, 1e-6f) << v;
            // The ribbon lies flat in the xy plane, so its normals point along z. Which of the two
            // ways they point is left open.
            EXPECT_NEAR(std::fabs(normals[v].z), 1.0f, 1e-6f) << v;
            EXPECT_NEAR(normals[v].y, 0.0f, 1e-6f) << v;
        }
        const std::vector<uint32_t> triangles = Read<uint32_t>(m_node->m_triangleIndexBuffer.Get());
        const std::vector<uint32_t> lines = Read<uint32_t>(m_node->m_lineIndexBuffer.Get());
        for (uint32_t s = 0; s < 2; ++s)
        {
            // With two columns, the quad from column 1 back to column 0 would cover the same strip
            // again. Its place in the buffers stays, so the counts still hold, but all its indices
            // are 0 and draw nothing.
            const uint32_t real = 2 * s, degenerate = 2 * s + 1;
            EXPECT_EQ(std::vector<uint32_t>(triangles.begin() + 6 * real, triangles.begin() + 6 * real + 6),
                      (std::vector<uint32_t>{2 * s, 2 * s + 2, 2 * s + 1, 2 * s + 1, 2 * s + 2, 2 * s + 3}));
            EXPECT_EQ(std::vector<uint32_t>(triangles.begin() + 6 * degenerate, triangles.begin() + 6 * degenerate + 6),
                      std::vector<uint32_t>(6, 0));
            EXPECT_EQ(std::vector<uint32_t>(lines.begin() + 4 * degenerate, lines.begin() + 4 * degenerate + 4),
                      std::vector<uint32_t>(4, 0));
        }
    }
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, LoopingSplineClosesTheTube)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}, {1, 0, 2}}, true);
    // Ten segments for each of the three sides, so ring 10 should lie at the second knot.
    m_node->m_splineSegments = 30;
    m_node->m_radius.m_currentValue = 0.1f;
    Frame();
    const std::vector<TubeFloat4> positions = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    const int32_t R = 4, S = 30;
    // The mean of a ring's vertices lies on the path, which leaves the radius and the ring's
    // rotation out of the comparison.
    auto centre = [&](int32_t s) {
        TubeFloat4 c{0, 0, 0, 0};
        for (int32_t j = 0; j < R; ++j)
        {
            c.x += positions[s * R + j].x / R;
            c.y += positions[s * R + j].y / R;
            c.z += positions[s * R + j].z / R;
        }
        return c;
    };
    // The closing ring is stored separately from ring 0, although both lie at the same place.
    const TubeFloat4 first = centre(0), last = centre(S);
    EXPECT_NEAR(first.x, 0.0f, 1e-4f);
    EXPECT_NEAR(last.x, first.x, 1e-3f);
    EXPECT_NEAR(last.z, first.z, 1e-3f);
    EXPECT_NEAR(centre(S / 3).x, 2.0f, 0.05f);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, DeformerChildMovesTheGeneratedVertices)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_radialSegments = 4;
    m_node->m_splineSegments = 4;
    m_node->m_radius.m_currentValue = 0.1f;
    LiftDeformer deformer;
    deformer.SetEndTime(kLongTime);
    m_node->AddChild(&deformer);
    Frame();
    EXPECT_EQ(deformer.m_calls, 1);
    // The tube's axis has moved from y = 0 to y = 1, and measured from there the radius is
    // unchanged.
    for (const TubeFloat4& p : Read<TubeFloat4>(m_node->m_positionBuffer.Get()))
        EXPECT_NEAR(std::sqrt((p.y - 1.0f) * (p.y - 1.0f) + p.z * p.z), 0.1f, 1e-5f);
    // A geometry input asking for the deformed mesh does not move it again.
    m_node->RunDeformerPass(m_ctx);
    EXPECT_EQ(deformer.m_calls, 1);
    // The deformer is a local of this test and ends before TearDown runs, so it is unlinked here.
    m_node->ClearChildren();
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, FewerThanTwoPointsDrawNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The first frame has no source at all, and the next has a trail of a single point. Neither
    // allocates buffers nor adds an element.
    Frame();
    EXPECT_EQ(m_node->m_positionBuffer.Get(), nullptr);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    AddTrail(1);
    Frame();
    EXPECT_EQ(m_node->m_positionBuffer.Get(), nullptr);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    EXPECT_FALSE(m_node->HasGeometry());
    // An inactive source counts for nothing; a second point makes a tube.
    m_trails[0]->m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    // Adds the trail's second point, at x = 1, which would be enough for a tube.
    RenderContext step;
    step.m_timeStep = 0.1f;
    m_trails[0]->UpdateTrail(step);
    m_trails[0]->SetActiveFlag(false);
    // The two points do not count while the trail is inactive, and switching it back on is all the
    // next frame needs.
    Frame();
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    m_trails[0]->SetActiveFlag(true);
    Frame();
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
    EXPECT_TRUE(m_node->HasGeometry());
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, BuffersGoBackToTheCache)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_splineSegments = 16;
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    Frame();
    // The previous positions come from the frame before, so it takes two frames until the node
    // holds its full set of buffers. Only then is the pool's size a fair starting point.
    Frame();
    EXPECT_NE(m_node->m_previousPositionBuffer.Get(), nullptr);
    const int32_t pooled = cache.m_structuredBuffers.GetCount();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(cache.m_structuredBuffers.GetCount(), pooled) << "a steady tube reuses its buffers";
    // Gives up the previous positions. The current buffers go in the next frame, when the node
    // finds no source left.
    m_node->ResetState();
    EXPECT_EQ(m_node->m_previousPositionBuffer.Get(), nullptr);
    m_node->m_splineSources.ClearNodes();
    Frame();
    EXPECT_EQ(m_node->m_positionBuffer.Get(), nullptr);
    EXPECT_EQ(m_node->m_normalBuffer.Get(), nullptr);
    EXPECT_EQ(m_node->m_renderLineIndexBuffer.Get(), nullptr);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, GeneratorEffectReceivesFadesLoopingAndTail)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    UseProbe();
    // Both fades are switched on so that the looping case below can show them being overridden,
    // and the zero durations and age test the lower limits.
    m_node->m_fadeAlpha = 1;
    m_node->m_fadeScale = 1;
    m_node->m_fadeFrontDuration.m_currentValue = 0.0f;
    m_node->m_fadeBackDuration.m_currentValue = 0.0f;
    m_node->m_maxVisibleAge.m_currentValue = 0.0f;
    m_node->m_radius.m_currentValue = 0.25f;
    AddSpline({{0, 0, 0}, {2, 0, 0}, {1, 0, 2}}, true);
    Frame();
    std::vector<TubeFloat4> p = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    // The fade durations set to 0 arrive as 0.01.
    EXPECT_FLOAT_EQ(p[0].x, 0.01f);
    EXPECT_FLOAT_EQ(p[0].y, 0.01f);
    EXPECT_FLOAT_EQ(p[0].w, 1.0f) << "looping";
    EXPECT_FLOAT_EQ(p[1].x, 0.0f) << "a closed tube does not fade";
    EXPECT_FLOAT_EQ(p[1].y, 0.0f);
    EXPECT_FLOAT_EQ(p[1].z, 0.0f);
    EXPECT_FLOAT_EQ(p[1].w, 1.0f);
    // The number of points in the list: the three knots of the spline.
    EXPECT_FLOAT_EQ(p[2].x, 3.0f);
    EXPECT_FLOAT_EQ(p[2].y, 0.25f);
    EXPECT_FLOAT_EQ(p[4].w, 0.1f);

    // A trail of 20 points copied last: no looping, cut at its clock - 0.1.
    NodeTrailNode& trail = AddTrail(20);
    // The trail is the last source, so its settings replace the looping ones, and the two fade
    // flags now reach the effect as 1.
    Frame();
    p = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    // The visible age was set to 0, yet the trail keeps its last 0.1 s.
    const float tail = float(trail.GetClock()) - 0.1f;
    const int32_t first = trail.FindPointBeforeTime(tail);
    EXPECT_EQ(first, 19) << "the newest stamp, 1.9, is the tail time itself";
    EXPECT_FLOAT_EQ(p[0].z, tail);
    EXPECT_FLOAT_EQ(p[0].w, 0.0f);
    EXPECT_FLOAT_EQ(p[1].x, 1.0f);
    EXPECT_FLOAT_EQ(p[1].y, 1.0f);
    EXPECT_FLOAT_EQ(p[1].z, 1.0f) << "trail mode";
    EXPECT_FLOAT_EQ(p[1].w, 2.0f) << "two source rows";
    // Trail points before the tail are left out: 3 knots and 20 - 19 = 1 kept point make 4.
    EXPECT_FLOAT_EQ(p[2].x, float(3 + 20 - first));
    // The trail's kept points follow the spline's knots in the list.
    EXPECT_FLOAT_EQ(p[4].y, trail.GetPointTimes()[19]);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, LastSplineWithAColourSourceGivesTheRamp)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    UseProbe();
    SplineNode& red = AddSpline({{0, 0, 0}, {1, 0, 0}});
    SplineNode& green = AddSpline({{0, 1, 0}, {1, 1, 0}});
    // The last spline has no colour source and must be passed over, which leaves green, the later
    // of the two that have one.
    AddSpline({{0, 2, 0}, {1, 2, 0}});
    RampOn(red, 0xFF0000FFu);
    RampOn(green, 0xFF00FF00u);
    Frame();
    std::vector<TubeFloat4> p = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    // The probe reports -1 when it is given no ramp, even though two splines have a colour source
    // linked.
    EXPECT_FLOAT_EQ(p[3].x, -1.0f) << "spline colours are off";
    m_node->m_useSplineColours = 1;
    Frame();
    p = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    // Red 0 and green 1, the colour of the second spline's texel.
    EXPECT_FLOAT_EQ(p[3].x, 0.0f);
    EXPECT_FLOAT_EQ(p[3].y, 1.0f);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, GeometryInputsGatherTheTube)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_splineSegments = 10;
    m_node->m_radius.m_currentValue = 0.1f;
    ObjectNodeInput input("Object", Core::kManyLinkInput);
    input.AddNode(m_node.get());
    ObjectGeometryDesc desc;
    // The input can use the tube only after a frame has generated it. Resolving it does not
    // trigger the generation.
    EXPECT_FALSE(input.ResolveGeometry(desc, m_ctx, true, 0)) << "nothing generated yet";
    Frame();
    ASSERT_TRUE(input.ResolveGeometry(desc, m_ctx, true, 0));
    // 4 * 11 = 44 vertices and 2 * 4 * 10 = 80 triangles.
    EXPECT_EQ(desc.m_vertexCount, 44u);
    EXPECT_EQ(desc.m_triangleCount, 80u);
    // The description points at the node's own buffers and not at copies.
    EXPECT_EQ(desc.m_buffers[ObjectGeometryDesc::kPositionSlot], m_node->m_positionBuffer.Get());
    EXPECT_EQ(desc.m_buffers[ObjectGeometryDesc::kIndexSlot], m_node->m_triangleIndexBuffer.Get());
    EXPECT_FLOAT_EQ(desc.m_bounds.min.x, -1.1f);
    EXPECT_FLOAT_EQ(desc.m_bounds.max.y, 1.1f);
    // The input ends with this test, so the link goes while the node still exists.
    input.ClearNodes();
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, LinesWithoutTrianglesDrawOnlyTheEdges)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_splineSegments = 4;
    m_node->m_lineParameters.m_linesVisible.m_currentValue = 1.0f;
    Frame();
    // The surface comes first and the edges second. With the triangles off, the edges move up to
    // index 0.
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 2);
    const auto* lines = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[1]);
    EXPECT_EQ(lines->m_geometry, m_node->GetLineGeometry());
    EXPECT_STREQ(lines->m_techniqueName, "LinesDefault");
    m_node->m_drawTriangles = 0;
    Frame();
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
    EXPECT_EQ(static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0])->m_geometry,
              m_node->GetLineGeometry());
    // Hidden lines leave nothing to draw.
    m_node->m_lineParameters.m_linesVisible.m_currentValue = 0.001f;
    // 0.001 counts as hidden though it is above zero, and with the triangles still off no element
    // is left.
    Frame();
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
}

TEST_F(ExtrudedSplineGeometryNodeGLTest, SegmentEditsAfterTheDrawWaitForTheNextFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddSpline({{0, 0, 0}, {2, 0, 0}});
    m_node->m_splineSegments = 4;
    m_node->m_radius.m_currentValue = 0.1f;
    m_manager->ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    // Changed between the draw and its job. The buffers already have their size, so the job must
    // keep to the segment counts of the draw and not write past them.
    m_node->m_splineSegments = 400;
    m_node->m_radialSegments = 9;
    m_node->GetRenderJob()->Execute(m_ctx, m_manager.get());
    // Still 4 columns on 5 rings, 20 vertices, and 2 * 4 * 4 = 32 triangles.
    EXPECT_EQ(m_node->m_vertexCount, 4 * 5);
    EXPECT_EQ(m_node->GetDrawGeometry()->m_primitiveCount, 32u);
    const std::vector<TubeFloat4> positions = Read<TubeFloat4>(m_node->m_positionBuffer.Get());
    // Had the job used 400 segments, ring 4 would lie at about 2 * 4 / 400 = 0.02.
    EXPECT_NEAR(positions[4 * 4].x, 2.0f, 1e-3f) << "the last ring of the mesh as sized";
    Frame();
    // The next draw takes up both edits: 9 columns on 401 rings.
    EXPECT_EQ(m_node->m_vertexCount, 9 * 401);
}

} // namespace
} // namespace Halvenmark::Fwd
