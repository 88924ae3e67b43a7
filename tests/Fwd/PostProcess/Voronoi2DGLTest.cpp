#include "Fwd/PostProcess/Generators/Voronoi2DNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "D3D11/Texture.h"
#include "Resource/MaterialNode.h"

// The Voronoi 2D node on the software rasteriser: particles written by the
// test into a system's buffers, the tessellation run as its job runs it, and
// the vertex, key and index buffers read back and checked against the same
// rules worked out on the CPU.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

constexpr uint32_t kNoParticle = 0xFFFFFFFFu;
constexpr float kVoronoiLongLife = 1.0e6f;

struct Point2
{
    double x = 0.0;
    double y = 0.0;
};

struct DelaunayPoint
{
    float x, y, z, w;
};

// A particle of the test's system: position in the system's space (the
// default bounds put point space at a quarter of it), life left of its
// total, and colour.
struct VoronoiParticle
{
    float x = 0.0f;
    float y = 0.0f;
    float life = 0.5f;
    float totalLife = 1.0f;
    float colour[4] = {1, 1, 1, 1};
};

class Voronoi2DGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_time = 1.0f;
        m_ctx.m_sceneTime = 1.0f;
        m_ctx.m_timeStep = 0.04f;
        m_voronoi = std::make_unique<Voronoi2DNode>();
        m_voronoi->m_endTime = 1000000;
        m_system = std::make_unique<ParticleGPUNode>();
        m_system->m_endTime = 1000000;
        m_voronoi->m_particleNode.AddNode(m_system.get());
    }

    void TearDown() override
    {
        if (m_voronoi)
            m_voronoi->m_particleNode.ClearNodes();
        m_voronoi.reset();
        m_system.reset();
        ParticleRenderGLTest::TearDown();
    }

    // The system's buffers for `slots` particles holding `particles` from
    // slot 0 on; the remaining slots dead.
    void WriteParticles(const std::vector<VoronoiParticle>& particles, uint32_t slots = 0)
    {
        slots = std::max<uint32_t>(slots, static_cast<uint32_t>(particles.size()));
        if (!m_system->m_preRenderJob)
        {
            m_system->CreateRenderJobs(slots);
            ASSERT_TRUE(m_system->m_preRenderJob->m_buffers.Create(slots));
        }
        ParticleBufferSet& buffers = m_system->m_preRenderJob->m_buffers;
        std::vector<Float4> positions(slots, Float4{0, 0, 0, 0});
        std::vector<Float4> velocities(slots, Float4{0, 0, 0, 1});
        std::vector<ShaderStructures::ParticlePropertiesElement> properties(slots, {1, 0, 0, 0});
        std::vector<uint32_t> colours(slots * 2, 0);
        for (size_t i = 0; i < particles.size(); ++i)
        {
            const VoronoiParticle& p = particles[i];
            positions[i] = {p.x, p.y, 0.0f, p.life};
            velocities[i].w = p.totalLife;
            ShaderStructures::PackHalf4(p.colour, &colours[i * 2]);
        }
        Upload(buffers.m_positionLife, positions);
        Upload(buffers.m_velocityTime, velocities);
        Upload(buffers.m_property, properties);
        Upload(buffers.m_shadedColour, colours);
        buffers.m_materials[1] = ParticleMaterialRecord{};
        buffers.m_materialCount = 2;
        ASSERT_TRUE(buffers.UploadMaterials());
    }

    // Particles at the given point-space positions, their lives rising so
    // that they are inserted in the order given.
    static std::vector<VoronoiParticle> AtPoints(const std::vector<Point2>& points)
    {
        std::vector<VoronoiParticle> particles;
        for (size_t i = 0; i < points.size(); ++i)
        {
            VoronoiParticle p;
            p.x = static_cast<float>(points[i].x * 4.0);
            p.y = static_cast<float>(points[i].y * 4.0);
            p.life = 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(points.size());
            particles.push_back(p);
        }
        return particles;
    }

    // The point entry of a particle, 0 when it has none.
    uint32_t EntryOf(uint32_t particle)
    {
        const std::vector<uint32_t> owners = ReadBuffer<uint32_t>(m_voronoi->GetPointIndexBuffer());
        for (uint32_t e = 0; e < owners.size(); ++e)
            if (owners[e] == particle)
                return e;
        return 0;
    }

    std::vector<DelaunayPoint> Points() { return ReadBuffer<DelaunayPoint>(m_voronoi->GetPointBuffer()); }

    // The output triangles as the draw would read them.
    std::vector<std::array<uint32_t, 3>> Triangles()
    {
        const std::vector<uint32_t> arguments = ReadBuffer<uint32_t>(m_voronoi->GetDrawArguments()->GetWritableBuffer());
        const std::vector<uint32_t> indices = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, m_voronoi->GetIndexBuffer()->m_indexBuffer.Get());
        std::vector<std::array<uint32_t, 3>> triangles;
        EXPECT_EQ(arguments[0] % 3, 0u);
        EXPECT_LE(arguments[0], indices.size());
        for (uint32_t k = 0; k + 2 < arguments[0] && k + 2 < indices.size(); k += 3)
            triangles.push_back({indices[k], indices[k + 1], indices[k + 2]});
        return triangles;
    }

    std::unique_ptr<Voronoi2DNode> m_voronoi;
    std::unique_ptr<ParticleGPUNode> m_system;
};

