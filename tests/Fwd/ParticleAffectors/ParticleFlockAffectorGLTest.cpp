#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlockAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Particles/Core/ParticleGPUMeshData.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"
#include "Scenegraph/Graph/Node.h"

// The flock affector on the software rasteriser: its effect, the counting
// sort of the neighbour grid checked against a count on the CPU, the cell
// order of a deterministic set, a particle turning towards its goal, and
// the goal buffer kept between passes, and goals on an object's surface
// beside node goals.

namespace Halvenmark::Fwd {
namespace {

using AffectorTesting::Float4;
using Flock = ParticleGPUFlockAffectorNode;

constexpr uint32_t kResolution = 8;
constexpr float kCellSize = 0.5f;

class ParticleFlockAffectorGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    // The particles with motion of their velocity times the step and a
    // motion buffer beside the fixture's others.
    void MakeFlock(const std::vector<Float4>& positions, const Float4& velocity)
    {
        MakeParticles(positions);
        const auto count = uint32_t(positions.size());
        std::vector<Float4> velocities(count, velocity), motions(count);
        for (Float4& m : motions)
            m = Float4{velocity.x * m_buffers.m_timeStep, velocity.y * m_buffers.m_timeStep,
                       velocity.z * m_buffers.m_timeStep, 0.0f};
        m_buffers.m_velocityTime = LeaseBuffer(count, sizeof(Float4), velocities.data());
        m_buffers.m_motion = LeaseBuffer(count, sizeof(Float4), motions.data());
        m_ctx.m_timeStep = m_buffers.m_timeStep;
    }

    std::vector<uint32_t> ReadWords(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_buffer.Get());
    }
    std::vector<uint32_t> ReadCells(D3D11::VolumeTexture* volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // The grid of one pass of the affector's own effect.
    bool Build(Flock& flock, Flock::CellGrid& grid)
    {
        BaseShader& shader = *flock.GetCurrentShader();
        flock.BindParticleBuffers(m_buffers, shader);
        flock.BindParameters(m_ctx, m_buffers, shader);
        return flock.BuildCells(m_ctx, m_buffers, shader, kResolution, grid);
    }
};

TEST_F(ParticleFlockAffectorGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    Flock flock;
    AffectorTesting::ExpectEffectWith(flock.GetDefaultShader(),
                                      {"GenerateCellCounts", "GenerateCellOffsets", "FillCells", "SortIndices",
                                       "GenerateVertexPositions", "CalculateMeshFlockGoals", "CalculateFlockGoals",
                                       "CalculateMeshObstacle", "UpdateVelocities"});
}

// Particles inside the cells of known coordinates (some past the grid's
// sides, which wrap), some dead: the counts are the CPU's, each 4 x 4 x 4
// block's cells take consecutive ranges in cell order, the blocks tile the
// live particles, and every cell lists exactly its own particles, in
// ascending order for a deterministic set, the same in a second run.
TEST_F(ParticleFlockAffectorGLTest, CellCountsOffsetsAndListsEqualACpuCount)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kCount = 320;
    const int32_t r = int32_t(kResolution);
    std::vector<Float4> positions(kCount);
    std::vector<int32_t> cellOf(kCount, -1);
    for (uint32_t i = 0; i < kCount; ++i)
    {
        // Cell coordinates from -3 to 10 on each axis, inside the cell.
        const int32_t c[3] = {int32_t(i * 7 % 14) - 3, int32_t(i * 5 % 11) - 1, int32_t(i * 3 % 13) - 2};
        const float inside = 0.2f + 0.6f * float(i % 5) / 4.0f;
        float p[3];
        int32_t wrapped[3];
        for (int a = 0; a < 3; ++a)
        {
            p[a] = (float(c[a]) + inside - float(r) * 0.5f) * kCellSize;
            wrapped[a] = ((c[a] % r) + r) % r;
        }
        const bool live = i % 9 != 4;
        positions[i] = Float4{p[0], p[1], p[2], live ? 1.0f : 0.0f};
        if (live)
            cellOf[i] = wrapped[0] + r * (wrapped[1] + r * wrapped[2]);
    }
    MakeFlock(positions, Float4{0, 0, 0, 2});
    m_buffers.m_deterministic = 1;
    Flock flock;
    flock.m_cellSize.m_currentValue = kCellSize;
    flock.m_gridResolution = int32_t(kResolution);

