/*
 * Builds a two-frame animation in memory and checks it by two routes. One test runs the mesher
 * alone on the listed cells and counts allocations. The other sends the record through a memory
 * stream, plays the loaded copy through the node and compares each mesh with that of a second
 * mesher fed from the saved record. The fixture owns the manager and the node, and the device test
 * skips itself where there is no device.
 */
#include "Fwd/Meshing/BakedSurfaceNetNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/File/MemStream.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/AllocationCounter.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"
#include "Scenegraph/TestNodes.h"

// A baked meshing animation from corner masks to a ".mba" file and back,
// replayed by the baked surface-net node: the frames it plays are the
// file's, and what it uploads is what the mesher makes of their cells.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::BakedSurfaceNet;
using HalvenmarkResource::SurfaceNet;

constexpr int32_t kReplayGrid = 16;

// The corner masks of a ball of grid points about (7.5, 7.5, 7.5).
std::vector<uint8_t> BallMasks(float radius)
{
    const int32_t n = kReplayGrid;
    std::vector<uint8_t> masks(size_t(n) * n * n, 0);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                for (int32_t k = 0; k < 8; ++k)
                {
                    // Bit k stands for one corner of the cell: bit 0 steps x, bit 1 y and bit 2 z,
                    // so k = 5 is the point (x + 1, y, z + 1). Along each axis radius 3 takes in
                    // points 5 to 10 and radius 5 points 3 to 12, both clear of the grid's border.
                    const float dx = float(x + (k & 1)) - 7.5f, dy = float(y + ((k >> 1) & 1)) - 7.5f,
                                dz = float(z + ((k >> 2) & 1)) - 7.5f;
                    if (dx * dx + dy * dy + dz * dz < radius * radius)
                        masks[size_t(x + n * (y + n * z))] |= uint8_t(1 << k);
                }
    return masks;
}

// Two frames at 15 a second, balls of radius 3 and 5, as the bake lists
// them, with a shade per frame.
void BakeTwoBalls(BakedSurfaceNet& record)
{
    record.m_sizeX = record.m_sizeY = record.m_sizeZ = kReplayGrid;
    record.m_framesPerSecond = 15;
    SurfaceNet lister;
    // The grid sizes must be set before this call, which reads them from the record. ASSERT_TRUE
    // needs a void function, hence the result handed back through the reference.
    ASSERT_TRUE(lister.Allocate(record));
    for (float radius : {3.0f, 5.0f})
    {
        const std::vector<uint8_t> masks = BallMasks(radius);
        const int32_t count = lister.CountCells(masks.data());
        const int32_t first = int32_t(record.m_cells.size());
        // Frames lie end to end: the first is {0, n} and the second starts at n. The list has to
        // grow before ListCells writes into it.
        record.m_cells.resize(size_t(first + count));
        ASSERT_EQ(lister.ListCells(record.m_cells.data() + first, masks.data()), count);
        // resize fills only the entries it adds, so the first frame keeps shade 120 (3 x 40) and
        // the second gets 200 (5 x 40).
        record.m_cellShades.resize(record.m_cells.size(), uint8_t(radius * 40.0f));
        record.m_frames.push_back({first, count});
    }
    record.m_numFrames = 2;
    // Stale on purpose: the file takes the true largest count.
    record.m_maxCellsPerFrame = 1;
}

TEST(BakedMeshingReplayTest, GenerateAllocatesNothingAndLeavesTheGridEmpty)
{
    BakedSurfaceNet record;
    BakeTwoBalls(record);
    // Replaces the stale 1 before the mesher is allocated from the record; the second ball is the
    // larger one.
    record.m_maxCellsPerFrame = record.m_frames[1].m_count;
    SurfaceNet net;
    ASSERT_TRUE(net.Allocate(record));
    uint64_t allocations = 0;
    for (const BakedSurfaceNet::Frame& frame : record.m_frames)
    {
        Testing::AllocationCounter counter;
        ASSERT_TRUE(net.Generate(record.m_cells.data() + frame.m_first, frame.m_count));
        // Read before the grid check below, whose comparison vector allocates memory of its own.
        allocations += counter.GetCount();
        EXPECT_GT(net.GetTriangleCount(), 0);
        EXPECT_EQ(net.GetGrid(), std::vector<int32_t>(size_t(kReplayGrid) * kReplayGrid * kReplayGrid, -1));
    }
    EXPECT_EQ(allocations, 0u);
}

class BakedMeshingReplayGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<BakedSurfaceNetNode>();
        m_node->SetEndTime(Scenegraph::Testing::kLongTime);
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // The order matters: bindings and the frame's elements, which refer to the node, go
            // before the node, and the node before the manager.
            m_context->ClearState();
            m_manager->ResetFrame();
            m_node.reset();
            m_manager.reset();
        }
        FwdDeviceGLTest::TearDown();
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<BakedSurfaceNetNode> m_node;
    RenderContext m_ctx;
};

TEST_F(BakedMeshingReplayGLTest, ABakedFileReplaysItsFramesThroughTheNode)
{
    if (NoDevice())
        GTEST_SKIP();
    BakedSurfaceNet baked;
    BakeTwoBalls(baked);
    Core::MemStream file;
    ASSERT_TRUE(baked.Save(file));
    // Saving leaves the position behind the written data, so loading needs the rewind.
    file.Seek(0, Core::Stream::kSeekStart);
    BakedSurfaceNet loaded;
    ASSERT_TRUE(loaded.Load(file));
    ASSERT_EQ(loaded.m_maxCellsPerFrame, baked.m_frames[1].m_count);
    EXPECT_EQ(loaded.m_cells, baked.m_cells);

    m_node->SetAnimation(&loaded);
    ASSERT_NE(m_node->GetGeometry(), nullptr);
    EXPECT_EQ(m_node->GetGeometry()->m_vertexCount, uint32_t(loaded.m_maxCellsPerFrame));

    // Carries only what the mesher needs to be set up, so the comparison mesh owes nothing to the
    // loaded cells.
    BakedSurfaceNet sizes;
    sizes.m_sizeX = sizes.m_sizeY = sizes.m_sizeZ = kReplayGrid;
    sizes.m_maxCellsPerFrame = loaded.m_maxCellsPerFrame;
    SurfaceNet direct;
    ASSERT_TRUE(direct.Allocate(sizes));
    struct Case
    {
        float time;
        size_t frame;
    };
    // At 15 frames a second, 0.0677 s x 15 = 1.015 gives frame 1, 5 s would be frame 75 and is
    // held at the last, and 0.05 s x 15 = 0.75 steps back to frame 0. The added 0.001 keeps the
    // second case clear of rounding.
    for (const Case& c : {Case{0.0f, 0}, Case{1.0f / 15.0f + 0.001f, 1}, Case{5.0f, 1}, Case{0.05f, 0}})
    {
        SCOPED_TRACE(c.time);
        m_manager->ResetFrame();
        m_ctx.m_time = c.time;
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_node->GetCurrentFrame(), &loaded.m_frames[c.frame]);
        const BakedSurfaceNet::Frame& frame = loaded.m_frames[c.frame];
        ASSERT_TRUE(direct.Generate(baked.m_cells.data() + frame.m_first, frame.m_count));
        const SurfaceNet& played = *m_node->GetSurfaceNet();
        ASSERT_EQ(played.GetVertexCount(), direct.GetVertexCount());
        ASSERT_EQ(played.GetTriangleCount(), direct.GetTriangleCount());
        EXPECT_EQ(m_node->GetGeometry()->m_primitiveCount, uint32_t(direct.GetTriangleCount()));
        const size_t floats = size_t(direct.GetVertexCount()) * 3;
        EXPECT_EQ(std::memcmp(played.GetPositions(), direct.GetPositions(), floats * 4), 0);
        EXPECT_EQ(std::memcmp(played.GetIndices(), direct.GetIndices(), size_t(direct.GetTriangleCount()) * 12), 0);

        // The uploaded positions are the mesher's, with w 1.
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_node->GetPositionBuffer()->m_buffer.Get());
        // The buffer may be longer than the mesh, being sized for the largest frame. A vertex
        // takes 16 bytes here but three floats in the mesher's array, hence the two ways of
        // indexing below.
        ASSERT_GE(bytes.size(), size_t(direct.GetVertexCount()) * 16);
        for (int32_t v = 0; v < direct.GetVertexCount(); v += 17)
        {
            float p[4];
            std::memcpy(p, bytes.data() + size_t(v) * 16, 16);
            ASSERT_EQ(p[0], direct.GetPositions()[3 * v]) << v;
            ASSERT_EQ(p[2], direct.GetPositions()[3 * v + 2]) << v;
            ASSERT_EQ(p[3], 1.0f) << v;
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