bool Uses(const std::array<uint32_t, 3>& t, uint32_t v)
{
    return t[0] == v || t[1] == v || t[2] == v;
}

// The circle through three points, in double precision.
void Circle(const DelaunayPoint& a, const DelaunayPoint& b, const DelaunayPoint& c, double& cx, double& cy,
            double& r2)
{
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, qx = c.x, qy = c.y;
    const double d = 2.0 * (ax * (by - qy) + bx * (qy - ay) + qx * (ay - by));
    cx = ((ax * ax + ay * ay) * (by - qy) + (bx * bx + by * by) * (qy - ay) + (qx * qx + qy * qy) * (ay - by)) / d;
    cy = ((ax * ax + ay * ay) * (qx - bx) + (bx * bx + by * by) * (ax - qx) + (qx * qx + qy * qy) * (bx - ax)) / d;
    r2 = (ax - cx) * (ax - cx) + (ay - cy) * (ay - cy);
}

// Four corners make two triangles; a fifth point at the centre splits them
// into four, all around it. No output triangle touches the enclosing
// triangle's corners.
TEST_F(Voronoi2DGLTest, SquareCornersAndCentreTriangulate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::vector<Point2> corners = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    WriteParticles(AtPoints(corners), 5);
    m_voronoi->GenerateTessellation(m_ctx);
    std::vector<std::array<uint32_t, 3>> triangles = Triangles();
    ASSERT_EQ(triangles.size(), 2u);
    // The fourth corner lies on the first triangle's circle and counts as
    // inside it: the diagonal runs from it to the second corner.
    for (const auto& t : triangles)
    {
        EXPECT_TRUE(Uses(t, EntryOf(1)) && Uses(t, EntryOf(3))) << t[0] << " " << t[1] << " " << t[2];
        for (uint32_t v : t)
            EXPECT_GE(v, 3u);
    }

    std::vector<Point2> five = corners;
    five.push_back({0.0, 0.0});
    WriteParticles(AtPoints(five));
    m_voronoi->GenerateTessellation(m_ctx);
    triangles = Triangles();
    ASSERT_EQ(triangles.size(), 4u);
    for (const auto& t : triangles)
        EXPECT_TRUE(Uses(t, EntryOf(4)));
}