    const uint32_t cells = kResolution * kResolution * kResolution;
    std::vector<uint32_t> expected(cells, 0);
    uint32_t live = 0;
    for (int32_t cell : cellOf)
        if (cell >= 0)
        {
            ++expected[uint32_t(cell)];
            ++live;
        }

    std::vector<std::vector<uint32_t>> firstLists;
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        Flock::CellGrid grid;
        ASSERT_TRUE(Build(flock, grid));
        const std::vector<uint32_t> counts = ReadCells(grid.m_counts);
        const std::vector<uint32_t> offsets = ReadCells(grid.m_offsets);
        const std::vector<uint32_t> indices = ReadWords(grid.m_indices);
        const std::vector<uint32_t> counter = ReadWords(grid.m_counter);
        Flock::ReleaseCells(grid);
        ASSERT_EQ(counts.size(), size_t(cells));
        ASSERT_EQ(offsets.size(), size_t(cells));
        ASSERT_EQ(indices.size(), size_t(kCount));
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(counter[0], live);

        // Block by block: its cells in x, y, z order follow each other from
        // the block's base; the blocks' ranges tile 0 .. live.
        std::map<uint32_t, uint32_t> blocks;
        for (int32_t bz = 0; bz < r; bz += 4)
            for (int32_t by = 0; by < r; by += 4)
                for (int32_t bx = 0; bx < r; bx += 4)
                {
                    const uint32_t base = offsets[uint32_t(bx + r * (by + r * bz))];
                    uint32_t running = base;
                    for (int32_t z = bz; z < bz + 4; ++z)
                        for (int32_t y = by; y < by + 4; ++y)
                            for (int32_t x = bx; x < bx + 4; ++x)
                            {
                                const uint32_t cell = uint32_t(x + r * (y + r * z));
                                EXPECT_EQ(offsets[cell], running) << x << "," << y << "," << z;
                                running += expected[cell];
                            }
                    blocks[base] += running - base;
                }
        uint32_t next = 0;
        for (const auto& [base, size] : blocks)
        {
            EXPECT_EQ(base, next);
            next = base + size;
        }
        EXPECT_EQ(next, live);

        std::vector<std::vector<uint32_t>> lists(cells);
        for (uint32_t cell = 0; cell < cells; ++cell)
        {
            for (uint32_t k = 0; k < counts[cell] && offsets[cell] + k < kCount; ++k)
                lists[cell].push_back(indices[offsets[cell] + k]);
            EXPECT_TRUE(std::is_sorted(lists[cell].begin(), lists[cell].end())) << cell;
            for (uint32_t i : lists[cell])
                EXPECT_EQ(cellOf[i], int32_t(cell)) << i;
        }
        if (run == 0)
            firstLists = lists;
        else
            EXPECT_EQ(lists, firstLists);
    }
}

// An effect whose cell sort marks the index buffer: it runs only for a
// deterministic set.
const char kSortMarker[] = R"(
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER;
[numthreads(4, 4, 4)]
void CS(uint3 id : SV_DispatchThreadID)
{
    if (all(id == uint3(0, 0, 0)))
        RWCellIndexBuffer[0] = 12345;
}
technique11 SortIndices { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(ParticleFlockAffectorGLTest, OnlyADeterministicSetSortsItsCells)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFlock(std::vector<Float4>(64, Float4{0, 0, 0, 1}), Float4{0, 0, 0, 2});
    Flock flock;
    flock.m_activeShader = Probe("sort.fx", kSortMarker);
    for (uint8_t deterministic : {0, 1})
    {
        m_buffers.m_deterministic = deterministic;
        Flock::CellGrid grid;
        ASSERT_TRUE(Build(flock, grid));
        EXPECT_EQ(ReadWords(grid.m_indices)[0], deterministic ? 12345u : 0u);
        Flock::ReleaseCells(grid);
    }
}

