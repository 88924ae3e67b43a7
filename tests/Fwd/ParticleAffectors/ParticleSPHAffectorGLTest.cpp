/*
 * Drives the affector node through its sorts and force modes on a device and compares the results
 * with values worked out on the CPU. MakeNode sets up a node and the shared context's time step,
 * MakeParticles fills the shared particle buffers, and a test then calls either ApplyForces or,
 * for the sorts, Bind followed by the sort itself. The sort tests read counts, offsets and the
 * index list back and check them with CountCells and ExpectListed. The mode tests fetch their
 * buffers from m_buffers again after the call, since a mode may put a different buffer there.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSPHAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleCellSort.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"

// The SPH affector on the software rasteriser: both sorts checked against
// a CPU count of the particles' cells (the histopyramid's offsets as an
// exclusive prefix sum in the pyramid's cell order, the counting sort's as
// ranges that tile the list), and each mode's effect on a few particles.

namespace Halvenmark::Fwd {
namespace {

using AffectorTesting::Float4;
using Node = ParticleGPUSPHAffectorNode;

// PyramidKey's five bits and the six mip levels expected further down both follow from 32 being 2
// to the power 5, so a change here has to be carried through to them. The node's grid and both
// sort calls take the same value.
constexpr uint32_t kResolution = 32;
constexpr uint32_t kCells = kResolution * kResolution * kResolution;
// Marks a particle without a cell on the CPU side, and is also the value that unused entries of
// the counting sort's list are compared with. The largest real cell number is 32767, so the two
// cannot be confused.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The cell of a point in the default grid (-1 to 1 of world space), or
// kNone outside it.
uint32_t CellOf(const Float4& p)
{
    // Each axis is mapped from -1..1 to 0..1 and then to 0..32. A coordinate of 0.3 gives g = 0.65
    // and then 20.8, so cell 20. The upper edge counts as outside: 1.0 gives index 32, and the
    // point has no cell.
    const float c[3] = {p.x, p.y, p.z};
    uint32_t cell[3];
    for (int i = 0; i < 3; ++i)
    {
        const float g = (c[i] + 1.0f) * 0.5f;
        const auto index = int32_t(std::floor(g * float(kResolution)));
        if (g < 0.0f || index < 0 || index >= int32_t(kResolution))
            return kNone;
        cell[i] = uint32_t(index);
    }
    // x runs fastest, then y, then z, the order in which the volume readbacks are compared. Cell
    // (1, 2, 3) is 1 + 32 * (2 + 32 * 3) = 3137.
    return cell[0] + kResolution * (cell[1] + kResolution * cell[2]);
}

// The pyramid's order: at every level the eight children in the order x,
// then y, then z, the coarsest level deciding first.
uint32_t PyramidKey(uint32_t cell)
{
    // Interleaves the bits of the three coordinates, with x lowest in each group of three. Cell
    // (3, 1, 0) has x and y set in bit 0, giving 3, and x alone in bit 1, giving 8, so its key is
    // 11. High coordinate bits land high in the key, which is how the coarsest level comes to
    // decide first.
    const uint32_t x = cell % kResolution, y = (cell / kResolution) % kResolution, z = cell / (kResolution * kResolution);
    uint32_t key = 0;
    for (uint32_t bit = 0; bit < 5; ++bit)
        key |= (((x >> bit) & 1u) | (((y >> bit) & 1u) << 1) | (((z >> bit) & 1u) << 2)) << (3 * bit);
    return key;
}

// Holds one node at a time next to the context and buffers inherited from the base. The static
// helpers work out the cells without using any shader, so the sorts are measured against an
// independent result.
class ParticleSPHAffectorGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    void TearDown() override
    {
        // The node is destroyed first, while everything the base fixture set up still exists.
        m_node.reset();
        AffectorGLTest::TearDown();
    }

    // A second call destroys the node made before, so references to that one become invalid.
    // Gravity is zero so that motion comes from the particles acting on each other; a test that
    // wants gravity or another time step sets it after this call.
    Node& MakeNode(int32_t mode)
    {
        m_node = std::make_unique<Node>();
        m_node->m_mode = mode;
        m_node->m_gridResolution = int32_t(kResolution);
        m_node->m_cellSize.m_currentValue = 0.1f;
        m_node->m_gravity.m_currentValue = 0.0f;
        m_ctx.m_timeStep = 0.5f;
        return *m_node;
    }

    // 1,000 particles: a third scattered over the grid and a little beyond
    // it, the rest crowded into one octant, so that many cells hold several
    // and the coarse levels sum well past one cell's cap; every 50th is
    // dead.
    std::vector<Float4> Scatter()
    {
        std::vector<Float4> positions;
        // The fixed seed gives the same set in every run. The multiplication wraps modulo 2^32, as
        // unsigned arithmetic does, and dropping the low eight bits leaves a 24-bit number that a
        // float holds exactly, so next() is at least 0 and below 1.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (uint32_t i = 0; i < 1000; ++i)
        {
            const bool crowd = i % 3 != 0;
            // Crowd coordinates run from 0.05 to 0.45, which is cells 16 to 23 on each axis, so
            // 666 particles fall into 512 cells. The others reach 1.1 either way, and those beyond
            // the grid must be left out by both sorts.
            auto coordinate = [&] { return crowd ? 0.05f + next() * 0.4f : (next() * 2.0f - 1.0f) * 1.1f; };
            // Each declarator is finished before the next begins, so the random numbers are drawn
            // in x, y, z order.
            const float x = coordinate(), y = coordinate(), z = coordinate();
            positions.push_back(Float4{x, y, z, i % 50 == 7 ? 0.0f : 1.0f});
        }
        return positions;
    }

    // Does the binding a sort needs when it is called without ApplyForces. It reads m_buffers, so
    // MakeParticles has to come first, and it replaces the context's time step with that of the
    // buffers. The node's current shader is dereferenced and must not be null.
    void Bind(Node& node)
    {
        node.BindParticleBuffers(m_buffers, *node.GetCurrentShader());
        m_ctx.m_timeStep = m_buffers.m_timeStep;
        node.BindParameters(m_ctx);
    }

    std::vector<uint32_t> ReadUints(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Takes subresource 0, the finest level, as one 32-bit value per cell. The comparison with the
    // CPU's counts relies on the texels arriving in CellOf's order with no padding between rows.
    std::vector<uint32_t> ReadLevel0(D3D11::VolumeTexture* volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // The CPU's cells of the particles and their counts.
    static std::vector<uint32_t> CountCells(const std::vector<Float4>& positions, std::vector<uint32_t>& cells)
    {
        std::vector<uint32_t> counts(kCells, 0);
        cells.clear();
        for (const Float4& p : positions)
        {
            // Dead and outside particles get an entry too, so that a position in cells is still
            // the particle's index. They are not counted, so the counts can add up to less than
            // the number of particles.
            cells.push_back(p.w > 0.0f ? CellOf(p) : kNone);
            if (cells.back() != kNone)
                ++counts[cells.back()];
        }
        return counts;
    }

    // Every sorted particle appears once, inside its cell's range; the
    // ranges hold nothing else.
    static void ExpectListed(const std::vector<uint32_t>& cells, const std::vector<uint32_t>& counts,
                             const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& list)
    {
        // A particle listed twice shows up here as 2 and one left out as 0. A dead or outside
        // particle in the list gives 1 where 0 is expected, and is counted as being in a wrong
        // cell as well.
        std::vector<uint32_t> seen(cells.size(), 0);
        uint32_t wrongCell = 0;
        for (uint32_t cell = 0; cell < kCells; ++cell)
            for (uint32_t k = 0; k < counts[cell]; ++k)
            {
                // Offsets and list entries come from the GPU and are used as indices right away,
                // so their range is asserted first. A failed assertion leaves only this helper;
                // the calling test carries on.
                ASSERT_LT(offsets[cell] + k, list.size()) << cell;
                const uint32_t particle = list[offsets[cell] + k];
                ASSERT_LT(particle, cells.size()) << cell;
                ++seen[particle];
                wrongCell += cells[particle] != cell ? 1u : 0u;
            }
        EXPECT_EQ(wrongCell, 0u);
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(seen[i], cells[i] != kNone ? 1u : 0u) << i;
    }

    std::unique_ptr<Node> m_node;
};

// A node in mode 0 is enough, because its default shader is expected to hold the techniques of the
// other modes and of the counting sort as well.
TEST_F(ParticleSPHAffectorGLTest, SharedEffectHasEveryTechnique)
{
    Node& node = MakeNode(0);
    AffectorTesting::ExpectEffectWith(
        node.GetDefaultShader(),
        {"RenderParticlesToGrid", "RenderHistopyramidCellCountsCS50", "HistopyramidCountDown", "HistopyramidCountUp",
         "FillCellIndices", "UpdateVelocities", "CountParticlesInCells", "GenerateCellOffsetsCounts",
         "AssignParticlesToCells", "CollectNearestNeighbours2", "CalculateInterParticleForces",
         "CalculatePositionBasedFluidDensity", "ApplyPositionBasedFluidIteration",
         "UpdatePositionBasedFluidVelocity"});
}

// An effect of the document's standing in for the shared one: its
// inter-particle pass writes what the affector bound.
const char kBindingProbe[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER;
float CellSize : CELLSIZE;
float InvCellSize : INVCELLSIZE;
float AreaScale : AREASCALE;
float Dampening : DAMPENING;
float3 Gravity : GRAVITY;
float3 VelocityScaleVector : VELOCITYSCALEVECTOR;
float3 GridSize : GRIDSIZE;
int GridWidth : GRIDWIDTH;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(CellSize, InvCellSize, AreaScale, Dampening);
    RWAffectorVelocityBuffer[1] = float4(Gravity, float(GridWidth));
    RWAffectorVelocityBuffer[2] = float4(VelocityScaleVector, GridSize.x);
    RWAffectorVelocityBuffer[3] = LifeEffectCoeffs;
}

technique11 CalculateInterParticleForces { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
)";

// Mode 3 is used because the probe has only the inter-particle technique. The probe writes
// elements 0 to 3 of the affector velocities, so four particles are needed to make the buffer long
// enough.
TEST_F(ParticleSPHAffectorGLTest, TheEnvelopesAreBoundAsTheKernelsTakeThem)
{
    Node& node = MakeNode(3);
    node.m_activeShader = Probe("SPHBindingProbe.fx", kBindingProbe);
    node.m_cellSize.m_currentValue = 0.1f;
    node.m_areaScale.m_currentValue = 2.0f;
    node.m_gravity.m_currentValue = 1.0f;
    node.m_dampening.m_currentValue = 3.0f;
    node.m_weight.m_currentValue = 0.5f;
    node.m_is2D = true;
    node.m_gridResolution = 3;
    MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    // A paused frame: nothing is dampened.
    m_ctx.m_timeStep = 0.0f;
    node.ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> bound = ReadBuffer(m_buffers.m_affectorVelocity);
    ASSERT_EQ(bound.size(), 4u);
    EXPECT_FLOAT_EQ(bound[0].x, 0.05f);
    // The inverse has to match the cell size bound beside it: 1 / 0.05 = 20.
    EXPECT_FLOAT_EQ(bound[0].y, 20.0f);
    EXPECT_FLOAT_EQ(bound[0].z, 0.5f);
    EXPECT_EQ(bound[0].w, 0.0f);
    EXPECT_EQ(bound[1].x, 0.0f);
    EXPECT_EQ(bound[1].y, -1.0f);
    EXPECT_EQ(bound[1].z, 0.0f);
    EXPECT_EQ(bound[1].w, 4.0f); // the smallest grid
    // The 2D switch reaches the kernels as a z scale of 0, with x and y left at 1.
    EXPECT_EQ(bound[2].x, 1.0f);
    EXPECT_EQ(bound[2].y, 1.0f);
    EXPECT_EQ(bound[2].z, 0.0f);
    EXPECT_EQ(bound[2].w, 4.0f);
    // The probe has no variable for the weight; the 0.5 set on m_weight is looked for in the life
    // curve's coefficients.
    EXPECT_FLOAT_EQ(bound[3].x, 0.5f);
    EXPECT_FLOAT_EQ(bound[3].w, 0.5f);
}

TEST_F(ParticleSPHAffectorGLTest, HistopyramidOffsetsArePrefixSumsInPyramidOrder)
{
    Node& node = MakeNode(0);
    ASSERT_NE(node.GetCurrentShader(), nullptr);
    const std::vector<Float4> positions = Scatter();
    MakeParticles(positions);
    Bind(node);
    Node::HistopyramidCells cells;
    ASSERT_TRUE(node.SortByHistopyramid(m_ctx, *node.GetCurrentShader(), 1000, kResolution, cells));
    // Halving 32 down to 1 gives the levels 32, 16, 8, 4, 2 and 1.
    EXPECT_EQ(cells.m_cellCounts->m_desc.mipLevels, 6u);

    std::vector<uint32_t> particleCells;
    const std::vector<uint32_t> expected = CountCells(positions, particleCells);
    const std::vector<uint32_t> counts = ReadLevel0(cells.m_cellCounts);
    const std::vector<uint32_t> offsets = ReadLevel0(cells.m_cellOffsets);
    ASSERT_EQ(counts.size(), kCells);
    ASSERT_EQ(offsets.size(), kCells);
    EXPECT_EQ(counts, expected);
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 2u);

    std::vector<uint32_t> order(kCells);
    for (uint32_t i = 0; i < kCells; ++i)
        order[i] = i;
    // Offsets do not rise with the plain cell number, so the cells are visited by key: 0, 1, 32,
    // 33 and then 1024, the first cell of the next z layer.
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return PyramidKey(a) < PyramidKey(b); });
    uint32_t sum = 0, wrong = 0;
    for (uint32_t cell : order)
    {
        // The comparison comes before the addition, which makes the sum exclusive. Counts of 2, 0
        // and 3 in this order require offsets 0, 2 and 2, so empty cells are checked too.
        wrong += offsets[cell] != sum ? 1u : 0u;
        sum += expected[cell];
    }
    EXPECT_EQ(wrong, 0u);
    ExpectListed(particleCells, expected, offsets, ReadUints(cells.m_cellIndices));
}

TEST_F(ParticleSPHAffectorGLTest, CountingSortGivesTheSameCells)
{
    Node& node = MakeNode(2);
    const std::vector<Float4> positions = Scatter();
    MakeParticles(positions);
    Bind(node);
    ParticleCellSort sort;
    // The sort runs on the node's effect, so the node has to be bound by now. Unlike the
    // pyramid's, its offsets are not held to a particular cell order.
    ASSERT_TRUE(sort.Sort(m_ctx, *node.GetCurrentShader(), 1000, kResolution));

    std::vector<uint32_t> particleCells;
    const std::vector<uint32_t> expected = CountCells(positions, particleCells);
    EXPECT_EQ(ReadLevel0(sort.GetCellCounts()), expected);
    const std::vector<uint32_t> offsets = ReadLevel0(sort.GetCellOffsets());
    const std::vector<uint32_t> list = ReadUints(sort.GetCellIndices());
    ExpectListed(particleCells, expected, offsets, list);
    // The ranges tile the front of the list; the rest stays empty.
    const auto listed = uint32_t(std::count_if(particleCells.begin(), particleCells.end(),
                                               [](uint32_t cell) { return cell != kNone; }));
    for (uint32_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i] == kNone, i >= listed) << i;
    // Released only after the last readback, since the index list is gone from here on.
    sort.Release();
    EXPECT_EQ(sort.GetCellIndices(), nullptr);
}

// Two particles 0.02 apart within the 0.1 radius and one far away.
const std::vector<Float4> kPairAndLoner = {
    {-0.01f, 0.2f, 0.3f, 1.0f}, {0.01f, 0.2f, 0.3f, 1.0f}, {-0.6f, -0.5f, 0.5f, 1.0f}};

// The pair lies mirrored about x = 0 with equal y and z, so the push must be along x, equal and
// opposite. The third particle is out of reach and must get exactly nothing.
TEST_F(ParticleSPHAffectorGLTest, InterParticleForcesPushClosePairApartBeforeIntegration)
{
    Node& node = MakeNode(3);
    EXPECT_TRUE(node.RunsInPass(1));
    EXPECT_FALSE(node.RunsInPass(2));
    MakeParticles(kPairAndLoner);
    D3D11::StructuredBuffer* velocities = m_buffers.m_velocityTime;
    node.ApplyForces(m_ctx, m_buffers);
    // This mode adds to the affector velocities and must leave the particles' own buffer in place,
    // whereas mode 0 exchanges it.
    EXPECT_EQ(m_buffers.m_velocityTime, velocities);
    const std::vector<Float4> added = ReadBuffer(m_buffers.m_affectorVelocity);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_LT(added[0].x, -1e-3f);
    EXPECT_NEAR(added[1].x, -added[0].x, 1e-5f);
    EXPECT_NEAR(added[0].y, 0.0f, 1e-6f);
    EXPECT_EQ(added[2].x, 0.0f);
    // Only the affector velocities change.
    for (const Float4& v : ReadBuffer(m_buffers.m_velocityTime))
        EXPECT_EQ(v.x, 0.0f);
    // Counts the cache entries still locked after the call: a texture or buffer the node leased
    // and did not give back would raise the number.
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&RenderCache()->m_volumeTextures, &RenderCache()->m_structuredBuffers})
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool->GetCount(); ++i)
            locked += (*pool)[i]->IsLocked() ? 1 : 0;
        EXPECT_EQ(locked, pool == &RenderCache()->m_structuredBuffers ? 4 : 0); // the test's own four
    }
}

TEST_F(ParticleSPHAffectorGLTest, SPHModeReplacesVelocitiesAfterIntegration)
{
    Node& node = MakeNode(0);
    node.m_gravity.m_currentValue = 1.0f;
    EXPECT_TRUE(node.RunsInPass(2));
    MakeParticles(kPairAndLoner);
    D3D11::StructuredBuffer* before = m_buffers.m_velocityTime;
    node.ApplyForces(m_ctx, m_buffers);
    // The mode leaves its result in another buffer, so the velocities have to be read through
    // m_buffers and not through the pointer taken before.
    ASSERT_NE(m_buffers.m_velocityTime, before);
    const std::vector<Float4> v = ReadBuffer(m_buffers.m_velocityTime);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_LT(v[0].x, -1e-3f);
    EXPECT_GT(v[1].x, 1e-3f);
    // The lone particle only falls: gravity over the 0.5 s step at life
    // curve 1, its lifetime kept.
    EXPECT_NEAR(v[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(v[2].y, -0.5f, 1e-5f);
    EXPECT_EQ(v[2].w, 2.0f);
}

TEST_F(ParticleSPHAffectorGLTest, PositionBasedModeSeparatesOverlappingParticles)
{
    Node& node = MakeNode(2);
    MakeParticles(kPairAndLoner);
    // Earlier positions equal to the current ones mean the particles start at rest, so the
    // velocities read below come from the solver's corrections alone.
    m_buffers.m_previousPositionLife = LeaseBuffer(3, sizeof(Float4), kPairAndLoner.data());
    node.ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> p = ReadBuffer(m_buffers.m_positionLife);
    const std::vector<Float4> v = ReadBuffer(m_buffers.m_velocityTime);
    ASSERT_EQ(p.size(), 3u);
    // The gap starts at 0.02 and has to grow by more than rounding could explain.
    EXPECT_GT(p[1].x - p[0].x, 0.02f + 1e-4f);
    EXPECT_NEAR(p[0].x, -p[1].x, 1e-5f);
    EXPECT_NEAR(p[2].x, -0.6f, 1e-6f);
    // The velocities are the motion over the step from before integration.
    EXPECT_NEAR(v[0].x, (p[0].x + 0.01f) / 0.5f, 1e-4f);
    // Particle 0 began at x = -0.01, so ending at -0.02, for example, would give -0.01 / 0.5 =
    // -0.02.
    EXPECT_LT(v[0].x, 0.0f);
    EXPECT_EQ(v[0].w, 2.0f);
    EXPECT_EQ(p[0].w, 1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