// 300 random points: no output triangle's circle holds another point, and
// nearly every point is a vertex of the mesh.
TEST_F(Voronoi2DGLTest, RandomPointsGiveADelaunayMesh)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::mt19937 random(1721);
    std::uniform_real_distribution<double> coordinate(-0.9, 0.9);
    std::vector<Point2> points;
    while (points.size() < 300)
    {
        const Point2 p{coordinate(random), coordinate(random)};
        const bool apart = std::all_of(points.begin(), points.end(), [&](const Point2& q) {
            return std::hypot(p.x - q.x, p.y - q.y) > 0.01;
        });
        if (apart)
            points.push_back(p);
    }
    WriteParticles(AtPoints(points), 320);
    m_voronoi->GenerateTessellation(m_ctx);
    const std::vector<DelaunayPoint> vertices = Points();
    const std::vector<std::array<uint32_t, 3>> triangles = Triangles();
    EXPECT_GE(triangles.size(), 500u);
    std::set<uint32_t> used;
    for (const auto& t : triangles)
    {
        double cx, cy, r2;
        Circle(vertices[t[0]], vertices[t[1]], vertices[t[2]], cx, cy, r2);
        for (uint32_t v = 3; v < points.size() + 3; ++v)
        {
            if (Uses(t, v))
                continue;
            const double d2 = (vertices[v].x - cx) * (vertices[v].x - cx) + (vertices[v].y - cy) * (vertices[v].y - cy);
            ASSERT_GE(d2, r2 * (1.0 - 1e-4)) << "point " << v << " inside " << t[0] << " " << t[1] << " " << t[2];
        }
        used.insert(t.begin(), t.end());
    }
    EXPECT_GE(used.size(), 290u);
}

// Points on or outside the open square, dead ones and the invalid points of
// too-close pairs are never inserted; three nearly horizontal points take
// the flat cases of the circle and still triangulate with a fourth.
TEST_F(Voronoi2DGLTest, OnlyLivePointsInsideTheSquareAreInserted)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles =
        AtPoints({{-0.5, 0.2}, {0.0, 0.2000002}, {0.5, 0.2}, {0.0, -0.5}, {1.0, 0.0}, {0.3, 1.5}, {0.2, 0.6}});
    particles[6].life = 0.0f;
    WriteParticles(particles);
    m_voronoi->GenerateTessellation(m_ctx);
    const std::vector<std::array<uint32_t, 3>> triangles = Triangles();
    ASSERT_EQ(triangles.size(), 2u);
    const std::set<uint32_t> inserted = {EntryOf(0), EntryOf(1), EntryOf(2), EntryOf(3)};
    for (const auto& t : triangles)
    {
        EXPECT_TRUE(Uses(t, EntryOf(3)) && Uses(t, EntryOf(1)));
        for (uint32_t v : t)
            EXPECT_TRUE(inserted.count(v)) << "entry " << v << " is outside the square or dead";
    }
}

// The sort key is the spent share of life in 1/131072 steps; the vertices
// follow the key order, and of two particles 0.004 apart only the one with
// the earlier key makes a vertex, while 0.005 apart both do.
TEST_F(Voronoi2DGLTest, PointsFollowKeyOrderAndCloseNeighboursMerge)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles(4);
    particles[0] = {1.0f, 1.0f, 0.75f, 1.0f};
    particles[1] = {1.004f, 1.0f, 0.25f, 1.0f};
    particles[2] = {-1.0f, -1.0f, 0.6f, 2.0f};
    particles[3] = {-1.005f, -1.0f, 0.6f, 1.0f};
    WriteParticles(particles, 4);
    m_voronoi->GenerateTessellation(m_ctx);
    struct Record
    {
        uint32_t key, value;
    };
    const std::vector<Record> keys = ReadBuffer<Record>(m_voronoi->GetSortedKeyBuffer());
    ASSERT_EQ(keys.size(), 4u);
    const uint32_t expectedOrder[4] = {1, 2, 3, 0};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(keys[i].value, expectedOrder[i]) << i;
        const VoronoiParticle& p = particles[expectedOrder[i]];
        EXPECT_EQ(keys[i].key, Voronoi2DNode::SortKey(p.life, p.totalLife));
    }
    EXPECT_EQ(keys[0].key, 32768u);

    const std::vector<DelaunayPoint> points = Points();
    const std::vector<uint32_t> owners = ReadBuffer<uint32_t>(m_voronoi->GetPointIndexBuffer());
    ASSERT_EQ(points.size(), 4u + Voronoi2DNode::kExtraPointEntries);
    EXPECT_FLOAT_EQ(points[0].x, -2.15685534f);
    EXPECT_FLOAT_EQ(points[2].y, 2.73478293f);
    EXPECT_EQ(owners[0], kNoParticle);
    // Particle 1 (earlier key) keeps its place, particle 0 beside it does not.
    EXPECT_EQ(owners[3], 1u);
    EXPECT_FLOAT_EQ(points[3].x, 1.004f / 4.0f);
    EXPECT_FLOAT_EQ(points[3].w, 0.25f);
    EXPECT_EQ(owners[6], kNoParticle);
    EXPECT_EQ(points[6].x, 10000.0f);
    // 0.005 apart: both.
    EXPECT_EQ(owners[4], 2u);
    EXPECT_EQ(owners[5], 3u);
    // Every slot past the points: no particle.
    for (size_t i = 7; i < owners.size(); ++i)
        EXPECT_EQ(owners[i], kNoParticle);
}

