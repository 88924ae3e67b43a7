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
#include "Fwd/PostProcess/Warp/WaterRippleImageWarpNode.h"
#include "Fwd/Render/RenderContext.h"

// The Water Ripples warp on the software rasteriser: still water refracts
// nothing, a pushed surface bends the image, and dampening, a collision
// image and a zero wave length each keep the surface still.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::WaterRippleGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSide = 16;
constexpr float kFrameStep = 1.0f / 30.0f;

struct Texel
{
    float r, g, b, a;
};

using Image = std::vector<Texel>;

// Red and green say where a pixel sits, so any refraction changes them.
Image Gradient()
{
    Image image(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            image[size_t(y) * kSide + x] = {float(x) / kSide, float(y) / kSide, 0.25f, 1.0f};
    return image;
}

float LargestDifference(const Image& a, const Image& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max({largest, std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g),
                            std::fabs(a[i].b - b[i].b), std::fabs(a[i].a - b[i].a)});
    return largest;
}

class WaterRippleGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<WaterRippleImageWarpNode>();
        m_node->m_speed.m_currentValue = 1.0f;
        m_node->m_length.m_currentValue = 1.0f;
        m_node->m_displacementScale.m_currentValue = 0.05f;
        m_ctx.m_timeStep = kFrameStep;
    }
    void TearDown() override
    {
        if (m_node)
        {
            m_node->m_forceInput.ClearNodes();
            m_node->m_collisionInput.ClearNodes();
        }
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        m_sources.clear();
        m_images.clear();
        D3D11GLTest::TearDown();
    }

    // An image node showing one colour everywhere.
    Image2DNode& Source(Texel colour)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        const Image texels(size_t(kSide) * kSide, colour);
        EXPECT_TRUE(texture->Create(kSide, kSide, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    kSide * sizeof(Texel)));
        m_images.push_back(texture);
        m_sources.push_back(std::make_unique<Image2DNode>());
        m_sources.back()->m_defaultTexture = texture.Get();
        // Active over the whole test.
        m_sources.back()->m_endTime = 100000;
        return *m_sources.back();
    }

    // One frame of the warp on the gradient, read back.
    Image Frame()
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* input = cache.GetRenderTarget(kSide, kSide, Format::R32G32B32A32_Float, 1);
        Image out(size_t(kSide) * kSide);
        if (!input)
        {
            ADD_FAILURE() << "no input target";
            return out;
        }
        const Image gradient = Gradient();
        m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, gradient.data(),
                                     kSide * sizeof(Texel), 0);
        D3D11::RenderTarget* slot = input;
        m_node->Render(slot, m_ctx);
        m_refracted = slot != input;
        const std::vector<uint8_t> bytes = Read(*slot->m_texture);
        if (bytes.size() == out.size() * sizeof(Texel))
            std::memcpy(out.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        cache.UnlockRenderTarget(slot);
        return out;
    }

    // Frames with a bright push until the surface moves.
    Image PushedFrames(int frames)
    {
        m_node->m_forceInput.AddNode(&Source({1.0f, 0.0f, 0.0f, 1.0f}));
        Image out;
        for (int i = 0; i < frames; ++i)
            out = Frame();
        return out;
    }

    std::unique_ptr<WaterRippleImageWarpNode> m_node;
    std::vector<std::unique_ptr<Image2DNode>> m_sources;
    std::vector<Core::Ref<D3D11::Texture>> m_images;
    RenderContext m_ctx;
    // Whether the last frame drew through the surface.
    bool m_refracted = false;
};

