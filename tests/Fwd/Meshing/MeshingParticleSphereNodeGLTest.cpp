#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// Particles as primitives on the software rasteriser: the 16-cell grid
// built from a system's particles as the tests place them (lists, the
// substitute of an empty cell, the life fade), the orientations turning
// from one preparation to the next, and the distances the generated code
// reads from the lists.

namespace Halvenmark::Fwd {
namespace ParticleSphereGLTesting {

using Scenegraph::Testing::kLongTime;

constexpr uint32_t kSphereTestCapacity = 64;
constexpr uint32_t kCells = MeshingParticleSphereNode::kDefaultGridDimension;
constexpr float kSphereTestSize = 0.1f;
constexpr float kSphereTestStep = 0.1f;

struct Float4
{
    float x, y, z, w;
};
struct Float3
{
    float x, y, z;
};
struct CellEntry
{
    uint32_t start, count;
};

// What a test places: position, remaining life, total time and motion.
struct PlacedParticle
{
    float x, y, z;
    float life = 0.5f;
    float time = 1.0f;
    float motion[3] = {0.0f, 0.0f, 0.0f};
};

class MeshingParticleSphereNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        m_ctx.m_timeStep = kSphereTestStep;
        m_ctx.m_worldMatrix.SetIdentity();
    }