// "Particles To Skip" 1 uses the first half of the slots; a negative count
// uses them all.
TEST_F(Voronoi2DGLTest, ParticlesToSkipDividesThePointCount)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    WriteParticles(AtPoints({{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}), 64);
    struct Case
    {
        int32_t skip;
        uint32_t points;
    };
    for (const Case& c : {Case{1, 32}, Case{-2, 64}, Case{0, 64}, Case{3, 16}})
    {
        SCOPED_TRACE(c.skip);
        m_voronoi->m_particlesToSkip = c.skip;
        m_voronoi->SetCountdown(0.0f);
        m_voronoi->GenerateTessellation(m_ctx);
        EXPECT_EQ(m_voronoi->GetPointCount(), c.points);
        EXPECT_EQ(m_voronoi->GetPointBuffer()->m_elementCount, c.points + Voronoi2DNode::kExtraPointEntries);
    }
}

// Between rebuilds the mesh keeps its triangles while its vertices follow
// their particles; a particle reborn in its slot lets its vertex go
// (no particle, alpha 0) where it last was. The timeline's start always
// rebuilds.
TEST_F(Voronoi2DGLTest, VerticesFollowTheirParticlesBetweenRebuilds)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles = AtPoints({{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}});
    WriteParticles(particles);
    m_voronoi->m_updateTessellationTime.m_currentValue = 10.0f;
    m_voronoi->GenerateTessellation(m_ctx);
    EXPECT_FLOAT_EQ(m_voronoi->GetCountdown(), 10.0f);
    ASSERT_EQ(Triangles().size(), 1u);
    D3D11::IndexBuffer* indices = m_voronoi->GetIndexBuffer();

    particles[0].x = -1.0f;
    particles[0].life -= 0.01f;
    particles[1].life += 0.5f;
    WriteParticles(particles);
    m_voronoi->AdvanceCountdown(m_ctx.m_time, m_ctx.m_timeStep);
    m_voronoi->GenerateTessellation(m_ctx);
    EXPECT_EQ(m_voronoi->GetIndexBuffer(), indices) << "no rebuild before the countdown ends";
    const std::vector<DelaunayPoint> points = Points();
    const std::vector<uint32_t> owners = ReadBuffer<uint32_t>(m_voronoi->GetPointIndexBuffer());
    const std::vector<Float4> colours = ReadBuffer<Float4>(m_voronoi->GetColourBuffer());
    EXPECT_FLOAT_EQ(points[3].x, -0.25f);
    EXPECT_EQ(owners[3], 0u);
    EXPECT_FLOAT_EQ(colours[3].w, 1.0f);
    EXPECT_EQ(owners[4], kNoParticle);
    EXPECT_FLOAT_EQ(points[4].x, 0.5f);
    EXPECT_FLOAT_EQ(colours[4].w, 0.0f);

    // The start of the timeline rebuilds whatever the countdown says.
    m_ctx.m_sceneTime = 0.01f;
    m_voronoi->GenerateTessellation(m_ctx);
    EXPECT_FLOAT_EQ(m_voronoi->GetCountdown(), 10.0f);
    const std::vector<uint32_t> rebuilt = ReadBuffer<uint32_t>(m_voronoi->GetPointIndexBuffer());
    EXPECT_EQ(std::set<uint32_t>(rebuilt.begin() + 3, rebuilt.begin() + 6), (std::set<uint32_t>{0, 1, 2}));
}