// One live particle flying along +X with a node goal up the Y axis turns
// towards it by the rotation limit, at its speed; the dead slots are left
// alone. The goal buffer stays for the next pass until the capacity
// changes or the state is reset.
TEST_F(ParticleFlockAffectorGLTest, AParticleTurnsTowardsItsGoalByTheRotationLimit)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions(64, Float4{3, 3, 3, 0});
    positions[0] = Float4{0, 0, 0, 1};
    MakeFlock(positions, Float4{1, 0, 0, 2});
    Scenegraph::Node goal;
    goal.m_worldMatrix.SetTranslation(0.0f, 10.0f, 0.0f);
    Flock flock;
    flock.m_goalNodesInput.AddNode(&goal);
    flock.m_goalSeeking.m_currentValue = 100.0f;
    flock.m_maxSpeed.m_currentValue = 1.0f;
    flock.m_minSpeed.m_currentValue = 1.0f;
    // 60 degrees a second: 30 in the step of 0.5 s.
    flock.m_rotationLimit.m_currentValue = 60.0f;
    flock.ApplyForces(m_ctx, m_buffers);

    const std::vector<Float4> added = ReadBuffer(m_buffers.m_affectorVelocity);
    ASSERT_EQ(added.size(), 64u);
    // The particle's step: its own velocity's, plus what the flock added.
    const float dt = m_buffers.m_timeStep;
    const float stepX = 1.0f * dt + added[0].x;
    const float stepY = added[0].y;
    EXPECT_GT(stepY, 0.0f);
    EXPECT_NEAR(stepX, std::cos(3.1415927f / 6.0f) * dt, 1e-4f);
    EXPECT_NEAR(stepY, std::sin(3.1415927f / 6.0f) * dt, 1e-4f);
    EXPECT_NEAR(added[0].z, 0.0f, 1e-6f);
    for (uint32_t i = 1; i < 64; ++i)
        EXPECT_EQ(added[i].x, 0.0f) << i;

    D3D11::StructuredBuffer* kept = flock.GetGoalBuffer();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_elementCount, 64u);
    const std::vector<Float4> goals = ReadBuffer(kept);
    EXPECT_FLOAT_EQ(goals[0].y, 10.0f);
    EXPECT_FLOAT_EQ(goals[0].w, 0.05f);

    // A new capacity drops the old goals before the pass.
    MakeFlock(std::vector<Float4>(128, Float4{0, 0, 0, 1}), Float4{1, 0, 0, 2});
    flock.ApplyForces(m_ctx, m_buffers);
    ASSERT_NE(flock.GetGoalBuffer(), nullptr);
    EXPECT_EQ(flock.GetGoalBuffer()->m_elementCount, 128u);
    flock.ResetState();
    EXPECT_EQ(flock.GetGoalBuffer(), nullptr);
}