    // Makes the system's buffers and writes the particles; every other
    // slot is dead.
    void MakeSystem(ParticleGPUNode& system, const std::vector<PlacedParticle>& particles,
                    uint32_t capacity = kSphereTestCapacity)
    {
        system.m_endTime = kLongTime;
        system.CreateRenderJobs(capacity);
        ASSERT_TRUE(system.m_preRenderJob->m_buffers.Create(capacity));
        Write(system, particles);
    }
    void Write(ParticleGPUNode& system, const std::vector<PlacedParticle>& particles)
    {
        const uint32_t capacity = system.m_preRenderJob->m_buffers.m_capacity;
        std::vector<Float4> positions(capacity, Float4{0, 0, 0, 0}), times(capacity, Float4{0, 0, 0, 1}),
            motions(capacity, Float4{0, 0, 0, 0});
        for (size_t i = 0; i < particles.size(); ++i)
        {
            const PlacedParticle& p = particles[i];
            positions[i] = {p.x, p.y, p.z, p.life};
            times[i].w = p.time;
            motions[i] = {p.motion[0], p.motion[1], p.motion[2], 0.0f};
        }
        ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
        m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, times.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_motion->m_buffer.Get(), 0, nullptr, motions.data(), 0, 0);
    }

    // Identity grid placement: grid coordinates are world coordinates.
    void Prepare(MeshingParticleSphereNode& node, int32_t centred = 1)
    {
        node.PrepareGPUData(m_ctx, Core::Matrix(), 64, 64, 64, 0, centred);
    }

    std::vector<CellEntry> ReadCells(MeshingParticleSphereNode& node)
    {
        EXPECT_TRUE(node.m_cellVolume);
        if (!node.m_cellVolume)
            return {};
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, node.m_cellVolume->m_texture.Get(), 0);
        std::vector<CellEntry> cells(bytes.size() / sizeof(CellEntry));
        std::memcpy(cells.data(), bytes.data(), cells.size() * sizeof(CellEntry));
        EXPECT_EQ(cells.size(), size_t(kCells) * kCells * kCells);
        return cells;
    }
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBufferLease& buffer)
    {
        EXPECT_TRUE(buffer);
        if (!buffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    static size_t CellOf(uint32_t x, uint32_t y, uint32_t z) { return (size_t(z) * kCells + y) * kCells + x; }
    // The cell whose corner a point in -1..1 lies at or above.
    static size_t CellAt(float x, float y, float z)
    {
        auto axis = [](float v) { return uint32_t(std::floor((v + 1.0f) * 0.5f * float(kCells))); };
        return CellOf(axis(x), axis(y), axis(z));
    }

    RenderContext m_ctx;
};

struct SphereNodeUnderTest
{
    SphereNodeUnderTest(ParticleGPUNode& system)
    {
        node.m_endTime = kLongTime;
        node.m_particleSize.m_currentValue = kSphereTestSize;
        node.m_particleInput.AddNode(&system);
    }
    ~SphereNodeUnderTest() { node.m_particleInput.ClearNodes(); }
    MeshingParticleSphereNode node;
};

// A cell no particle reaches still lists one entry: the nearest live
// particle with the full size and the rotation (0, 0, 1, 0), or a far dummy
// while nothing lives. A particle's own cell lists it at its faded size.
TEST_F(MeshingParticleSphereNodeGLTest, EmptyCellsListTheNearestParticleOrAFarDummy)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode system;
    MakeSystem(system, {});
    SphereNodeUnderTest spheres(system);
    Prepare(spheres.node);
    {
        const std::vector<CellEntry> cells = ReadCells(spheres.node);
        const std::vector<Float4> list = Read<Float4>(spheres.node.m_particleList);
        const std::vector<Float4> rotations = Read<Float4>(spheres.node.m_rotationList);
        ASSERT_FALSE(cells.empty());
        for (size_t c : {CellOf(0, 0, 0), CellOf(7, 8, 9), CellOf(15, 15, 15)})
        {
            ASSERT_EQ(cells[c].count, 1u) << c;
            const Float4 entry = list[cells[c].start];
            EXPECT_EQ(entry.x, 100000.0f);
            EXPECT_EQ(entry.z, 100000.0f);
            EXPECT_FLOAT_EQ(entry.w, kSphereTestSize);
        }
        uint32_t total = 0;
        for (const CellEntry& cell : cells)
            total += cell.count;
        EXPECT_EQ(total, kCells * kCells * kCells);
        EXPECT_EQ(rotations[cells[0].start].z, 1.0f);
    }

    Write(system, {{0.5f, 0.5f, 0.5f}});
    Prepare(spheres.node);
    const std::vector<CellEntry> cells = ReadCells(spheres.node);
    const std::vector<Float4> list = Read<Float4>(spheres.node.m_particleList);
    const std::vector<Float4> rotations = Read<Float4>(spheres.node.m_rotationList);
    ASSERT_FALSE(cells.empty());
    const CellEntry far = cells[CellOf(0, 0, 0)];
    ASSERT_EQ(far.count, 1u);
    EXPECT_FLOAT_EQ(list[far.start].x, 0.5f);
    EXPECT_FLOAT_EQ(list[far.start].y, 0.5f);
    EXPECT_FLOAT_EQ(list[far.start].w, kSphereTestSize);
    EXPECT_EQ(rotations[far.start].x, 0.0f);
    EXPECT_EQ(rotations[far.start].y, 0.0f);
    EXPECT_EQ(rotations[far.start].z, 1.0f);
    EXPECT_EQ(rotations[far.start].w, 0.0f);
    // Its own cell lists it as a member: at half life the full size, turned
    // by nothing (the identity quaternion).
    const CellEntry own = cells[CellAt(0.5f, 0.5f, 0.5f)];
    ASSERT_EQ(own.count, 1u);
    EXPECT_FLOAT_EQ(list[own.start].w, kSphereTestSize);
    EXPECT_FLOAT_EQ(rotations[own.start].w, 1.0f);
}

// The size fades in over the first fifth of a life and out over the last:
// s = a^2 (3 - 2a) with a = 5 (1 - t) above t = 0.8 and 5 t below 0.2.
TEST_F(MeshingParticleSphereNodeGLTest, ShapesFadeOverTheFirstAndLastFifthOfALife)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Row
    {
        float x, y, z, life, time, scale;
    };
    const Row rows[] = {
        {-0.5f, -0.5f, -0.5f, 0.9f, 1.0f, 0.5f},  {0.5f, -0.5f, -0.5f, 0.1f, 1.0f, 0.5f},
        {-0.5f, 0.5f, -0.5f, 1.0f, 1.0f, 0.0f},   {0.5f, 0.5f, 0.5f, 2.0f, 4.0f, 1.0f},
        {-0.5f, -0.5f, 0.5f, 1e-6f, 1.0f, 0.0f},  {0.5f, -0.5f, 0.5f, 3.0f, 1.0f, 0.0f},
        {-0.5f, 0.5f, 0.5f, 0.85f, 1.0f, 0.75f * 0.75f * 1.5f},
    };
    std::vector<PlacedParticle> particles;
    for (const Row& row : rows)
        particles.push_back({row.x, row.y, row.z, row.life, row.time});
    ParticleGPUNode system;
    MakeSystem(system, particles);
    SphereNodeUnderTest spheres(system);
    Prepare(spheres.node);
    const std::vector<CellEntry> cells = ReadCells(spheres.node);
    const std::vector<Float4> list = Read<Float4>(spheres.node.m_particleList);
    ASSERT_FALSE(cells.empty());
    for (const Row& row : rows)
    {
        const CellEntry cell = cells[CellAt(row.x, row.y, row.z)];
        ASSERT_EQ(cell.count, 1u) << row.life;
        const Float4 entry = list[cell.start];
        EXPECT_FLOAT_EQ(entry.x, row.x);
        EXPECT_NEAR(entry.w, row.scale * kSphereTestSize, 1e-6f) << row.life << " / " << row.time;
    }
}

