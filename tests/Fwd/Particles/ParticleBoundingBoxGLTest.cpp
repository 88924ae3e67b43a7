#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBoundingBoxNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"

// The particle bounding box on the software rasteriser: the bounds the
// pass measures, the three updates of latency, and what the read-back asks
// of the device each frame.

namespace Halvenmark::Fwd {
namespace {

using BoxNode = ParticleBoundingBoxNode;
using Counts = Platform::Gpu::DeviceContext::ReadbackCounts;

class ParticleBoundingBoxGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        MakeSystem(kSlots);
    }

    // One frame: the node's update, then the frame's end, which hands the
    // recorded work to the GPU.
    void Frame(BoxNode& node)
    {
        node.UpdateParticleBoundBox(m_ctx, *m_buffers);
        m_context->Flush();
    }

    static constexpr uint32_t kSlots = 2049;
};

TEST_F(ParticleBoundingBoxGLTest, EightCornersGiveTheBoxAtTheSixthUpdateWithoutWaitingOnFreshWork)
{
    if (NoDevice())
        GTEST_SKIP();
    // The corners of (-1..3) x (0..2) x (-1..1), the last in the last slot
    // so that the third group counts; every other slot is dead.
    const uint32_t slots[8] = {0, 1, 2, 700, 1500, 2047, 2048, 5};
    for (uint32_t k = 0; k < 8; ++k)
        Place(slots[k], k & 1 ? 3.0f : -1.0f, k & 2 ? 2.0f : 0.0f, k & 4 ? 1.0f : -1.0f);
    // A dead particle far outside must not count.
    m_particles[9].position = {50.0f, 50.0f, 50.0f, 0.0f};
    UploadParticles();
    BoxNode node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    const Counts start = m_context->GetReadbackCounts();
    for (int32_t update = 1; update <= 6; ++update)
    {
        SCOPED_TRACE(update);
        const Counts before = m_context->GetReadbackCounts();
        Frame(node);
        const Counts after = m_context->GetReadbackCounts();
        EXPECT_EQ(node.GetLastGroupCount(), 3u);
        // At most one map of the eight words a frame, never of work
        // recorded since the last frame ended.
        EXPECT_LE(after.readMaps - before.readMaps, 1u);
        EXPECT_LE(after.bytesMapped - before.bytesMapped, BoxNode::kBoundsElements * sizeof(int32_t));
        EXPECT_EQ(after.readsOfUnflushedWrites, before.readsOfUnflushedWrites);
        if (update < 6)
        {
            const Core::Matrix identity;
            EXPECT_EQ(std::memcmp(&node.m_boxTransform, &identity, sizeof(identity)), 0);
        }
    }
    EXPECT_EQ(m_context->GetReadbackCounts().readMaps - start.readMaps, 1u);
    EXPECT_EQ(node.GetReadbackCount(), 1u);
    EXPECT_EQ(node.m_frameCounter, 6);
    EXPECT_NEAR(node.m_centre.x, 1.0f, 1e-3f);
    EXPECT_NEAR(node.m_centre.y, 1.0f, 1e-3f);
    EXPECT_NEAR(node.m_centre.z, 0.0f, 1e-3f);
    EXPECT_NEAR(node.m_halfExtents.x, 2.0f, 1e-3f);
    EXPECT_NEAR(node.m_halfExtents.y, 1.0f, 1e-3f);
    EXPECT_NEAR(node.m_halfExtents.z, 1.0f, 1e-3f);
    EXPECT_NEAR(node.m_boxTransform.m[0][0], 2.0f, 1e-3f);
    EXPECT_NEAR(node.m_boxTransform.m[3][0], 1.0f, 1e-3f);

    // The count does see a read of fresh work: the copy of this frame's
    // bounds mapped before the frame ends.
    D3D11::StructuredBuffer fresh;
    ASSERT_TRUE(fresh.CreateStaging(BoxNode::kBoundsElements, sizeof(int32_t)));
    node.UpdateParticleBoundBox(m_ctx, *m_buffers);
    const Counts before = m_context->GetReadbackCounts();
    m_context->CopyResource(fresh.m_buffer.Get(), node.GetBoundsBuffer(6)->m_buffer.Get());
    ASSERT_NE(fresh.LockRead(true), nullptr);
    fresh.Unlock();
    EXPECT_EQ(m_context->GetReadbackCounts().readsOfUnflushedWrites, before.readsOfUnflushedWrites + 1);
}

TEST_F(ParticleBoundingBoxGLTest, WithoutLiveParticlesTheClearWordStaysAndTheBoxIsKept)
{
    if (NoDevice())
        GTEST_SKIP();
    UploadParticles();
    BoxNode node;
    for (int32_t update = 1; update <= 8; ++update)
        Frame(node);
    const std::vector<int32_t> bounds = ReadBuffer<int32_t>(node.GetBoundsBuffer(0));
    EXPECT_EQ(bounds, std::vector<int32_t>(BoxNode::kBoundsElements, -10000000));
    EXPECT_EQ(node.GetReadbackCount(), 3u);
    const Core::Matrix unitBox;
    EXPECT_EQ(std::memcmp(&node.m_boxTransform, &unitBox, sizeof(unitBox)), 0);
    EXPECT_EQ(node.m_halfExtents.x, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