// Two particles flying side by side closer than the avoidance radius, in
// the same cell, steer apart; in 2D the third axis stays still. With a
// narrow visibility cone each sees nothing beside it and flies on.
TEST_F(ParticleFlockAffectorGLTest, CloseNeighboursSteerApartWithinTheCone)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions(64, Float4{0, 0, 0, 0});
    positions[0] = Float4{0.1f, 0.1f, 0.1f, 1};
    positions[1] = Float4{0.1f, 0.15f, 0.12f, 1};
    MakeFlock(positions, Float4{1, 0, 0, 2});
    Flock flock;
    flock.m_gridResolution = 8;
    flock.m_cellSize.m_currentValue = 1.0f;
    flock.m_avoidanceRadius.m_currentValue = 0.1f;
    flock.m_avoidance.m_currentValue = 4.0f;
    flock.m_cohesion.m_currentValue = 0.0f;
    flock.m_alignment.m_currentValue = 0.0f;
    flock.m_visibilityAngle.m_currentValue = 180.0f;
    flock.m_rotationLimit.m_currentValue = 3600.0f;
    flock.m_maxSpeed.m_currentValue = 10.0f;
    flock.m_minSpeed.m_currentValue = 0.0f;
    flock.m_is2D = 1;
    flock.ApplyForces(m_ctx, m_buffers);
    std::vector<Float4> added = ReadBuffer(m_buffers.m_affectorVelocity);
    EXPECT_LT(added[0].y, -1e-3f);
    EXPECT_GT(added[1].y, 1e-3f);
    EXPECT_NEAR(added[0].y, -added[1].y, 1e-5f);
    EXPECT_EQ(added[0].z, 0.0f);
    EXPECT_EQ(added[1].z, 0.0f);

    // Seen only straight ahead, the neighbour beside is ignored.
    std::vector<Float4> zeros(64, Float4{0, 0, 0, 0});
    m_context->UpdateSubresource(m_buffers.m_affectorVelocity->m_buffer.Get(), 0, nullptr, zeros.data(), 0, 0);
    flock.m_visibilityAngle.m_currentValue = 10.0f;
    flock.ApplyForces(m_ctx, m_buffers);
    added = ReadBuffer(m_buffers.m_affectorVelocity);
    EXPECT_EQ(added[0].y, 0.0f);
    EXPECT_EQ(added[1].y, 0.0f);
}

// An object of one triangle, moved up by 10.
struct GoalObject
{
    GoalObject()
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        layer = new ObjectLayer(object.Get());
        for (const auto& p : kCorners)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = p[0];
            v.position[1] = p[1];
            v.position[2] = p[2];
            layer->m_retainedVertices.push_back(v);
        }
        auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
        EXPECT_TRUE(indices->Assign({3}, {0, 1, 2}));
        EXPECT_TRUE(indices->LinkPolygons());
        surface = new HalvenmarkResource::SubMaterial();
        indices->polygons[0].subMaterial = surface;
        layer->m_retainedVertexIndices = std::move(indices);
        layer->m_boundsMin = Core::Vector3(0, 0, 0);
        layer->m_boundsMax = Core::Vector3(2, 2, 0);
        object->AddLayer(layer);
        slot = object.Get();
        node.m_endTime = 100000;
        node.SetObject(&slot);
        node.SetLayerIndex(1);
        node.m_worldMatrix.SetTranslation(0.0f, 10.0f, 0.0f);
    }
    ~GoalObject()
    {
        ParticleGPUMeshData::DestroyAll();
        object = nullptr;
        surface->Release();
    }
    static constexpr float kCorners[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    ObjectLayer* layer = nullptr;
    HalvenmarkResource::SubMaterial* surface = nullptr;
    ObjectNode node;
};