// Between rebuilds an optical flow pushes every vertex: ten steps of
// (flow - 0.5) x the amount (frame step over the flow's interval, times
// "Optical Flow Amount") x 0.1 flow pixels; a flow without an interval
// moves nothing.
TEST_F(Voronoi2DGLTest, OpticalFlowMovesTheVerticesBetweenRebuilds)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    WriteParticles(AtPoints({{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}));
    m_voronoi->m_updateTessellationTime.m_currentValue = 10.0f;
    m_voronoi->GenerateTessellation(m_ctx);
    const std::vector<DelaunayPoint> before = Points();

    constexpr uint32_t kFlowSize = 64;
    std::vector<float> texels(size_t(kFlowSize) * kFlowSize * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        texels[i] = 0.75f;
        texels[i + 1] = 0.5f;
    }
    Core::Ref<D3D11::Texture> flowTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(flowTexture->Create(kFlowSize, kFlowSize, 1, Platform::Gpu::Format::R32G32B32A32_Float, false,
                                    texels.data(), kFlowSize * 16));
    VideoOpticalFlowNode flow;
    flow.m_endTime = 1000000;
    flow.m_flowTexture = flowTexture.Get();
    flow.m_frameInterval = m_ctx.m_timeStep;
    m_voronoi->m_opticalFlow.AddNode(&flow);
    m_voronoi->m_opticalFlowAmount.m_currentValue = 40.0f;
    struct Case
    {
        float interval;
        float shift;
    };
    // 0.25 x 40 x 0.1 x 10 = 10 flow pixels: 20 / 64 of the bounds' [-1, 1],
    // which the default bounds make a quarter of that in point space.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{m_ctx.m_timeStep, 10.0f * 2.0f / kFlowSize / 4.0f}})
    {
        SCOPED_TRACE(c.interval);
        flow.m_frameInterval = c.interval;
        const std::vector<DelaunayPoint> start = Points();
        m_voronoi->AdvanceCountdown(m_ctx.m_time, m_ctx.m_timeStep);
        m_voronoi->GenerateTessellation(m_ctx);
        const std::vector<DelaunayPoint> moved = Points();
        for (uint32_t e = 3; e < 6; ++e)
        {
            EXPECT_NEAR(moved[e].x, start[e].x + c.shift, 1e-4f) << e;
            EXPECT_NEAR(moved[e].y, start[e].y, 1e-4f) << e;
        }
    }
    EXPECT_NEAR(Points()[3].x, before[3].x + 0.078125f, 1e-4f);
    m_voronoi->m_opticalFlow.ClearNodes();
}

// Twelve thousand points need more triangles than the index buffer holds:
// the draw asks for no more than the stored ones, all of them real.
TEST_F(Voronoi2DGLTest, ManyPointsStayWithinTheIndexBuffer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One point at a random place in each cell of a grid, visited in a
    // random order.
    std::mt19937 random(20000);
    std::uniform_real_distribution<double> jitter(0.1, 0.9);
    std::vector<Point2> points;
    constexpr size_t kManyPoints = 12000;
    const int side = 110;
    const double cell = 1.9 / side;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side && points.size() < kManyPoints; ++i)
            points.push_back({-0.95 + cell * (i + jitter(random)), -0.95 + cell * (j + jitter(random))});
    std::shuffle(points.begin(), points.end(), random);
    WriteParticles(AtPoints(points));
    m_voronoi->GenerateTessellation(m_ctx);
    const std::vector<uint32_t> arguments = ReadBuffer<uint32_t>(m_voronoi->GetDrawArguments()->GetWritableBuffer());
    EXPECT_EQ(arguments[0], 3u * Voronoi2DNode::kMaxOutputTriangles);
    EXPECT_LE(arguments[0], 65535u);
    EXPECT_EQ(arguments[1], 1u);
    const std::vector<uint32_t> dispatch = ReadBuffer<uint32_t>(m_voronoi->GetDispatchArguments()->GetWritableBuffer());
    EXPECT_EQ(dispatch[0], (Voronoi2DNode::kMaxOutputTriangles + 63) / 64);
    for (const auto& t : Triangles())
        for (uint32_t v : t)
            ASSERT_TRUE(v >= 3 && v < points.size() + 3) << v;
}

// ----------------------------------------------------------------- Mesh