TEST(WaterRippleRulesTest, GridDampingStepAndPointStrengthFollowTheirRules)
{
    struct Side
    {
        int32_t requested;
        uint32_t input, grid;
    };
    const Side sides[] = {{10, 64, 16}, {1000, 64, 1000}, {1001, 64, 1008}, {5000, 64, 4096},
                          {0, 20, 24},  {0, 4, 16},       {9000, 64, 4096}, {-5, 40, 40}};
    for (const Side& s : sides)
        EXPECT_EQ(WaterRippleImageWarpNode::GridSide(s.requested, s.input), s.grid) << s.requested;

    EXPECT_FLOAT_EQ(WaterRippleImageWarpNode::DampingFactor(0.0f, kFrameStep), 1.0f);
    EXPECT_FLOAT_EQ(WaterRippleImageWarpNode::DampingFactor(1.0f / kFrameStep, kFrameStep), 0.0f);
    EXPECT_FLOAT_EQ(WaterRippleImageWarpNode::DampingFactor(100.0f, kFrameStep), 0.0f);
    EXPECT_FLOAT_EQ(WaterRippleImageWarpNode::DampingFactor(-1.0f, kFrameStep), 1.0f);

    EXPECT_TRUE(WaterRippleImageWarpNode::StepRuns(kFrameStep, 1.0f));
    EXPECT_FALSE(WaterRippleImageWarpNode::StepRuns(kFrameStep, 0.0f));
    EXPECT_FALSE(WaterRippleImageWarpNode::StepRuns(0.0f, 1.0f));

    // Connections 0 and 1 differ in one frame; one connection keeps its
    // strength within a hundredth of a second and changes after it.
    const float first = WaterRippleImageWarpNode::PointStrength(2.001f, 0);
    EXPECT_NE(first, WaterRippleImageWarpNode::PointStrength(2.001f, 1));
    EXPECT_EQ(first, WaterRippleImageWarpNode::PointStrength(2.009f, 0));
    EXPECT_NE(first, WaterRippleImageWarpNode::PointStrength(2.011f, 0));
    for (int32_t i = 0; i < 50; ++i)
    {
        const float s = WaterRippleImageWarpNode::PointStrength(float(i) * 0.37f, i);
        EXPECT_GE(s, 0.1f);
        EXPECT_LT(s, 1.0f);
    }
}

TEST_F(WaterRippleGLTest, TheFirstFrameIsStillWaterAndShowsTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_forceInput.AddNode(&Source({1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_LE(LargestDifference(Frame(), Gradient()), 1e-6f);
    EXPECT_TRUE(m_refracted);
    EXPECT_EQ(m_node->m_solver.m_width, 16);
}

TEST_F(WaterRippleGLTest, APushedSurfaceBendsTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_GT(LargestDifference(PushedFrames(4), Gradient()), 1e-3f);
}

// Each setting keeps the pushed surface flat, so the image comes through.
TEST_F(WaterRippleGLTest, DampeningACollisionImageOrNoTimeKeepTheSurfaceStill)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        SCOPED_TRACE("dampening 1 / dt");
        m_node->m_velocityDampening.m_currentValue = 1.0f / kFrameStep;
        EXPECT_LE(LargestDifference(PushedFrames(4), Gradient()), 1e-6f);
        m_node->m_velocityDampening.m_currentValue = 0.0f;
        m_node->m_forceInput.ClearNodes();
        m_node->ResetState();
    }
    {
        SCOPED_TRACE("a white opaque collision image");
        m_node->m_collisionInput.AddNode(&Source({1.0f, 1.0f, 1.0f, 1.0f}));
        EXPECT_LE(LargestDifference(PushedFrames(4), Gradient()), 1e-6f);
        m_node->m_collisionInput.ClearNodes();
        m_node->m_forceInput.ClearNodes();
        m_node->ResetState();
    }
    {
        // No step has made a surface yet: the image passes as it is.
        SCOPED_TRACE("simulation speed 0");
        m_node->m_simulationSpeed.m_currentValue = 0.0f;
        EXPECT_LE(LargestDifference(PushedFrames(4), Gradient()), 1e-6f);
        EXPECT_FALSE(m_refracted);
    }
}

// Without a wave length no step runs: the surface stands as it was and the
// last normal map still refracts, frame after frame.
TEST_F(WaterRippleGLTest, LengthZeroHoldsTheLastSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image moving = PushedFrames(4);
    ASSERT_GT(LargestDifference(moving, Gradient()), 1e-3f);
    m_node->m_length.m_currentValue = 0.0f;
    const Image held = Frame();
    EXPECT_LE(LargestDifference(held, moving), 1e-6f);
    EXPECT_LE(LargestDifference(Frame(), held), 1e-6f);
}

} // namespace
} // namespace Halvenmark::Fwd::WaterRippleGLTests
