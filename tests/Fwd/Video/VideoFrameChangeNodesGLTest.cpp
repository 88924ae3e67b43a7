/*
 * Runs small grey float frames through the frame difference and temporal filter nodes and checks
 * the red value they give back against sums worked out by hand. The fixture owns the render
 * manager, the context and the input frames. Its tests feed a node a list of values, read one
 * texel of the last output and count what the node's history still holds. Outputs are locked
 * targets of the render target cache, so a test hands each one back with GiveBack. The envelope
 * test at the end needs no device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoFrameChangeNodes.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {
namespace {

using FrameChangeTexel = std::array<float, 4>;

class VideoFrameChangeNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    static constexpr uint32_t kSide = 4;

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here does not stop the test body, so each test asks NoDevice again before it
        // touches m_manager, which is still null in that case.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The context holds references to whatever is bound, so it is cleared before the input
            // frames and the manager are let go. The base teardown comes last.
            m_context->ClearState();
            m_inputs.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    void GiveBack(D3D11::RenderTarget* target)
    {
        // Null means that the node passed its input on, so there is no target to unlock.
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // A float frame of one grey value, opaque.
    D3D11::RenderTarget* Frame(float value)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(kSide, kSide, Platform::Gpu::Format::R32G32B32A32_Float, 1));
        std::vector<FrameChangeTexel> texels(kSide * kSide, FrameChangeTexel{value, value, value, 1.0f});
        // The row pitch is 4 texels x 16 bytes = 64.
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kSide * sizeof(FrameChangeTexel), 0);
        // The list keeps the frame alive until TearDown, so the raw pointer returned stays valid
        // for the whole test.
        m_inputs.push_back(target);
        return target.Get();
    }
    // Red of the texel at (1, 1).
    float Red(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        FrameChangeTexel texel{};
        // Skips one row and one texel: (4 + 1) x 16 = byte 80. This holds only for a target four
        // texels wide, of four floats a texel.
        std::memcpy(texel.data(), bytes.data() + (kSide + 1) * sizeof(FrameChangeTexel), sizeof(texel));
        return texel[0];
    }
    // Runs the frames through the node; the last output is the caller's,
    // every earlier one goes back at once. Null when the last passed.
    D3D11::RenderTarget* RunFrames(VideoProcessingBaseNode& node, const std::vector<float>& values)
    {
        D3D11::RenderTarget* out = nullptr;
        for (float value : values)
        {
            GiveBack(out);
            // Cleared for each frame, so a target already given back is neither handed to the node
            // nor returned to the caller.
            out = nullptr;
            node.Process(m_ctx, out, Frame(value));
        }
        return out;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

// Counts the slots that hold a target among the first `count`, so `count` must not exceed the
// length of the node's history.
int32_t FrameChangeKept(const D3D11::RenderTargetLease* history, int32_t count)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        kept += history[i] ? 1 : 0;
    return kept;
}

// The first frame has nothing to compare with and passes; the frame count
// is held to 1..4, stored back, and decides how many frames are kept and
// compared: 0 and 1 only the last one.
TEST_F(VideoFrameChangeNodesGLTest, FrameDifferenceComparesWithHeldFrameCount)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        VideoFrameDifferenceNode node;
        node.m_intensityScale.m_currentValue = 1.0f;
        EXPECT_EQ(RunFrames(node, {0.5f}), nullptr) << "the first frame passes the input";
        // The frame passed, yet it is kept, so that the second one has something to compare with.
        EXPECT_TRUE(node.m_history[0]);
    }
    struct Case
    {
        int32_t frameCount;
        int32_t stored;
        float red; // After frames 0.2, 0.4, 0.5, 0.6, 1.0.
    };
    // The last frame, 1.0, differs from the earlier ones by 0.4, 0.5, 0.6 and 0.8, newest first.
    // The expected sums weight these by 1, 0.6, 0.42 and 0.294: two frames give 0.4 + 0.3 = 0.7,
    // four give about 1.187. That is above 1, so the result must not be clamped.
    const Case cases[] = {
        {0, 1, 0.4f},
        {1, 1, 0.4f},
        {2, 2, 0.4f + 0.6f * 0.5f},
        {7, 4, 0.4f + 0.6f * 0.5f + 0.42f * 0.6f + 0.294f * 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameCount);
        // A new node for each case, so no history carries over from the case before.
        VideoFrameDifferenceNode node;
        node.m_intensityScale.m_currentValue = 1.0f;
        node.m_frameCount = c.frameCount;
        D3D11::RenderTarget* out = RunFrames(node, {0.2f, 0.4f, 0.5f, 0.6f, 1.0f});
        EXPECT_EQ(node.m_frameCount, c.stored);
        EXPECT_EQ(FrameChangeKept(node.m_history, VideoFrameDifferenceNode::kMaxFrames), c.stored);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(Red(out), c.red, 1e-3f);
        GiveBack(out);
    }
}

// Scale and mode reach the difference: clearing the difference mode keeps
// only where the frame is brighter.
TEST_F(VideoFrameChangeNodesGLTest, FrameDifferenceScaleAndMode)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float scale;
        float second;
        float red;
    };
    // Mode 1 takes the distance, |0.25 - 0.5| x 2 = 0.5. Mode 0 keeps the sign and stops at zero:
    // 0.25 - 0.5 gives 0, 0.75 - 0.5 gives 0.25.
    const Case cases[] = {{1, 2.0f, 0.25f, 0.5f}, {0, 1.0f, 0.25f, 0.0f}, {0, 1.0f, 0.75f, 0.25f}};
    for (const Case& c : cases)
    {
        VideoFrameDifferenceNode node;
        node.m_frameCount = 1;
        node.m_differenceMode = c.mode;
        node.m_intensityScale.m_currentValue = c.scale;
        D3D11::RenderTarget* out = RunFrames(node, {0.5f, c.second});
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(Red(out), c.red, 1e-3f);
        GiveBack(out);
    }
}

// The ring hands its frames newest first; the first frames see empty slots
// (black); the mean divides by KERNELWIDTH + 1 and the median of four
// frames drops a single outlier.
TEST_F(VideoFrameChangeNodesGLTest, TemporalFilterHandsFramesNewestFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t frameCount;
        std::vector<float> frames;
        float red;
    };
    // The current frame counts besides the held ones. A mean with count 1 is (0.5 + 0.4) / 2 =
    // 0.45, and a first frame with count 4 is 0.5 / 5 = 0.1. The maximum with count 2 sees 0.1,
    // 0.3 and 0.2, so the older 0.9 is out of reach.
    const Case cases[] = {
        {"mean of the frame and the newest", VideoTemporalFilterNode::kFilterMean, 1,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 0.45f},
        {"mean over five, first frame", VideoTemporalFilterNode::kFilterMean, 4, {0.5f}, 0.1f},
        {"mean over five", VideoTemporalFilterNode::kFilterMean, 4, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 0.3f},
        {"minimum while slots are empty", VideoTemporalFilterNode::kFilterMinimum, 4, {0.6f, 0.7f, 0.8f}, 0.0f},
        {"minimum once full", VideoTemporalFilterNode::kFilterMinimum, 4, {0.6f, 0.7f, 0.8f, 0.9f, 0.95f},
         0.6f},
        {"maximum", VideoTemporalFilterNode::kFilterMaximum, 2, {0.9f, 0.2f, 0.3f, 0.1f}, 0.3f},
        {"median drops an outlier", VideoTemporalFilterNode::kFilterMedian, 3,
         {0.9f, 0.5f, 0.5f, 0.5f, 1.0f}, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoTemporalFilterNode node;
        node.m_filterKind = c.kind;
        node.m_frameCount = c.frameCount;
        D3D11::RenderTarget* out = RunFrames(node, c.frames);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(Red(out), c.red, 1e-3f);
        // The position moves on by one for each frame, whatever the frame count: five frames leave
        // 5 % 4 = 1 even when only one is compared.
        EXPECT_EQ(node.m_ringPosition, int32_t(c.frames.size() % 4));
        GiveBack(out);
    }
}

// The first three frames leave slots empty; ResetState empties the ring
// but keeps its position, and no input outputs nothing and keeps nothing.
TEST_F(VideoFrameChangeNodesGLTest, TemporalFilterFillsAndResets)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoTemporalFilterNode node;
    for (int32_t frame = 1; frame <= 5; ++frame)
    {
        // The history lives in the node, so it fills across these separate calls of one frame
        // each.
        GiveBack(RunFrames(node, {0.5f}));
        EXPECT_EQ(FrameChangeKept(node.m_history, 4), std::min(frame, 4));
    }
    node.ResetState();
    EXPECT_EQ(FrameChangeKept(node.m_history, 4), 0);
    // Five frames brought the position to 5 % 4 = 1, and the reset leaves it there.
    EXPECT_EQ(node.m_ringPosition, 1);
    D3D11::RenderTarget* out = nullptr;
    // With the ring empty, a null input that was stored or counted would show up in the check
    // below.
    node.Process(m_ctx, out, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(FrameChangeKept(node.m_history, 4), 0);

    VideoFrameDifferenceNode difference;
    GiveBack(RunFrames(difference, {0.1f, 0.2f}));
    difference.ResetState();
    EXPECT_EQ(FrameChangeKept(difference.m_history, 4), 0);
}

// The envelopes each node lists.
TEST(VideoFrameChangeNodesTest, EnvelopesInOrder)
{
    VideoFrameDifferenceNode difference;
    VideoTemporalFilterNode temporal;
    Core::Envelope* list[8] = {};
    ASSERT_EQ(difference.GetEnvelopes(list, 8), 1);
    EXPECT_EQ(list[0], &difference.m_intensityScale);
    ASSERT_EQ(temporal.GetEnvelopes(list, 8), 3);
    EXPECT_EQ(list[0], &temporal.m_imageWidth);
    EXPECT_EQ(list[1], &temporal.m_imageHeight);
    EXPECT_EQ(list[2], &temporal.m_differenceTolerance);
    // Nothing was set on these nodes, so these are the values they are constructed with.
    EXPECT_EQ(difference.m_frameCount, 2);
    EXPECT_EQ(difference.m_differenceMode, 1);
    EXPECT_EQ(temporal.m_frameCount, 4);
    EXPECT_EQ(temporal.m_filterKind, 0);
    // Both keep the base's type code.
    const uint32_t base = VideoProcessingBaseNode().GetNodeTypeId();
    EXPECT_EQ(difference.GetNodeTypeId(), base);
    EXPECT_EQ(temporal.GetNodeTypeId(), base);
}

} // namespace
} // namespace Halvenmark::Fwd