// The mesh element always; a line element, transparent, only above a
// "Line Alpha" of 0.0001. The job goes before the G-buffer pass when the
// frame has one, else among the pre-render jobs, at order 25000.
TEST_F(Voronoi2DGLTest, SubmissionAddsTheMeshAndLineElements)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float lineAlpha;
        int32_t elements;
    };
    for (const Case& c : {Case{0.0001f, 1}, Case{0.0002f, 2}, Case{0.05f, 2}})
    {
        SCOPED_TRACE(c.lineAlpha);
        RenderManager manager;
        m_voronoi->m_lineAlpha.m_currentValue = c.lineAlpha;
        m_voronoi->SubmitRenderJobs(m_ctx, &manager);
        ASSERT_EQ(manager.m_effectElements.GetCount(), c.elements);
        auto* mesh = static_cast<EffectRenderElement*>(manager.m_effectElements[0]);
        EXPECT_EQ(mesh->m_node, m_voronoi.get());
        EXPECT_EQ(mesh->m_transparent, 0);
        EXPECT_EQ(mesh->m_castsShadows, 0);
        EXPECT_NE(mesh->m_callback, nullptr);
        if (c.elements == 2)
        {
            auto* lines = static_cast<EffectRenderElement*>(manager.m_effectElements[1]);
            EXPECT_EQ(lines->m_transparent, 1);
            EXPECT_EQ(lines->m_callback, mesh->m_callback);
        }
        ASSERT_EQ(manager.m_preRenderJobs.GetCount(), 1);
        EXPECT_EQ(manager.m_preRenderJobs[0], m_voronoi->GetJob());
        EXPECT_EQ(m_voronoi->GetJob()->GetOrder(), 25000);
    }
    // A transparent, shadow-casting material: the mesh element is
    // transparent and casts shadows too; the job goes before the G-buffer
    // pass of a frame that has one.
    HalvenmarkResource::MaterialNode material;
    material.m_endTime = 1000000;
    material.m_parameters.m_alphaMode = 2;
    material.m_parameters.m_castsShadows = 1;
    m_voronoi->m_material.AddNode(&material);
    RenderManager withGBuffer;
    RenderPass* gBuffer = withGBuffer.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    m_voronoi->SubmitRenderJobs(m_ctx, &withGBuffer);
    m_voronoi->m_material.ClearNodes();
    ASSERT_GE(withGBuffer.m_effectElements.GetCount(), 1);
    auto* mesh = static_cast<EffectRenderElement*>(withGBuffer.m_effectElements[0]);
    EXPECT_EQ(mesh->m_transparent, 1);
    EXPECT_EQ(mesh->m_castsShadows, 1);
    EXPECT_EQ(withGBuffer.m_preRenderJobs.GetCount(), 0);
    ASSERT_EQ(gBuffer->m_preJobs.GetCount(), 1);
    EXPECT_EQ(gBuffer->m_preJobs[0], m_voronoi->GetJob());
}

// Forward and unlit on the software rasteriser: a triangle of a red, a white
// and a black vertex fills with its darkest colour; the background beside
// it stays. A vertex alpha of 0 drops the triangle only above the threshold.
TEST_F(Voronoi2DGLTest, TrianglesFillWithTheirDarkestVertex)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles(3);
    particles[0] = {-0.9f, -0.9f, 0.2f, 1.0f, {1, 0, 0, 1}};
    particles[1] = {0.9f, -0.9f, 0.4f, 1.0f, {1, 1, 1, 1}};
    particles[2] = {0.0f, 0.9f, 0.6f, 1.0f, {0, 0, 0, 1}};
    WriteParticles(particles);
    m_voronoi->m_alphaThreshold.m_currentValue = -1.0f;
    m_voronoi->SubmitRenderJobs(m_ctx, m_manager.get());
    m_voronoi->GenerateTessellation(m_ctx);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    BindTarget(16, 16, blue);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
    ReadTarget();
    EXPECT_EQ(Texel(8, 9) & 0x00FFFFFFu, 0u) << std::hex << Texel(8, 9);
    EXPECT_EQ(Channel(0, 0, 2), 255) << "the corner is outside the triangle";
    EXPECT_EQ(Channel(0, 0, 0), 0);

    // Transparent darkest vertex: drawn while the threshold is -1, dropped
    // at 0.5.
    particles[2].colour[3] = 0.0f;
    particles[2].colour[1] = 0.0f;
    WriteParticles(particles);
    struct Case
    {
        float threshold;
        bool drawn;
    };
    for (const Case& c : {Case{-1.0f, true}, Case{0.5f, false}})
    {
        SCOPED_TRACE(c.threshold);
        m_voronoi->m_alphaThreshold.m_currentValue = c.threshold;
        m_voronoi->SetCountdown(0.0f);
        m_voronoi->GenerateTessellation(m_ctx);
        BindTarget(16, 16, blue);
        m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
        ReadTarget();
        // A dropped triangle leaves the background as it is.
        EXPECT_EQ(c.drawn, Texel(8, 9) != Texel(0, 0)) << std::hex << Texel(8, 9);
    }
}

