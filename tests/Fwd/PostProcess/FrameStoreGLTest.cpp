#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/ImageProcessing/FrameBufferPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDifferencePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameLoopPostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// The four effects that keep frames, on the software rasteriser: frame f of
// a run is a flat image whose red is f / 1000, so the frame shown tells
// which input it came from; the locked cache entries show that each effect
// holds exactly the frames it keeps.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::FrameStoreGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kSide = 16;

Image FrameImage(int32_t frame, uint32_t width = kSide, uint32_t height = kSide)
{
    return Image(width, height, {float(frame) / 1000.0f, 0.5f, 0.25f, 1.0f});
}

TEST(FrameStoreTest, CountsAreClampedAsTheEffectsUseThem)
{
    const struct
    {
        float value;
        uint32_t count;
    } delays[] = {{0.5f, 0}, {-2.0f, 0}, {3.0f, 3}, {3.99f, 3}, {3000.0f, 2500}, {std::nanf(""), 0}};
    for (const auto& c : delays)
        EXPECT_EQ(FrameDelayPostProcessNode::DelayCount(c.value), c.count) << c.value;
    EXPECT_EQ(FrameDelayPostProcessNode::CompressedSide(20), 32u);
    EXPECT_EQ(FrameDelayPostProcessNode::CompressedSide(16), 16u);
    EXPECT_EQ(FrameDelayPostProcessNode::CompressedSide(10), 16u);

    // Loop 3, each frame held twice: mirror plays 0 0 1 1 2 2 2 2 1 1 0 0.
    const uint32_t mirror[] = {0, 0, 1, 1, 2, 2, 2, 2, 1, 1, 0, 0, 0};
    for (uint32_t p = 0; p < std::size(mirror); ++p)
        EXPECT_EQ(FrameLoopPostProcessNode::PlaybackSlot(p, 1, 3, FrameLoopPostProcessNode::kMirror), mirror[p]) << p;
    EXPECT_EQ(FrameLoopPostProcessNode::PlaybackSlot(7, 0, 3, FrameLoopPostProcessNode::kLoop), 1u);

    FrameDelayPostProcessNode delay;
    EXPECT_EQ(delay.GetNodeTypeId() % FrameDelayPostProcessNode::m_nodeTypeId, 0u);
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(delay.GetEnvelopes(envelopes, 4), 3);
    EXPECT_EQ(envelopes[2], &delay.m_numDelayFrames);
    FrameBufferPostProcessNode buffer;
    ASSERT_EQ(buffer.GetEnvelopes(envelopes, 4), 4);
    EXPECT_EQ(envelopes[2], &buffer.m_frameGrabRate);
    EXPECT_EQ(envelopes[3], &buffer.m_frameGrabActive);
}

class FrameStoreGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_buffer.reset();
        m_delay.reset();
        m_loop.reset();
        m_difference.reset();
        m_blendManager.reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Made with the device, so it holds the blend states.
        m_blendManager = std::make_unique<RenderManager>();
        m_blendManager->AddRenderLayer(&m_layer);
        m_ctx.m_renderManager = m_blendManager.get();
        m_buffer = std::make_unique<FrameBufferPostProcessNode>();
        m_delay = std::make_unique<FrameDelayPostProcessNode>();
        m_loop = std::make_unique<FrameLoopPostProcessNode>();
        m_difference = std::make_unique<FrameDifferencePostProcessNode>();
    }

    // One frame through the effect; the layer's image afterwards, with its
    // texels as floats whatever its format.
    Image Run(BasePostProcessNode& node, const Image& input, float time = 0.0f)
    {
        FillLayer(input);
        m_ctx.m_time = time;
        node.Execute(m_ctx, m_blendManager.get());
        return ReadAny();
    }

    Image ReadAny()
    {
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        if (target->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float)
            return ReadLayer();
        EXPECT_EQ(target->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        Image out(target->m_desc.width, target->m_desc.height, {0, 0, 0, 0});
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size());
        for (size_t i = 0; i < bytes.size() && i < out.texels.size(); ++i)
            out.texels[i] = float(bytes[i]) / 255.0f;
        return out;
    }

    // The frame an image shows, from its red.
    static int32_t FrameOf(const Image& image) { return int32_t(std::lround(image.At(5, 5)[0] * 1000.0f)); }

    std::unique_ptr<RenderManager> m_blendManager;
    std::unique_ptr<FrameBufferPostProcessNode> m_buffer;
    std::unique_ptr<FrameDelayPostProcessNode> m_delay;
    std::unique_ptr<FrameLoopPostProcessNode> m_loop;
    std::unique_ptr<FrameDifferencePostProcessNode> m_difference;
};