// The root's grid coordinates run -1..1 when centred and 0..1 otherwise:
// the same particle then lies in different cells.
TEST_F(MeshingParticleSphereNodeGLTest, CentredAndUncentredGridsPlaceTheCellsApart)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode system;
    MakeSystem(system, {{0.53f, 0.53f, 0.53f}});
    SphereNodeUnderTest spheres(system);
    struct Row
    {
        int32_t centred;
        uint32_t cell;
    };
    for (const Row& row : {Row{1, 12}, Row{0, 8}})
    {
        Prepare(spheres.node, row.centred);
        const std::vector<CellEntry> cells = ReadCells(spheres.node);
        const std::vector<Float4> list = Read<Float4>(spheres.node.m_particleList);
        ASSERT_FALSE(cells.empty());
        // The particle's own cell lists it.
        const CellEntry own = cells[CellOf(row.cell, row.cell, row.cell)];
        ASSERT_EQ(own.count, 1u) << row.centred;
        EXPECT_FLOAT_EQ(list[own.start].x, 0.53f);
        const uint32_t away = row.cell + 3;
        const CellEntry far = cells[CellOf(away, away, away)];
        ASSERT_EQ(far.count, 1u);
        EXPECT_FLOAT_EQ(list[far.start].x, 0.53f);
        // Cell corners of the centred grid are 1/8 apart, of the other 1/16:
        // the corner 3 cells on lies 0.375 or 0.1875 beyond per axis, so
        // only the uncentred grid still reaches the particle there.
        const Float4 rotationOwn = Read<Float4>(spheres.node.m_rotationList)[far.start];
        if (row.centred)
            EXPECT_EQ(rotationOwn.z, 1.0f) << "substitute";
        else
            EXPECT_EQ(rotationOwn.w, 1.0f) << "member";
    }
}

