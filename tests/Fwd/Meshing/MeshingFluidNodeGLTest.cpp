/*
 * Steps a fluid node frame by frame on a test device and inspects the position map it keeps, the
 * time step given to its solver and the volumes it holds. Frame plays the part of the renderer by
 * filling in the context and calling PrepareGPUData; ReadMap then fetches the map and CountMoved
 * compares it with the identity. The map persists between frames of one node, so the order and the
 * times of the Frame calls within a test matter. The last test looks only at defaults and listings
 * and needs no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/System/NodeInput.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingFluidNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The fluid affector operator's frame step on the software rasteriser, 16
// cells a side: the scaled and clamped time step its solver is handed, the
// restart during the first 0.05 s of its scaled time, the identity map it
// starts from and the curl noise that leaves the border cells in place.

namespace Halvenmark::Fwd {
namespace FluidGLTesting {

using Scenegraph::Testing::kLongTime;

constexpr uint32_t kGrid = 16;

// A node that stays within its time range for the times used here, with a grid small enough to
// read back and compare cell by cell.
struct LiveFluid : MeshingFluidNode
{
    LiveFluid()
    {
        m_endTime = kLongTime;
        m_gridWidth = m_gridHeight = m_gridDepth = kGrid;
    }
};

using Cell = std::array<float, 4>;

class MeshingFluidNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // Without a device there is no context to clear. Otherwise the bindings are dropped before
        // the base class tears down.
        if (m_renderDevice)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    // Runs one frame at the given time and step. The node scales both by its speed for its own
    // use, so the checks after the call make sure later users of the shared context see the
    // unscaled values.
    void Frame(MeshingFluidNode& node, float time, float step)
    {
        m_ctx.m_time = time;
        m_ctx.m_sceneTime = time;
        m_ctx.m_timeStep = step;
        node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
        // The context comes back as it was.
        EXPECT_EQ(m_ctx.m_time, time);
        EXPECT_EQ(m_ctx.m_timeStep, step);
    }
    // Returns an empty vector when the node has no map. Callers that go on to CountMoved need the
    // full 4096 cells, since it indexes the whole grid.
    std::vector<Cell> ReadMap(MeshingFluidNode& node)
    {
        EXPECT_TRUE(node.m_positionVolume);
        if (!node.m_positionVolume)
            return {};
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, node.m_positionVolume->m_texture.Get(), 0);
        // Four half floats make 8 bytes per cell.
        std::vector<Cell> cells(bytes.size() / 8);
        for (size_t i = 0; i < cells.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                uint16_t half = 0;
                std::memcpy(&half, &bytes[i * 8 + size_t(c) * 2], 2);
                cells[i][size_t(c)] = Fwd::Test::HalfToFloat(half);
            }
        EXPECT_EQ(cells.size(), size_t(kGrid) * kGrid * kGrid);
        return cells;
    }
    // The map stores index / 16, not the cell centre: index 8 gives 0.5 and index 15 gives 0.9375.
    // These sixteenths are exact in half precision.
    static Cell Identity(uint32_t x, uint32_t y, uint32_t z)
    {
        return {float(x) / kGrid, float(y) / kGrid, float(z) / kGrid, 1.0f};
    }
    // The cells that differ from the identity map by more than half-float
    // rounding; border cells counted apart.
    static void CountMoved(const std::vector<Cell>& cells, int32_t& inner, int32_t& border)
    {
        // Both counts start from zero on each call, so the same variables can be reused from frame
        // to frame.
        inner = border = 0;
        for (uint32_t z = 0; z < kGrid; ++z)
            for (uint32_t y = 0; y < kGrid; ++y)
                for (uint32_t x = 0; x < kGrid; ++x)
                {
                    const Cell& got = cells[(size_t(z) * kGrid + y) * kGrid + x];
                    const Cell want = Identity(x, y, z);
                    bool moved = false;
                    for (size_t c = 0; c < 4; ++c)
                        moved = moved || std::fabs(got[c] - want[c]) > 1e-3f;
                    // The border is two cells deep on every face: indices 0, 1, 14 and 15 belong
                    // to it, which leaves 12 * 12 * 12 = 1728 inner cells.
                    const bool edge = std::min({x, y, z}) <= 1 || std::max({x, y, z}) >= kGrid - 2;
                    (edge ? border : inner) += moved ? 1 : 0;
                }
    }
    // Reads back the parameter left on the solver's shader by the last frame. Without a shader it
    // gives -1, which matches none of the expected steps.
    float StepHandedToTheSolver(MeshingFluidNode& node)
    {
        BaseShader* shader = node.m_solver.GetShader();
        EXPECT_NE(shader, nullptr);
        return shader ? Fwd::Test::ReadParam<float>(*shader, "TIMEDELTA") : -1.0f;
    }

    RenderContext m_ctx;
};

TEST_F(MeshingFluidNodeGLTest, TheMapStartsAsIdentityAndCurlNoiseKeepsTheBorderCells)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveFluid node;
    ASSERT_NE(node.m_solver.GetShader(), nullptr);
    // Time 1 is well past the restart window, so the identity here comes from the map being new
    // and not from a restart.
    Frame(node, 1.0f, 0.0f);
    std::vector<Cell> cells = ReadMap(node);
    ASSERT_FALSE(cells.empty());
    int32_t inner = 0, border = 0;
    CountMoved(cells, inner, border);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(border, 0);

    Frame(node, 1.1f, 1.0f / 60.0f);
    cells = ReadMap(node);
    ASSERT_FALSE(cells.empty());
    CountMoved(cells, inner, border);
    EXPECT_GT(inner, 0);
    EXPECT_EQ(border, 0);

    // A frame without a step leaves the deformation as it was.
    Frame(node, 1.2f, 0.0f);
    std::vector<Cell> kept = ReadMap(node);
    // An exact comparison works because a zero step must leave the stored values alone; it is not
    // raised to the minimum step.
    EXPECT_EQ(kept, cells);
    // Back within 0.05 s of the start, the map starts again.
    Frame(node, 0.02f, 0.0f);
    kept = ReadMap(node);
    CountMoved(kept, inner, border);
    EXPECT_EQ(inner, 0);
}

TEST_F(MeshingFluidNodeGLTest, SpeedScalesTheStepWhichIsClampedBeforeTheSolverTakesIt)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveFluid node;
    const struct
    {
        // The products before clamping are 1/30, 0.5, 1/120 and 0.05. The second is cut to 0.1,
        // the third is raised to 1/60, and the others pass unchanged.
        float speed, step, handed;
    } cases[] = {{2.0f, 1.0f / 60.0f, 1.0f / 30.0f},
                 {2.0f, 0.25f, 0.1f},
                 {1.0f, 1.0f / 120.0f, 1.0f / 60.0f},
                 {1.0f, 0.05f, 0.05f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step * c.speed);
        node.m_simulationSpeed.SetValue(c.speed);
        // No scene updates the envelope here, so it is updated by hand for the frame to see the
        // new speed.
        node.m_simulationSpeed.Update(0.0f);
        Frame(node, 2.0f, c.step);
        EXPECT_NEAR(StepHandedToTheSolver(node), c.handed, 1e-6f);
    }

    // Speed 0: no scaled time and no step, so the map is rebuilt every frame
    // and never deforms.
    node.m_simulationSpeed.SetValue(0.0f);
    node.m_simulationSpeed.Update(0.0f);
    // The context's time moves on, but multiplied by speed 0 it stays at 0 and inside the restart
    // window.
    for (float time : {1.0f, 1.5f, 2.0f})
        Frame(node, time, 1.0f / 60.0f);
    int32_t inner = 0, border = 0;
    CountMoved(ReadMap(node), inner, border);
    EXPECT_EQ(inner, 0);
}

TEST_F(MeshingFluidNodeGLTest, OnlyTheFirstBoundingBoxPlacesTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveFluid node;
    Core::MatrixTranslation(node.m_worldMatrix, 0.0f, 5.0f, 0.0f);
    Frame(node, 1.0f, 0.0f);
    // With no bounding box linked, the node's own matrix places the grid.
    EXPECT_EQ(node.m_gridToWorld, node.m_worldMatrix);

    Scenegraph::Node first, second;
    Core::MatrixScaling(first.m_worldMatrix, 3.0f, 3.0f, 3.0f);
    Core::MatrixTranslation(second.m_worldMatrix, 1.0f, 2.0f, 3.0f);
    node.m_boundingBoxInput.AddNode(&first);
    node.m_boundingBoxInput.AddNode(&second);
    Frame(node, 1.0f, 0.0f);
    EXPECT_EQ(node.m_gridToWorld, first.m_worldMatrix);
    Core::Vector3 p;
    // The inverse has to follow the box as well: dividing by the scale of 3 takes (3, 0, -3) to
    // (1, 0, -1).
    Core::Vector3TransformPoint(p, Core::Vector3(3.0f, 0.0f, -3.0f), node.m_worldToGrid);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, -1.0f, 1e-6f);
    // The two boxes were declared after the node and are destroyed before it, so the links go
    // first.
    node.m_boundingBoxInput.ClearNodes();

    node.ResetState();
    EXPECT_FALSE(node.m_positionVolume);
}

TEST_F(MeshingFluidNodeGLTest, DestroyingTheNodeGivesItsMapAndVolumesBack)
{
    if (NoDevice())
        GTEST_SKIP();
    // Counts the pool's volumes that are in use. Volumes given back may stay in the pool unlocked,
    // so its size alone would not show a release.
    const auto lockedVolumes = [this] {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_volumeTextures;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    };
    // Later counts are compared with this one, so volumes locked by something else do not disturb
    // the result.
    const int32_t before = lockedVolumes();
    for (int32_t mode : {MeshingFluidNode::kCurlNoise, MeshingFluidNode::kSolver})
    {
        SCOPED_TRACE(mode);
        {
            // The inner scope ends the node's life before the second count; no ResetState is
            // called, so the destructor has to release the volumes.
            LiveFluid node;
            node.m_solverMode = mode;
            Frame(node, 1.0f, 1.0f / 60.0f);
            EXPECT_TRUE(node.m_positionVolume);
            EXPECT_GT(lockedVolumes(), before);
        }
        EXPECT_EQ(lockedVolumes(), before);
    }
}

TEST(MeshingFluidNodeTest, ListsItsOwnEnvelopesFirstAndJoinsInUnion)
{
    MeshingFluidNode node;
    EXPECT_EQ(node.m_csgMode, MeshingBaseNode::kUnion);
    EXPECT_EQ(node.m_solverMode, MeshingFluidNode::kCurlNoise);
    EXPECT_EQ(node.GetNodeTypeId() % 691u, 0u);
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // Guards the indexing below and keeps the last entry apart from the first three.
    ASSERT_GE(count, 4);
    EXPECT_EQ(envelopes[0], &node.m_simulationSpeed);
    EXPECT_EQ(envelopes[1], &node.m_curlNoiseAmount);
    EXPECT_EQ(envelopes[2], &node.m_noiseSize);
    EXPECT_EQ(envelopes[count - 1], &node.m_csgBlendWeight);
    Core::NodeInput* inputs[64] = {};
    ASSERT_GE(node.GetInputs(inputs, 64), 4);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Bounding Box");
    // The clamp is checked directly at both ends: 0.001 is raised to the minimum and 3 is cut to
    // 0.1.
    EXPECT_EQ(MeshingFluidNode::ClampedStep(0.001f), MeshingFluidNode::kMinStep);
    EXPECT_EQ(MeshingFluidNode::ClampedStep(3.0f), 0.1f);
}

} // namespace FluidGLTesting
} // namespace Halvenmark::Fwd