TEST_F(FrameStoreGLTest, FrameBufferAtARateOfOneSecondGrabsOnceASecond)
{
    if (NoDevice())
        GTEST_SKIP();
    m_buffer->m_frameGrabRate.m_currentValue = 1.0f;
    std::vector<int32_t> grabs;
    int32_t shown = -1;
    for (int32_t f = 0; f <= 250; ++f)
    {
        const int32_t now = FrameOf(Run(*m_buffer, FrameImage(f), float(f) * 0.01f));
        if (now != shown)
            grabs.push_back(now);
        shown = now;
        ASSERT_EQ(LockedTargets(), 2) << "the layer's image and the stored frame";
    }
    EXPECT_EQ(grabs, (std::vector<int32_t>{0, 100, 200}));

    // Rate 0 replaces the stored frame every frame; grabbing off keeps it.
    m_buffer->m_frameGrabRate.m_currentValue = 0.0f;
    EXPECT_EQ(FrameOf(Run(*m_buffer, FrameImage(300), 3.0f)), 300);
    m_buffer->m_frameGrabActive.m_currentValue = 0.0f;
    EXPECT_EQ(FrameOf(Run(*m_buffer, FrameImage(301), 3.01f)), 300);
    m_buffer->ResetState();
    EXPECT_EQ(LockedTargets(), 1);
}

TEST_F(FrameStoreGLTest, FrameDelayShowsTheFrameOfNFramesAgoAndHoldsExactlyN)
{
    if (NoDevice())
        GTEST_SKIP();
    m_delay->m_numDelayFrames.m_currentValue = 3.0f;
    for (int32_t f = 0; f < 8; ++f)
    {
        SCOPED_TRACE(f);
        const Image shown = Run(*m_delay, FrameImage(f));
        EXPECT_EQ(FrameOf(shown), f < 3 ? f : f - 3);
        EXPECT_EQ(LockedTargets(), 1 + std::min(f + 1, 3));
        EXPECT_EQ(m_delay->StoredFrameCount(), uint32_t(std::min(f + 1, 3)));
        ASSERT_NE(m_delay->GetDelayFrameTexture(0), nullptr);
    }
    EXPECT_EQ(m_delay->GetDelayFrameCount(), 3u);
    // Shrinking to 1 gives the older frames back.
    m_delay->m_numDelayFrames.m_currentValue = 1.0f;
    EXPECT_EQ(FrameOf(Run(*m_delay, FrameImage(8))), 7);
    EXPECT_EQ(m_delay->StoredFrameCount(), 1u);

    // 0.5 releases everything and passes the input; 3000 acts as 2500.
    m_delay->m_numDelayFrames.m_currentValue = 0.5f;
    EXPECT_EQ(FrameOf(Run(*m_delay, FrameImage(9))), 9);
    EXPECT_EQ(m_delay->StoredFrameCount(), 0u);
    EXPECT_EQ(LockedTargets(), 1);
    m_delay->m_numDelayFrames.m_currentValue = 3000.0f;
    EXPECT_EQ(FrameOf(Run(*m_delay, FrameImage(10))), 10);
    EXPECT_EQ(m_delay->GetDelayFrameCount(), 2500u);
    m_delay->ResetState();
    EXPECT_EQ(LockedTargets(), 1);
}