// Each angle turns towards the motion by at most 3 x the time step per
// preparation, the short way round; a particle that stops keeps its
// angles; after ReleaseGPUData every orientation starts from zero again.
TEST_F(MeshingParticleSphereNodeGLTest, OrientationsTurnAtALimitedRateAndRestartAfterRelease)
{
    if (NoDevice())
        GTEST_SKIP();
    const float rate = 3.0f * kSphereTestStep;
    std::vector<PlacedParticle> particles(4);
    particles[0] = {-0.5f, -0.5f, -0.5f};
    particles[0].motion[2] = 2.0f; // yaw towards +pi/2
    particles[1] = {0.5f, -0.5f, -0.5f};
    particles[1].motion[0] = 1.0f; // pitch towards +pi/4
    particles[1].motion[1] = 1.0f;
    particles[2] = {-0.5f, 0.5f, -0.5f};
    particles[2].motion[0] = -1.0f; // yaw towards -pi + 0.01: the short way is negative
    particles[2].motion[2] = -0.01f;
    particles[3] = {0.5f, 0.5f, 0.5f};
    particles[3].motion[0] = 0.0005f; // too slow to turn
    ParticleGPUNode system;
    MakeSystem(system, particles);
    SphereNodeUnderTest spheres(system);

    Prepare(spheres.node);
    std::vector<Float3> angles = Read<Float3>(spheres.node.m_rotationBuffer);
    ASSERT_EQ(angles.size(), size_t(kSphereTestCapacity));
    EXPECT_NEAR(angles[0].y, rate, 1e-5f);
    EXPECT_NEAR(angles[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(angles[1].x, rate, 1e-5f);
    EXPECT_NEAR(angles[2].y, -rate, 1e-5f);
    EXPECT_EQ(angles[3].y, 0.0f);

    Prepare(spheres.node);
    angles = Read<Float3>(spheres.node.m_rotationBuffer);
    EXPECT_NEAR(angles[0].y, 2.0f * rate, 1e-5f);
    // The list holds the turn as qY(yaw) qX(pitch) qZ(roll).
    {
        const std::vector<CellEntry> cells = ReadCells(spheres.node);
        const std::vector<Float4> rotations = Read<Float4>(spheres.node.m_rotationList);
        ASSERT_FALSE(cells.empty());
        const Float4 q = rotations[cells[CellAt(-0.5f, -0.5f, -0.5f)].start];
        EXPECT_NEAR(q.y, std::sin(rate), 1e-5f);
        EXPECT_NEAR(q.w, std::cos(rate), 1e-5f);
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    }

    // Stopped: the angles stay.
    particles[0].motion[2] = 0.0f;
    Write(system, particles);
    Prepare(spheres.node);
    angles = Read<Float3>(spheres.node.m_rotationBuffer);
    EXPECT_NEAR(angles[0].y, 2.0f * rate, 1e-5f);
    // The third turn stops at the target.
    EXPECT_NEAR(angles[1].x, 0.78539816f, 2e-4f);
    EXPECT_NEAR(angles[1].y, 0.0f, 1e-5f);

    spheres.node.ReleaseGPUData();
    EXPECT_FALSE(spheres.node.m_rotationBuffer);
    EXPECT_FALSE(spheres.node.m_cellVolume);
    Prepare(spheres.node);
    angles = Read<Float3>(spheres.node.m_rotationBuffer);
    EXPECT_EQ(angles[0].y, 0.0f);
    EXPECT_NEAR(angles[1].x, rate, 1e-5f);
}

// Lists that would run past the end of the shared buffers keep only what
// fits: 512 particles large enough to reach every cell ask for two million
// entries of a million: the cells that came first keep their whole lists,
// one keeps what still fits, the rest list nothing, and no list then
// reaches past the end.
TEST_F(MeshingParticleSphereNodeGLTest, AnOverfullGridKeepsEveryListInsideItsBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kCrowd = 512;
    std::vector<PlacedParticle> particles(kCrowd, PlacedParticle{0.0f, 0.0f, 0.0f});
    ParticleGPUNode system;
    MakeSystem(system, particles, kCrowd);
    SphereNodeUnderTest spheres(system);
    spheres.node.m_particleSize.m_currentValue = 10.0f;
    Prepare(spheres.node);
    const std::vector<CellEntry> cells = ReadCells(spheres.node);
    ASSERT_FALSE(cells.empty());
    uint64_t listed = 0;
    uint32_t full = 0, cut = 0;
    for (const CellEntry& cell : cells)
    {
        // A cell whose list starts past the end lists nothing.
        if (cell.count > 0)
        {
            EXPECT_LE(uint64_t(cell.start) + cell.count, uint64_t(MeshingParticleSphereNode::kListCapacity))
                << cell.start;
        }
        listed += cell.count;
        full += cell.count == kCrowd ? 1 : 0;
        cut += cell.count < kCrowd ? 1 : 0;
    }
    EXPECT_EQ(listed, uint64_t(MeshingParticleSphereNode::kListCapacity));
    EXPECT_EQ(full, MeshingParticleSphereNode::kListCapacity / kCrowd);
    EXPECT_EQ(cut, kCells * kCells * kCells - full);
    EXPECT_GT(cut, 1u);
    const std::vector<Float4> list = Read<Float4>(spheres.node.m_particleList);
    ASSERT_EQ(list.size(), size_t(MeshingParticleSphereNode::kListCapacity));
    EXPECT_FLOAT_EQ(list.back().w, 10.0f);
}

// No system, or a system before its first step: nothing changes.
TEST_F(MeshingParticleSphereNodeGLTest, PreparationWithoutParticleStateLeavesTheNodeAsItWas)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingParticleSphereNode node;
    Prepare(node);
    EXPECT_FALSE(node.m_cellVolume);
    ParticleGPUNode unstarted;
    node.m_particleInput.AddNode(&unstarted);
    EXPECT_EQ(node.GetParticleSystem(), nullptr);
    unstarted.CreateRenderJobs(kSphereTestCapacity);
    EXPECT_EQ(node.GetParticleSystem(), &unstarted);
    // The job exists but holds no buffers yet.
    Prepare(node);
    EXPECT_FALSE(node.m_cellVolume);
    EXPECT_FALSE(node.m_rotationBuffer);
    node.m_particleInput.ClearNodes();
}

// Passes longer than one dispatch dimension fold into rows that cover
// every particle.
TEST(MeshingParticleSphereNodeTest, RotationGroupsFoldPastTheDimensionLimit)
{
    struct Row
    {
        uint32_t particles, x, y;
    };
    const Row rows[] = {{0, 0, 0}, {1, 1, 1}, {100, 2, 1}, {4194240, 65535, 1}, {4194241, 65535, 2},
                        {16777216, 65535, 5}};
    for (const Row& row : rows)
    {
        const MeshingParticleSphereNode::FoldedGroups folded = MeshingParticleSphereNode::FoldGroups(row.particles);
        EXPECT_EQ(folded.x, row.x) << row.particles;
        EXPECT_EQ(folded.y, row.y) << row.particles;
        EXPECT_GE(uint64_t(folded.x) * folded.y * 64, row.particles);
    }
}

// The distance the generated code reads from the lists: the shape of the
// particle in the sample point's cell, for several types; a point outside
// the grid tests nothing.
TEST_F(MeshingParticleSphereNodeGLTest, GeneratedCodeMeasuresTheShapeOfTheListedParticle)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode system;
    MakeSystem(system, {{0.5f, 0.5f, 0.5f}});
    SphereNodeUnderTest spheres(system);
    Scenegraph::Node root;
    root.m_endTime = kLongTime;
    root.AddChild(&spheres.node);
    Fwd::Test::DistanceProbe probe;
    ASSERT_TRUE(probe.Create());
    struct Row
    {
        int32_t type;
        Core::Vector3 point;
        float distance;
    };
    const float diagonal = std::sqrt(0.15f * 0.15f * 2.0f);
    const Row rows[] = {
        {MeshingParticleSphereNode::kSpheres, {0.55f, 0.5f, 0.5f}, -0.05f},
        {MeshingParticleSphereNode::kSpheres, {0.65f, 0.65f, 0.5f}, diagonal - 0.1f},
        {MeshingParticleSphereNode::kBlobs, {0.65f, 0.65f, 0.5f}, diagonal - 0.1f},
        {MeshingParticleSphereNode::kBoxes, {0.65f, 0.65f, 0.5f}, std::sqrt(0.05f * 0.05f * 2.0f)},
        {MeshingParticleSphereNode::kBoxes, {0.55f, 0.5f, 0.5f}, -0.05f},
        {MeshingParticleSphereNode::kTorus, {0.58f, 0.5f, 0.5f}, -0.05f},
        // Outside the grid there is no cell, on either side, and no particle.
        {MeshingParticleSphereNode::kSpheres, {1.5f, 0.5f, 0.5f}, 10000.0f},
        {MeshingParticleSphereNode::kSpheres, {0.5f, -1.5f, 0.5f}, 10000.0f},
    };
    for (const Row& row : rows)
    {
        spheres.node.m_primitiveType = row.type;
        Prepare(spheres.node);
        GeneratedProceduralShader generated;
        std::string error;
        ASSERT_TRUE(probe.Prepare(generated, root, m_ctx, &error)) << error;
        EXPECT_NEAR(probe.At(generated, m_ctx, row.point).distance, row.distance, 1e-4f) << row.type;
    }
    spheres.node.ReleaseGPUData();
    root.RemoveChild(&spheres.node);
    probe.Release();
}

TEST_F(MeshingParticleSphereNodeGLTest, LastParticleSphereNodeReleasesTheSharedEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    {
        MeshingParticleSphereNode first;
        MeshingParticleSphereNode second;
        EXPECT_EQ(first.GetDefaultShader(), second.GetDefaultShader());
        ASSERT_NE(first.GetDefaultShader(), nullptr);
        EXPECT_NE(first.GetDefaultShader()->GetEffect(), nullptr);
    }
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingParticleSphereNode::kEffectKey), nullptr);
}

} // namespace ParticleSphereGLTesting
} // namespace Halvenmark::Fwd