// The other ways the mesh is drawn: tessellated (from 1.001), into the
// G-buffer's colour target, and in the transparent pass of an opaque
// surface, where only the additive edges are drawn.
TEST_F(Voronoi2DGLTest, TessellatedGBufferAndLinePassesDraw)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles(3);
    particles[0] = {-0.9f, -0.9f, 0.2f, 1.0f, {1, 0, 0, 1}};
    particles[1] = {0.9f, -0.9f, 0.4f, 1.0f, {0.5f, 0.5f, 0.5f, 1}};
    particles[2] = {0.0f, 0.9f, 0.6f, 1.0f, {0.25f, 0.5f, 1, 1}};
    WriteParticles(particles);
    m_voronoi->m_alphaThreshold.m_currentValue = -1.0f;
    m_voronoi->GenerateTessellation(m_ctx);
    const float black[4] = {0, 0, 0, 1};

    // Tessellated: every generated triangle takes the darkest of its
    // interpolated corners, so the colours stay within the vertices' range.
    m_voronoi->m_subdivisionAmount.m_currentValue = 3.0f;
    BindTarget(16, 16, black);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
    ReadTarget();
    EXPECT_GE(Channel(8, 9, 0), 63);
    EXPECT_GE(Channel(8, 9, 2), 63);
    EXPECT_NE(Texel(8, 9) & 0x00FFFFFFu, 0u);
    m_voronoi->m_subdivisionAmount.m_currentValue = 0.0f;

    // G-buffer colour: the darkest vertex (0.25, 0.5, 1) half-way to white,
    // times the material, object index in alpha.
    m_ctx.m_objectIndex = 51;
    m_voronoi->m_constantColourBlend.m_currentValue = 0.5f;
    BindTarget(16, 16, black);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kGBuffer);
    ReadTarget();
    EXPECT_NEAR(Channel(8, 9, 0), 159, 1);
    EXPECT_NEAR(Channel(8, 9, 1), 191, 1);
    EXPECT_EQ(Channel(8, 9, 2), 255);
    EXPECT_NEAR(Channel(8, 9, 3), 51, 1);
    m_voronoi->m_constantColourBlend.m_currentValue = 0.0f;

    // Opaque surface, transparent pass: edges only.
    m_voronoi->m_lineAlpha.m_currentValue = 1.0f;
    BindTarget(16, 16, black);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kTransparent);
    ReadTarget();
    EXPECT_EQ(Texel(8, 9) & 0x00FFFFFFu, 0u) << "the inside stays clear";
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            lit += Channel(x, y, 0) > 0 ? 1 : 0;
    EXPECT_GT(lit, 10u);
}