TEST_F(FrameStoreGLTest, GreyscaleDelayStoresOneChannelAndShowsGrey)
{
    if (NoDevice())
        GTEST_SKIP();
    m_delay->m_bufferFormat = FrameDelayPostProcessNode::kStoreGreyscale;
    m_delay->m_numDelayFrames.m_currentValue = 2.0f;
    const Image first = Run(*m_delay, Image(kSide, kSide, {0.6f, 0.6f, 0.6f, 1.0f}));
    ASSERT_NE(m_delay->GetDelayFrameTexture(0), nullptr);
    EXPECT_EQ(m_delay->GetDelayFrameTexture(0)->m_desc.format, Platform::Gpu::Format::R8_Unorm);
    // Before the register fills, the current frame in grey.
    EXPECT_NEAR(first.At(3, 3)[0], 0.6f, 2.0f / 255.0f);
    EXPECT_NEAR(first.At(3, 3)[1], first.At(3, 3)[0], 1.0f / 255.0f);
    (void)Run(*m_delay, Image(kSide, kSide, {0.2f, 0.2f, 0.2f, 1.0f}));
    const Image third = Run(*m_delay, Image(kSide, kSide, {0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(third.At(3, 3)[0], 0.6f, 2.0f / 255.0f);
    EXPECT_NEAR(third.At(3, 3)[2], 0.6f, 2.0f / 255.0f);
    EXPECT_EQ(LockedTargets(), 3);
}

TEST_F(FrameStoreGLTest, CompressedDelayComesOutAtThePaddedSize)
{
    if (NoDevice())
        GTEST_SKIP();
    m_delay->m_bufferFormat = FrameDelayPostProcessNode::kStoreCompressed;
    m_delay->m_numDelayFrames.m_currentValue = 1.0f;
    const Texel colour = {0.0f, 1.0f, 0.0f, 1.0f};
    const Image first = Run(*m_delay, Image(20, 10, colour));
    EXPECT_EQ(first.width, 20u) << "nothing stored yet: the input passes";
    D3D11::Texture* stored = m_delay->GetDelayFrameTexture(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_desc.format, Platform::Gpu::Format::BC1_Unorm);
    const Image second = Run(*m_delay, Image(20, 10, {0, 0, 0, 1}));
    ASSERT_EQ(second.width, 32u);
    ASSERT_EQ(second.height, 16u);
    // The image keeps its place at the top left; green survives BC1.
    EXPECT_NEAR(second.At(4, 4)[1], 1.0f, 1.0f / 255.0f);
    EXPECT_NEAR(second.At(4, 4)[0], 0.0f, 1.0f / 255.0f);
    EXPECT_EQ(LockedTargets(), 1);
    EXPECT_EQ(m_delay->StoredFrameCount(), 1u);
    m_delay->ResetState();
}

TEST_F(FrameStoreGLTest, MirrorLoopRecordsEverySecondFrameAndPlaysEachTwiceForwardsThenBack)
{
    if (NoDevice())
        GTEST_SKIP();
    m_loop->m_loopSize = 30;
    m_loop->m_captureSkip = 1;
    m_loop->m_loopMode = FrameLoopPostProcessNode::kMirror;
    for (int32_t f = 0; f < 60; ++f)
        ASSERT_EQ(FrameOf(Run(*m_loop, FrameImage(f))), f) << "recording passes the input";
    EXPECT_EQ(LockedTargets(), 31);
    m_loop->m_capturingEnabled.m_currentValue = 0.0f;
    std::vector<int32_t> played;
    for (int32_t p = 0; p < 122; ++p)
        played.push_back(FrameOf(Run(*m_loop, FrameImage(999))));
    std::vector<int32_t> want;
    for (int32_t slot = 0; slot < 30; ++slot)
        want.insert(want.end(), {2 * slot, 2 * slot});
    for (int32_t slot = 29; slot >= 0; --slot)
        want.insert(want.end(), {2 * slot, 2 * slot});
    want.insert(want.end(), {0, 0});
    EXPECT_EQ(played, want);
    // Recording again starts over at slot 0.
    m_loop->m_capturingEnabled.m_currentValue = 1.0f;
    (void)Run(*m_loop, FrameImage(500));
    EXPECT_EQ(m_loop->m_writeIndex, 1u);
    m_loop->ResetState();
    EXPECT_EQ(LockedTargets(), 1);
}

TEST_F(FrameStoreGLTest, FrameDifferenceShowsWhereASquareMovedAndStartsWithTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    // A 6-pixel white square moving 3 pixels a frame over black.
    auto square = [](uint32_t left) {
        Image image(kSide, kSide, {0, 0, 0, 1});
        for (uint32_t y = 4; y < 10; ++y)
            for (uint32_t x = left; x < left + 6; ++x)
                image.Set(x, y, {1, 1, 1, 1});
        return image;
    };
    m_difference->m_numFrames = 9;
    m_difference->m_blendModeColour = kBlendSolid;
    const Image first = Run(*m_difference, square(2));
    StylisationTesting::ExpectImagesNear(first, square(2), 0.0f);
    EXPECT_EQ(m_difference->m_numFrames, 4);
    m_difference->m_numFrames = 1;
    const Image moved = Run(*m_difference, square(5));
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const bool strip = y >= 4 && y < 10 && ((x >= 2 && x < 5) || (x >= 8 && x < 11));
            const Texel got = moved.At(x, y);
            EXPECT_NEAR(got[0], strip ? 1.0f : 0.0f, 1e-3f) << x << ", " << y;
            EXPECT_NEAR(got[3], 1.0f, 1e-3f) << x << ", " << y;
        }
    EXPECT_EQ(LockedTargets(), 2) << "the layer's image and one stored frame";
    m_difference->ResetState();
}

} // namespace
} // namespace Halvenmark::Fwd::FrameStoreGLTests