// Every particle seeks one of the object's corners; a node goal beside the
// object gets no weight without a skeleton, and with a skeleton whose fade
// has fallen to 0 it takes over.
TEST_F(ParticleFlockAffectorGLTest, SurfaceGoalsAndNodeGoalsShareTheGoalBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFlock(std::vector<Float4>(64, Float4{0, 0, 0, 1}), Float4{1, 0, 0, 2});
    GoalObject object;
    Scenegraph::Node goal;
    goal.m_worldMatrix.SetTranslation(-5.0f, 0.0f, 0.0f);
    Flock flock;
    flock.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    flock.m_goalNodesInput.AddNode(&object.node);
    flock.m_goalNodesInput.AddNode(&goal);
    flock.ApplyForces(m_ctx, m_buffers);
    ASSERT_NE(flock.GetGoalBuffer(), nullptr);
    std::vector<Float4> goals = ReadBuffer(flock.GetGoalBuffer());
    ASSERT_EQ(goals.size(), 64u);
    uint32_t seen = 0;
    for (uint32_t i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(goals[i].w, -1.0f);
        bool corner = false;
        for (uint32_t c = 0; c < 3; ++c)
        {
            const auto& p = GoalObject::kCorners[c];
            // In the affector's space, which lies 1 along X.
            if (goals[i].x == p[0] - 1.0f && goals[i].y == p[1] + 10.0f && goals[i].z == p[2])
            {
                corner = true;
                seen |= 1u << c;
            }
        }
        EXPECT_TRUE(corner) << goals[i].x << "," << goals[i].y << "," << goals[i].z;
    }
    EXPECT_EQ(seen, 7u);

    Scenegraph::KinectSkeletonNode skeleton;
    flock.m_kinectSkeletonInput.AddNode(&skeleton);
    flock.SetKinectFade(0.0f);
    flock.ApplyForces(m_ctx, m_buffers);
    goals = ReadBuffer(flock.GetGoalBuffer());
    for (uint32_t i = 0; i < 64; ++i)
    {
        EXPECT_FLOAT_EQ(goals[i].x, -6.0f) << i;
        EXPECT_FLOAT_EQ(goals[i].w, 0.05f) << i;
    }
}

// A particle just above a plane of an obstacle's stored distance field
// (distance y - 0.5 over the unit cube of the object's space) is pushed off
// it along the field's gradient; without the obstacle it flies on.
TEST_F(ParticleFlockAffectorGLTest, AnObstaclesDistanceFieldPushesParticlesOffItsSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions(64, Float4{0, 0, 0, 0});
    positions[0] = Float4{0.5f, 0.55f, 0.5f, 1};
    MakeFlock(positions, Float4{1, 0, 0, 2});
    GoalObject obstacle;
    obstacle.node.m_worldMatrix = Core::Matrix();
    constexpr uint32_t n = 8;
    ObjectSDFVolume field;
    field.m_distanceField = RenderCache()->LeaseVolumeTexture(n, n, n, Platform::Gpu::Format::R32_Float,
                                                              Platform::Gpu::Format::R32_Float, 1, false);
    ASSERT_NE(field.m_distanceField, nullptr);
    std::vector<float> distances(n * n * n);
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                distances[(z * n + y) * n + x] = (float(y) + 0.5f) / float(n) - 0.5f;
    m_context->UpdateSubresource(field.m_distanceField->m_texture.Get(), 0, nullptr, distances.data(), n * 4,
                                 n * n * 4);
    obstacle.layer->m_storedSDF = &field;

    Flock flock;
    flock.m_avoidanceRadius.m_currentValue = 0.2f;
    flock.m_maxSpeed.m_currentValue = 1.0f;
    flock.m_minSpeed.m_currentValue = 1.0f;
    flock.m_rotationLimit.m_currentValue = 3600.0f;
    flock.m_obstacleNodesInput.AddNode(&obstacle.node);
    flock.ApplyForces(m_ctx, m_buffers);
    std::vector<Float4> added = ReadBuffer(m_buffers.m_affectorVelocity);
    EXPECT_GT(added[0].y, 1e-3f);
    EXPECT_NEAR(added[0].z, 0.0f, 1e-4f);

    std::vector<Float4> zeros(64, Float4{0, 0, 0, 0});
    m_context->UpdateSubresource(m_buffers.m_affectorVelocity->m_buffer.Get(), 0, nullptr, zeros.data(), 0, 0);
    flock.m_obstacleNodesInput.ClearNodes();
    flock.ApplyForces(m_ctx, m_buffers);
    added = ReadBuffer(m_buffers.m_affectorVelocity);
    EXPECT_EQ(added[0].y, 0.0f);
    obstacle.layer->m_storedSDF = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
