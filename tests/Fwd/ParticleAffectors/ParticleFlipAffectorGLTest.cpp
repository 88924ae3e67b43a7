/*
 * Runs the particle fluid step on a real device and reads the GPU results back to compare them on
 * the CPU. The fixture builds a node and a context, and most tests fill the particle buffers with
 * one or two blocks of 64 particles, call ApplyForces and read back velocities, positions or the
 * volume the node keeps. One test drives the 3D solver directly, without particles. Tests that go
 * through several solver modes call ResetState between them, since the node keeps results from one
 * step to the next. Each test checks for a skipped run or an absent device before it touches the
 * node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"

// The FLIP fluid affector on the software rasteriser: its effects and the
// solvers' compile with their techniques; fluid at rest stays at rest,
// colliding blocks lose approach speed, the 2D step writes velocities
// only, the fixed solver rate gates the solve, and the kept results come
// from and go back to the render-target cache.

namespace Halvenmark::Fwd {
namespace {

using AffectorTesting::Float4;
using Test::HalfToFloat;
using Flip = ParticleGPUFlipAffectorNode;

// One value serves as the context's step, the buffers' step and the distance back to the previous
// positions. They have to agree, or position difference divided by step would no longer equal the
// velocity given to a particle.
constexpr float kStep = 1.0f / 60.0f;

// Counts the entries in use, not the size of the pool: a returned entry stays in the list
// unlocked. Comparing this count before and after therefore shows whether leases came back.
uint32_t LockedCount(const D3D11::RenderTargetCache::CacheEntryList& pool)
{
    uint32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1u : 0u;
    return locked;
}

class ParticleFlipAffectorGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    void SetUp() override
    {
        AffectorGLTest::SetUp();
        // The base set-up may have skipped the test or found no device. Returning here leaves
        // m_node null, which is why every test repeats this check first.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Flip>();
        m_node->SetGridSize(16, 16, 16);
        // Starts away from time 0, which the node takes as a restart.
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = kStep;
    }

    void TearDown() override
    {
        // The node can still hold leases from the render-target cache, so it is destroyed before
        // the base fixture takes down its part.
        m_node.reset();
        AffectorGLTest::TearDown();
    }

    // Live particles at `positions` moving at `velocities`: the previous
    // positions are one step behind, the buffers' step the context's.
    void MakeMoving(const std::vector<Float4>& positions, const std::vector<Float4>& velocities)
    {
        // Must come first: the previous positions and velocities leased below then stand in
        // m_buffers for the rest of the test.
        MakeParticles(positions);
        std::vector<Float4> previous(positions.size()), moving(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            const Float4& v = velocities[i];
            // A particle at x = -0.25 with velocity 1 gets a previous x of about -0.2667, so one
            // step of 1/60 carries it to where it is now.
            previous[i] = Float4{positions[i].x - v.x * kStep, positions[i].y - v.y * kStep,
                                 positions[i].z - v.z * kStep, positions[i].w};
            // The w of the velocity passed in is ignored; every particle gets 2 there.
            moving[i] = Float4{v.x, v.y, v.z, 2.0f};
        }
        m_buffers.m_previousPositionLife = LeaseBuffer(uint32_t(previous.size()), sizeof(Float4), previous.data());
        m_buffers.m_velocityTime = LeaseBuffer(uint32_t(moving.size()), sizeof(Float4), moving.data());
        m_buffers.m_timeStep = kStep;
    }

    // A 4 x 4 x 4 block of particles, 0.1 apart, centred at `centre`.
    static void AddBlock(std::vector<Float4>& positions, std::vector<Float4>& velocities, float cx, float vx)
    {
        // Only x follows cx; y and z are centred on 0. The offsets are -0.15, -0.05, 0.05 and
        // 0.15, so a block at -0.25 spans -0.4 to -0.1. Each call appends 64 entries to both
        // vectors, which puts a second block at indices 64 to 127.
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    positions.push_back(Float4{cx + (x - 1.5f) * 0.1f, (y - 1.5f) * 0.1f, (z - 1.5f) * 0.1f, 1.0f});
                    velocities.push_back(Float4{vx, 0.0f, 0.0f, 0.0f});
                }
    }

    // Mean x velocity of particles [first, first + count).
    float MeanVelocityX(const std::vector<Float4>& velocities, size_t first, size_t count)
    {
        // The range must lie inside the vector and count must not be 0, as it is the divisor.
        float sum = 0.0f;
        for (size_t i = first; i < first + count; ++i)
            sum += velocities[i].x;
        return sum / float(count);
    }

    // Null when the set-up returned early.
    std::unique_ptr<Flip> m_node;
};

TEST_F(ParticleFlipAffectorGLTest, TheEffectsCompileWithTheirTechniques)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The node's own effect holds the splat, the write-back to the particles and the smoothing;
    // each solver brings a separate effect, checked below.
    AffectorTesting::ExpectEffectWith(m_node->GetDefaultShader(),
                                      {"RenderParticlesToGrid", "RenderParticlesToGrid2D", "ApplyVelocities",
                                       "ApplyVelocitiesFLIP", "ApplyVelocities2D", "SmoothPositionTargetX",
                                       "SmoothPositionTargetY", "SmoothPositionTargetZ"});
    AffectorTesting::ExpectEffectWith(
        m_node->m_solver3D.GetDefaultShader(),
        {"NormaliseTarget", "ProjectPass0", "ProjectPass0Instanced", "DiffuseSolveVelocities",
         "DiffuseSolveVelocitiesInstanced", "ProjectPass1", "ProjectPass1Instanced", "ComputeVorticity",
         "ApplyVorticity", "GetVelocityDifference", "FindActiveCells", "GenerateActiveCellGeometry",
         "VisualiseTarget", "VisualiseTargetInstanced"});
    // The 2D solver's Jacobi step is "DiffuseSolveVelocities"; "DiffuseStep"
    // names only its timing section.
    AffectorTesting::ExpectEffectWith(m_node->m_solver2D.GetShader(),
                                      {"NormaliseTarget", "GenerateBoundary", "ProjectPass0",
                                       "DiffuseSolveVelocities", "ProjectPass1", "ComputeVorticity",
                                       "ApplyVorticity", "VisualiseTarget"});
}

TEST_F(ParticleFlipAffectorGLTest, TheBlockPassesProjectAFullGridAsTheSlicePassesDo)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Fluid in every cell of an 8 x 8 x 8 grid (two blocks a side), with a
    // velocity that diverges: every block is active, so drawing the blocks
    // must give what drawing the slices gives.
    constexpr uint32_t n = 8;
    D3D11::VolumeTexture* splat = MakeVolume(n, n, n, 0.0f);
    ASSERT_NE(splat, nullptr);
    std::vector<Float4> cells(n * n * n);
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                cells[x + n * (y + n * z)] =
                    Float4{std::sin(float(x)), std::cos(float(y) * 0.7f), 0.1f * float(z) - 0.3f, 1.0f};
    // The pitches match the index x + n * (y + n * z) at 16 bytes a texel: 128 bytes a row and
    // 1024 a slice for n = 8.
    m_context->UpdateSubresource(splat->m_texture.Get(), 0, nullptr, cells.data(), n * 16, n * n * 16);

    std::vector<float> results[2];
    for (int blocks = 0; blocks < 2; ++blocks)
    {
        // A fresh solver for each run, so the first has no active blocks and works by slices,
        // while the second finds its blocks before it projects.
        Fluid3DSolver solver;
        solver.SetGridSize(n, n, n);
        if (blocks)
            solver.FindActiveCells(m_ctx, splat);
        // Confirms that the two runs really take different paths; otherwise the comparison below
        // would compare a path with itself.
        EXPECT_EQ(solver.HasActiveBlocks(), blocks == 1);
        D3D11::VolumeTextureLease velocity = solver.NormaliseVelocities(splat, m_ctx);
        ASSERT_NE(velocity, nullptr);
        solver.Project(velocity, m_ctx);
        // The projected field is read through the same lease that was handed to Project.
        results[blocks] = ReadVolume(velocity);
        velocity.Reset();
    }
    ASSERT_EQ(results[0].size(), size_t(n * n * n * 4));
    ASSERT_EQ(results[1].size(), results[0].size());
    // Sums how far the projection changed the input. Two runs that both did nothing would agree
    // perfectly, so this total must also be clearly above 0.
    float moved = 0.0f;
    for (size_t i = 0; i < results[0].size(); ++i)
    {
        EXPECT_NEAR(results[1][i], results[0][i], 1e-3f) << i;
        moved += std::fabs(results[0][i] - reinterpret_cast<const float*>(cells.data())[i]);
    }
    EXPECT_GT(moved, 1.0f);
}

TEST_F(ParticleFlipAffectorGLTest, FluidAtRestStaysAtRestInPICAndFLIP)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {Flip::kPIC, Flip::kFLIP})
    {
        std::vector<Float4> positions, velocities;
        // The blocks span -0.35 to -0.05 and 0.15 to 0.45 in x, so they do not overlap.
        AddBlock(positions, velocities, -0.2f, 0.0f);
        AddBlock(positions, velocities, 0.3f, 0.0f);
        MakeMoving(positions, velocities);
        m_node->m_solverMode = mode;
        m_node->ApplyForces(m_ctx, m_buffers);
        ASSERT_NE(m_node->GetVelocityVolume(), nullptr) << mode;
        const std::vector<Float4> after = ReadBuffer(m_buffers.m_velocityTime);
        const std::vector<Float4> moved = ReadBuffer(m_buffers.m_positionLife);
        for (size_t i = 0; i < after.size(); ++i)
        {
            EXPECT_LT(std::fabs(after[i].x) + std::fabs(after[i].y) + std::fabs(after[i].z), 1e-4f) << mode << " " << i;
            // Positions are checked as well as velocities, because the 3D step may move particles
            // and a resting fluid must not drift.
            EXPECT_NEAR(moved[i].x, positions[i].x, 1e-6f) << mode << " " << i;
        }
        // Drops what this mode kept, so that the next mode does not start from its results.
        m_node->ResetState();
    }
}

TEST_F(ParticleFlipAffectorGLTest, BlocksMovingTowardsEachOtherLoseApproachSpeedInOneStep)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {Flip::kPIC, Flip::kFLIP})
    {
        std::vector<Float4> positions, velocities;
        AddBlock(positions, velocities, -0.25f, 1.0f);
        AddBlock(positions, velocities, 0.25f, -1.0f);
        MakeMoving(positions, velocities);
        m_node->m_solverMode = mode;
        m_node->ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> after = ReadBuffer(m_buffers.m_velocityTime);
        // The left block is entries 0 to 63 and moves at +1, the right one 64 to 127 at -1, so the
        // approach speed starts at 1 - (-1) = 2. The bound below asks for a loss of at least a
        // tenth, to under 1.8.
        const float approach = MeanVelocityX(after, 0, 64) - MeanVelocityX(after, 64, 64);
        EXPECT_LT(approach, 2.0f * 0.9f) << mode;
        // Slowed, not stopped, and alike for both blocks; the projection ran
        // on the blocks of cells the particles reached.
        EXPECT_GT(approach, 0.5f) << mode;
        // The set-up mirrors itself in x, so the two means should cancel; a lopsided splat or
        // projection would show up here.
        EXPECT_NEAR(MeanVelocityX(after, 0, 64), -MeanVelocityX(after, 64, 64), 0.05f) << mode;
        EXPECT_TRUE(m_node->m_solver3D.HasActiveBlocks()) << mode;
        for (const Float4& v : after)
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << mode;
        m_node->ResetState();
    }
}

TEST_F(ParticleFlipAffectorGLTest, TheKeptVolumeHoldsTheVelocityInPICAndItsChangeInFLIP)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Indexed by the mode itself, so kPIC and kFLIP must be 0 and 1.
    float mean[2] = {};
    for (int32_t mode : {Flip::kPIC, Flip::kFLIP})
    {
        std::vector<Float4> positions, velocities;
        AddBlock(positions, velocities, -0.25f, 1.0f);
        AddBlock(positions, velocities, 0.25f, -1.0f);
        MakeMoving(positions, velocities);
        m_node->m_solverMode = mode;
        m_node->ApplyForces(m_ctx, m_buffers);
        D3D11::VolumeTexture* kept = m_node->GetVelocityVolume();
        ASSERT_NE(kept, nullptr);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, kept->m_texture.Get(), 0);
        // Mean x velocity over the fluid cells (alpha 1) of the left block's half.
        float sum = 0.0f;
        uint32_t cells = 0;
        // A texel is four 16-bit halves, 8 bytes, with x at byte 0 and alpha at byte 6.
        for (size_t texel = 0; texel * 8 < bytes.size(); ++texel)
        {
            uint16_t x = 0, alpha = 0;
            std::memcpy(&x, bytes.data() + texel * 8, 2);
            std::memcpy(&alpha, bytes.data() + texel * 8 + 6, 2);
            // Rows are 16 texels wide, so texel % 16 is the x coordinate: texel 20 is x = 4 and
            // counts, texel 27 is x = 11 and lies in the right half.
            if (HalfToFloat(alpha) > 0.5f && texel % 16 < 8)
            {
                sum += HalfToFloat(x);
                ++cells;
            }
        }
        ASSERT_GT(cells, 0u);
        mean[mode] = sum / float(cells);
        m_node->ResetState();
    }
    // The projected velocity still carries the block towards the centre;
    // its change against the splat works against that motion.
    EXPECT_GT(mean[Flip::kPIC], 0.3f);
    EXPECT_LT(mean[Flip::kFLIP], 0.0f);
    // PIC keeps the projected velocity p, FLIP keeps p - s with s the splatted one, so their
    // difference is s, the left block's speed of 1. For example, p = 0.6 gives 0.6 - (-0.4) = 1.
    EXPECT_NEAR(mean[Flip::kPIC] - mean[Flip::kFLIP], 1.0f, 0.2f);
}

TEST_F(ParticleFlipAffectorGLTest, TheTwoDStepWritesVelocitiesAndLeavesPositions)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions, velocities;
    AddBlock(positions, velocities, -0.25f, 1.0f);
    AddBlock(positions, velocities, 0.25f, -1.0f);
    MakeMoving(positions, velocities);
    m_node->m_use3DSolver = false;
    m_node->ApplyForces(m_ctx, m_buffers);
    EXPECT_NE(m_node->GetVelocityTarget2D(), nullptr);
    // Only the result of the solver in use is kept, so the 3D volume must be absent.
    EXPECT_EQ(m_node->GetVelocityVolume(), nullptr);
    const std::vector<Float4> after = ReadBuffer(m_buffers.m_velocityTime);
    const std::vector<Float4> moved = ReadBuffer(m_buffers.m_positionLife);
    uint32_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i)
    {
        // Compared bit for bit: the 2D step must not write positions at all, not even with a
        // rounding difference.
        EXPECT_EQ(std::memcmp(&moved[i], &positions[i], sizeof(Float4)), 0) << i;
        changed += std::fabs(after[i].x - velocities[i].x) > 1e-3f ? 1u : 0u;
        // The particles start with z velocity 0, and a step in the x-y plane must add none.
        EXPECT_FLOAT_EQ(after[i].z, 0.0f) << i;
    }
    EXPECT_GT(changed, 0u);
    EXPECT_LT(MeanVelocityX(after, 0, 64) - MeanVelocityX(after, 64, 64), 2.0f * 0.9f);
}

TEST_F(ParticleFlipAffectorGLTest, TheFixedSolverRateSolvesEveryThirtiethOfASecond)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions, velocities;
    AddBlock(positions, velocities, 0.0f, 0.5f);
    MakeMoving(positions, velocities);
    m_node->SetGridSize(4, 4, 4);
    m_node->m_fixedSolverRate = true;
    m_ctx.m_timeStep = 0.01f;
    std::vector<uint32_t> solvedAt;
    for (uint32_t frame = 1; frame <= 10; ++frame)
    {
        m_ctx.m_time = 0.01f * float(frame);
        // The solve count is the only sign of a solve here, since ApplyForces is called on every
        // frame whether it solves or not.
        const uint32_t before = m_node->GetSolveCount();
        m_node->ApplyForces(m_ctx, m_buffers);
        if (m_node->GetSolveCount() != before)
            solvedAt.push_back(frame);
        // The solver runs with its own step, but the caller's context must come back with the
        // frame's step unchanged.
        EXPECT_FLOAT_EQ(m_ctx.m_timeStep, 0.01f);
    }
    // After a solve, three frames add up to 0.03, short of 1/30, and the fourth reaches 0.04, so
    // solves lie four frames apart. If the surplus of about 0.0067 were carried over, the third
    // solve would already come at frame 8.
    EXPECT_EQ(solvedAt, (std::vector<uint32_t>{1, 5, 9}));
    // The solve advances by the fixed interval, not by the 0.04 that had built up.
    EXPECT_FLOAT_EQ(m_node->GetLastSolverStep(), Flip::kSolverInterval);
    // A restart at time 0 counts from 0 again.
    m_ctx.m_time = 0.0f;
    m_node->ApplyForces(m_ctx, m_buffers);
    // Frame 10 did not solve, so its time was still waiting. A sum of just one step shows that the
    // restart discarded it.
    EXPECT_FLOAT_EQ(m_node->GetAccumulatedTime(), 0.01f);
}

TEST_F(ParticleFlipAffectorGLTest, SurfaceTensionSmoothsEvenAFlatGrid)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions, velocities;
    AddBlock(positions, velocities, 0.0f, 0.0f);
    MakeMoving(positions, velocities);
    m_node->ApplyForces(m_ctx, m_buffers);
    // Without surface tension set, the step makes no smoothed volume.
    EXPECT_EQ(m_node->GetSmoothedPositionVolume(), nullptr);

    // Depth 1: whole groups of four still cover the one slice.
    m_node->SetGridSize(8, 8, 1);
    m_node->m_surfaceTension.m_currentValue = 1.0f;
    m_node->ApplyForces(m_ctx, m_buffers);
    D3D11::VolumeTexture* smoothed = m_node->GetSmoothedPositionVolume();
    ASSERT_NE(smoothed, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, smoothed->m_texture.Get(), 0);
    // 8 x 8 x 1 texels of 8 bytes each, 512 bytes.
    ASSERT_EQ(bytes.size(), size_t(8) * 8 * 8);
    float weight = 0.0f;
    for (size_t texel = 0; texel < 64; ++texel)
    {
        uint16_t alpha = 0;
        std::memcpy(&alpha, bytes.data() + texel * 8 + 6, 2);
        weight += HalfToFloat(alpha);
    }
    // The size check would also pass for an empty volume; the summed alpha shows that the
    // smoothing passes wrote to the slice.
    EXPECT_GT(weight, 1.0f);
}

TEST_F(ParticleFlipAffectorGLTest, KeptResultsComeFromTheCacheWhichStopsGrowingAndGoBackOnReset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<Float4> positions, velocities;
    AddBlock(positions, velocities, 0.0f, 0.5f);
    MakeMoving(positions, velocities);
    D3D11::RenderTargetCache* cache = RenderCache();
    // Baselines, because the fixture's own particle buffers may already hold locked entries.
    const uint32_t lockedVolumes = LockedCount(cache->m_volumeTextures);
    const uint32_t lockedTargets = LockedCount(cache->m_renderTargets);
    const uint32_t lockedBuffers = LockedCount(cache->m_structuredBuffers);
    // Surface tension is on so that the smoothed volume is kept too; the count of two locked
    // volumes below depends on it.
    m_node->m_surfaceTension.m_currentValue = 0.5f;
    m_node->m_solverMode = Flip::kFLIP;
    int32_t entries[2] = {};
    for (int frame = 0; frame < 4; ++frame)
    {
        m_node->ApplyForces(m_ctx, m_buffers);
        // The first two frames may still add entries to the cache. Frames 2 and 3 must find all
        // they need among the entries already there, so their totals match.
        if (frame >= 2)
            entries[frame - 2] = cache->m_volumeTextures.GetCount() + cache->m_renderTargets.GetCount() +
                                 cache->m_structuredBuffers.GetCount();
    }
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_NE(m_node->GetVelocityVolume(), nullptr);
    EXPECT_NE(m_node->GetSmoothedPositionVolume(), nullptr);
    // The velocity volume and the smoothed volume stay locked; every other volume used during the
    // step has been returned.
    EXPECT_EQ(LockedCount(cache->m_volumeTextures), lockedVolumes + 2);

    m_node->m_use3DSolver = false;
    // Changing solver gives up the 3D results within the step itself, without a call to
    // ResetState.
    m_node->ApplyForces(m_ctx, m_buffers);
    EXPECT_EQ(m_node->GetVelocityVolume(), nullptr);
    EXPECT_EQ(m_node->GetSmoothedPositionVolume(), nullptr);
    EXPECT_NE(m_node->GetVelocityTarget2D(), nullptr);

    m_node->ResetState();
    EXPECT_EQ(m_node->GetVelocityTarget2D(), nullptr);
    // Pools may have grown since the baseline, but the number of locked entries has to be back
    // where it began in all three.
    EXPECT_EQ(LockedCount(cache->m_volumeTextures), lockedVolumes);
    EXPECT_EQ(LockedCount(cache->m_renderTargets), lockedTargets);
    EXPECT_EQ(LockedCount(cache->m_structuredBuffers), lockedBuffers);
}

} // namespace
} // namespace Halvenmark::Fwd
