/*
 * Uploads small float images to a cached render target, has the datamosh node render into that
 * same target and compares what is read back. The node carries its held image and flow state from
 * one Frame call to the next, so the order of the calls is part of each test, and ResetState is
 * what makes the following frame count as a first one. The fixture owns the node, the render
 * context and the optional velocity input, and takes them down in a fixed order before the device
 * goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/PostProcess/Glitch/MotionDataMoshPostProcess.h"
#include "Fwd/Render/RenderContext.h"

// The motion datamosh on the software rasteriser: held pixels keep the
// earlier image until their hold time runs out, a reset or a size change
// refreshes them from the live input, and without a velocity image the
// node measures optical flow between small copies of its inputs.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::MotionDataMoshGLTests {
namespace {

using Platform::Gpu::Format;

// Four packed floats, 16 bytes, the same layout as R32G32B32A32_Float. Uploads and readbacks copy
// it as raw bytes, so a new field or another order would break them.
struct Texel
{
    float r, g, b, a;
};

std::vector<Texel> Filled(uint32_t side, float value)
{
    return std::vector<Texel>(size_t(side) * side, Texel{value, value, value, 1.0f});
}

// A pattern in the range 0 to 1 that moves left as shift grows: with shift 1, column x holds what
// column x + 1 holds with shift 0. That gives the flow measurement a known one pixel movement.
std::vector<Texel> Rings(uint32_t side, float shift)
{
    std::vector<Texel> texels(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            const float v = 0.5f + 0.5f * std::sin((float(x) + shift) * 0.7f) * std::cos(float(y) * 0.5f);
            texels[size_t(y) * side + x] = {v, v, v, 1.0f};
        }
    return texels;
}

TEST(MotionDataMoshTest, HoldImageFlowIntervalAndSmallInputsFollowTheirRules)
{
    EXPECT_EQ(MotionDataMoshPostProcess::HoldImageSide(0), 1u);
    EXPECT_EQ(MotionDataMoshPostProcess::HoldImageSide(10), 1u);
    EXPECT_EQ(MotionDataMoshPostProcess::HoldImageSide(33), 2u);
    // A rate of zero or below gives an interval of 0 instead of a division by zero; 25 per second
    // gives 1 / 25 = 0.04.
    EXPECT_FLOAT_EQ(MotionDataMoshPostProcess::FlowInterval(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(MotionDataMoshPostProcess::FlowInterval(-2.0f), 0.0f);
    EXPECT_FLOAT_EQ(MotionDataMoshPostProcess::FlowInterval(25.0f), 0.04f);
    // One side under 4 is enough to refuse: at a quarter of the size 4 leaves one texel and 3
    // leaves none.
    EXPECT_FALSE(MotionDataMoshPostProcess::FlowMeasurable(3, 16));
    EXPECT_TRUE(MotionDataMoshPostProcess::FlowMeasurable(4, 4));
}

class MotionDataMoshGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Two frames are far shorter than the ten second hold used below, so a held pixel is still
        // held on the second.
        m_ctx.m_timeStep = 1.0f / 30.0f;
        m_node = std::make_unique<MotionDataMoshPostProcess>();
    }
    void TearDown() override
    {
        // The velocity input refers to m_still, so it is unlinked while both exist. The node is
        // null when SetUp returned early.
        if (m_node)
            m_node->m_velocityImage.ClearNodes();
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        m_still.reset();
        m_images.clear();
        D3D11GLTest::TearDown();
    }

    // A connected velocity image of no motion, so that held pixels stay
    // where they are.
    void StillVelocity()
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // 4 x 4 texels with red and green 0, which means no motion; the row pitch is 4 * 16 = 64
        // bytes.
        const std::vector<Texel> zero(16, Texel{0.0f, 0.0f, 0.0f, 1.0f});
        ASSERT_TRUE(texture->Create(4, 4, 1, Format::R32G32B32A32_Float, false, zero.data(), 4 * sizeof(Texel)));
        m_images.push_back(texture);
        m_still = std::make_unique<Image2DNode>();
        m_still->m_defaultTexture = texture.Get();
        m_still->m_endTime = 100000;
        m_node->m_velocityImage.AddNode(m_still.get());
    }

    // Renders one frame in place: the slot is the node's input and also where the result is read
    // from.
    std::vector<Texel> Frame(uint32_t side, const std::vector<Texel>& texels)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* slot = cache.GetRenderTarget(side, side, Format::R32G32B32A32_Float, 1);
        std::vector<Texel> out(size_t(side) * side);
        if (!slot)
        {
            ADD_FAILURE() << "no input";
            return out;
        }
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(), side * sizeof(Texel),
                                     0);
        m_node->Render(slot, m_ctx);
        const std::vector<uint8_t> bytes = Read(*slot->m_texture);
        // The sizes must agree before the copy, or memcpy would run past the end of one of the
        // buffers.
        if (bytes.size() == out.size() * sizeof(Texel))
            std::memcpy(out.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        // Gives the target back to the cache; every Frame call takes a lease of its own.
        cache.UnlockRenderTarget(slot);
        return out;
    }

    std::unique_ptr<MotionDataMoshPostProcess> m_node;
    std::unique_ptr<Image2DNode> m_still;
    std::vector<Core::Ref<D3D11::Texture>> m_images;
    RenderContext m_ctx;
};

// Compares red and alpha, which is enough as these images have equal colour channels. Images of
// different sizes give 1, well above the tolerances used here.
float LargestDifference(const std::vector<Texel>& a, const std::vector<Texel>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max({largest, std::fabs(a[i].r - b[i].r), std::fabs(a[i].a - b[i].a)});
    return a.size() == b.size() ? largest : 1.0f;
}

// A second frame after a first: what it shows under each setting.
TEST_F(MotionDataMoshGLTest, HoldTimeResetAndSizeDecideWhatTheSecondFrameShows)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* what;
        float holdTime;
        float resetHold;
        uint32_t secondSide;
        bool showsFirst;
    };
    const Case cases[] = {
        {"held for ten seconds", 10.0f, 0.0f, 16, true},
        {"no hold time", 0.0f, 0.0f, 16, false},
        {"a reset", 10.0f, 1.0f, 16, false},
        {"a smaller input", 10.0f, 0.0f, 8, false},
    };
    StillVelocity();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the image held from the previous case would show in this case's first
        // frame.
        m_node->ResetState();
        m_node->m_holdTime.m_currentValue = c.holdTime;
        m_node->m_resetHold.m_currentValue = 0.0f;
        const std::vector<Texel> first = Frame(16, Filled(16, 0.25f));
        EXPECT_LE(LargestDifference(first, Filled(16, 0.25f)), 1e-6f) << "the first frame is the live input";
        // The reset is raised between the two frames, so it acts on an image that is already held.
        m_node->m_resetHold.m_currentValue = c.resetHold;
        const std::vector<Texel> second = Frame(c.secondSide, Filled(c.secondSide, 0.75f));
        EXPECT_LE(LargestDifference(second, Filled(c.secondSide, c.showsFirst ? 0.25f : 0.75f)), 1e-6f);
    }
}

TEST_F(MotionDataMoshGLTest, WithoutAVelocityImageItMeasuresFlowOnQuarterSizeFrames)
{
    if (NoDevice())
        GTEST_SKIP();
    // FlowInterval(0) is 0, so the second frame can measure at once.
    m_node->m_velocityUpdateRate.m_currentValue = 0.0f;
    (void)Frame(32, Rings(32, 0.0f));
    EXPECT_EQ(m_node->GetFlowTarget(), nullptr) << "one small frame measures nothing";
    const std::vector<Texel> out = Frame(32, Rings(32, 1.0f));
    ASSERT_NE(m_node->GetFlowTarget(), nullptr);
    // A quarter of the 32 pixel input: 32 / 4 = 8.
    EXPECT_EQ(m_node->GetFlowTarget()->m_desc.width, 8u);
    EXPECT_EQ(m_node->GetFlowTarget()->m_desc.height, 8u);
    for (const Texel& t : out)
        ASSERT_TRUE(std::isfinite(t.r) && std::isfinite(t.a));
    // Tiny inputs measure nothing rather than halving to nothing.
    m_node->ResetState();
    (void)Frame(2, Filled(2, 0.5f));
    (void)Frame(2, Filled(2, 0.5f));
    // Null again after the earlier measurement, so ResetState has dropped that target and the 2 x
    // 2 frames made no new one.
    EXPECT_EQ(m_node->GetFlowTarget(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::MotionDataMoshGLTests