// A linked gradient lowers the tessellation where it is bright: a white
// one takes the factor back to 1, so the tessellated mesh draws exactly as
// the plain one, in the darkest vertex's colour; without it the generated
// triangles show their own darkest corners.
TEST_F(Voronoi2DGLTest, ABrightGradientTakesTheTessellationBackToOne)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<VoronoiParticle> particles(3);
    particles[0] = {-0.9f, -0.9f, 0.2f, 1.0f, {1, 0, 0, 1}};
    particles[1] = {0.9f, -0.9f, 0.4f, 1.0f, {1, 1, 1, 1}};
    particles[2] = {0.0f, 0.9f, 0.6f, 1.0f, {0, 0, 1, 1}};
    WriteParticles(particles);
    m_voronoi->m_alphaThreshold.m_currentValue = -1.0f;
    m_voronoi->GenerateTessellation(m_ctx);
    const float black[4] = {0, 0, 0, 1};
    auto distinctColours = [&] {
        BindTarget(16, 16, black);
        m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
        ReadTarget();
        std::set<uint32_t> colours;
        for (uint32_t y = 4; y < 12; ++y)
            for (uint32_t x = 6; x < 10; ++x)
                colours.insert(Texel(x, y) & 0x00FFFFFFu);
        return colours;
    };
    m_voronoi->m_subdivisionAmount.m_currentValue = 8.0f;
    EXPECT_GT(distinctColours().size(), 1u);

    Gradient2DNode gradient;
    gradient.m_endTime = 1000000;
    gradient.m_colour0 = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    gradient.m_colour1 = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_voronoi->m_gradientNode.AddNode(&gradient);
    const std::set<uint32_t> flat = distinctColours();
    m_voronoi->m_gradientNode.ClearNodes();
    EXPECT_EQ(flat, (std::set<uint32_t>{0x00FF0000u})) << "one flat blue triangle";
}

// Each draw call moves the context's scene-triangle offset on by 16,384;
// without an index buffer nothing is drawn and the offset stays.
TEST_F(Voronoi2DGLTest, EveryMeshDrawAdvancesTheSceneTriangleOffset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_ctx.m_sceneTriangleIndexOffset = 5;
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
    EXPECT_EQ(m_ctx.m_sceneTriangleIndexOffset, 5);
    WriteParticles(AtPoints({{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}));
    m_voronoi->GenerateTessellation(m_ctx);
    BindTarget(8, 8);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kForwardColour);
    EXPECT_EQ(m_ctx.m_sceneTriangleIndexOffset, 5 + 16384);
    m_voronoi->RenderMesh(m_ctx, RenderPassId::kTransparent);
    EXPECT_EQ(m_ctx.m_sceneTriangleIndexOffset, 5 + 2 * 16384);
}

// The triangle capture writes each output triangle's displaced corners:
// without a depth image the (white) video image pushes the mesh back by
// its luminance times "Depth Displace Amount".
TEST_F(Voronoi2DGLTest, CaptureShowsTheVideoImageDisplacingTheMesh)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    WriteParticles(AtPoints({{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}));
    m_voronoi->GenerateTessellation(m_ctx);
    struct SceneTriangle
    {
        float p[9];
        float unused[6];
        uint32_t material;
        uint32_t triangle;
        uint32_t colours[3];
        uint32_t normals[3];
        uint32_t object;
    };
    static_assert(sizeof(SceneTriangle) == 96);
    Core::Ref<D3D11::StructuredBuffer> captured = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(captured->Create(64, sizeof(SceneTriangle), false, true, nullptr));
    captured->ClearUAVUint(0);
    m_ctx.m_sceneTriangleBuffer = captured.Get();
    const float displacement[] = {0.1f, 0.0f};
    for (float amount : displacement)
    {
        SCOPED_TRACE(amount);
        m_voronoi->m_depthDisplaceAmount.m_currentValue = amount;
        m_ctx.m_sceneTriangleIndexOffset = 0;
        m_voronoi->RenderMesh(m_ctx, -15);
        const std::vector<SceneTriangle> triangles = ReadBuffer<SceneTriangle>(captured.Get());
        // The point's z, 0, less 0.94 (white's luminance) x the amount, then
        // scaled by 4 and through the orthographic projection.
        const float z = (0.0f - 0.94f * amount) * 4.0f;
        const float expected = z * m_ctx.m_worldViewProjection.m[2][2] + m_ctx.m_worldViewProjection.m[3][2];
        for (int corner = 0; corner < 3; ++corner)
            EXPECT_NEAR(triangles[0].p[corner * 3 + 2], expected, 1e-5f);
        EXPECT_EQ(triangles[0].triangle, 0u);
        EXPECT_EQ(triangles[0].colours[0], 0xFFFFFFFFu);
        EXPECT_EQ(triangles[1].triangle, 0u) << "one triangle, one record";
    }
    EXPECT_EQ(m_ctx.m_sceneTriangleIndexOffset, 16384);
    m_ctx.m_sceneTriangleBuffer = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
