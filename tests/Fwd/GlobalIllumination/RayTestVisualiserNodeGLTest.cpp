#include "Fwd/GlobalIllumination/RayTestVisualiserNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawingTestSupport.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The ray test visualiser on the software rasteriser: its fan drawn by the
// render manager's transparent pass under an orthographic camera looking
// down the node's axis (or across it) into a 241 x 241 target, the tips of
// the lines found and their colours read back.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

constexpr uint32_t kSize = 241;
// 100 pixels a unit, the origin on the centre of the middle pixel.
constexpr float kPixelsPerUnit = 100.0f;
constexpr float kCentre = kSize / 2.0f;

float PixelX(float x) { return kCentre + x * kPixelsPerUnit; }
float PixelY(float y) { return kCentre - y * kPixelsPerUnit; }

// One tip as the node must draw it: its direction on the screen plane and
// the distribution's value there.
struct Tip
{
    float x, y, value;
};

class RayTestVisualiserNodeGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<RayTestVisualiserNode>();
        m_node->SetActiveFlag(true);
        m_node->SetEndTime(kLongTime);
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        const float span = kSize / kPixelsPerUnit;
        m_ctx.m_projection.m[0][0] = 2.0f / span;
        m_ctx.m_projection.m[1][1] = 2.0f / span;
        // z from -1 to 1 onto depth 0 to 1.
        m_ctx.m_projection.m[2][2] = 0.5f;
        m_ctx.m_projection.m[3][2] = 0.5f;
        m_ctx.UpdateViewProjection();
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->ResetFrame();
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    // Local +Z onto world +X (and local +X onto world -Z): the fan is seen
    // from its side, its axis running right from the middle.
    void LookAcrossTheAxis()
    {
        Core::Matrix& m = m_node->m_worldMatrix;
        m.SetIdentity();
        m.m[0][0] = 0.0f;
        m.m[0][2] = -1.0f;
        m.m[2][0] = 1.0f;
        m.m[2][2] = 0.0f;
    }

    // One frame: the submission, then the transparent pass into a cleared
    // target, read back. Answers the elements the pass drew.
    int32_t Draw(float roughness, int32_t samples)
    {
        m_node->m_roughness.m_currentValue = roughness;
        m_node->m_sampleCount = samples;
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        BindTarget(kSize, kSize);
        m_manager->PrepareFrame(m_ctx);
        const int32_t drawn = m_manager->RenderDrawcallsForRenderPass(m_ctx, 1);
        ReadTarget();
        return drawn;
    }

    // The tip drawn for `tip`: among the pixels around the point three
    // pixels short of it on the line, one lit in the colour the line has
    // there (white at the origin, the value at the tip, linear between);
    // and nothing two pixels past it.
    void ExpectTip(const Tip& tip)
    {
        SCOPED_TRACE(::testing::Message() << "tip (" << tip.x << ", " << tip.y << ") value " << tip.value);
        const float ox = kCentre, oy = kCentre;
        const float tx = PixelX(tip.x), ty = PixelY(tip.y);
        const float length = std::hypot(tx - ox, ty - oy);
        ASSERT_GT(length, 8.0f);
        const float ux = (tx - ox) / length, uy = (ty - oy) / length;
        const float px = tx - 3.0f * ux, py = ty - 3.0f * uy;
        const float value = std::min(tip.value, 1.0f);
        bool found = false;
        float nearest = 1e9f;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx)
            {
                const int x = int(std::floor(px)) + dx, y = int(std::floor(py)) + dy;
                const float cx = x + 0.5f, cy = y + 0.5f;
                const float t = std::clamp(((cx - ox) * ux + (cy - oy) * uy) / length, 0.0f, 1.0f);
                const float expected = 255.0f * (1.0f + (value - 1.0f) * t);
                const float red = Channel(uint32_t(x), uint32_t(y), 0);
                nearest = std::min(nearest, std::fabs(red - expected));
                found = std::fabs(red - expected) <= 4.0f && Channel(uint32_t(x), uint32_t(y), 1) == Channel(uint32_t(x), uint32_t(y), 0);
            }
        EXPECT_TRUE(found) << "nearest colour off by " << nearest;
        const float bx = tx + 2.5f * ux, by = ty + 2.5f * uy;
        EXPECT_EQ(Channel(uint32_t(bx), uint32_t(by), 0), 0u) << "past the tip";
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<RayTestVisualiserNode> m_node;
};

// The radical inverse of s in base 2 and the GGX sample of alpha a: the
// direction's screen x, y (looking down +Z) and the distribution's value.
Tip GgxTip(uint32_t s, uint32_t n, float a)
{
    uint32_t bits = s;
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    const double u1 = double(s) / n, u2 = double(bits) / 4294967296.0;
    const double cos2 = u1 / (u1 + a * (1.0 - u1));
    const double sinTheta = std::sqrt(1.0 - cos2), phi = 2.0 * M_PI * u2;
    const double d = cos2 * (a - 1.0) + 1.0;
    return {float(sinTheta * std::cos(phi)), float(sinTheta * std::sin(phi)), float(a / (M_PI * d * d))};
}

TEST_F(RayTestVisualiserNodeGLTest, TheOctreeInputComesFirstAndRoughnessIsTheOnlyEnvelope)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::NodeInput* inputs[16] = {};
    const int32_t count = m_node->GetInputs(inputs, 16);
    ASSERT_GE(count, 1);
    EXPECT_EQ(inputs[0], &m_node->m_triangleOctreeInput);
    EXPECT_TRUE(m_node->m_triangleOctreeInput.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * TriangleOctreeNode::m_nodeTypeId));
    EXPECT_FALSE(m_node->m_triangleOctreeInput.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
    EXPECT_EQ(m_node->m_triangleOctreeInput.m_connectionLimit, Core::kSingleLinkInput);
    Core::Envelope* envelopes[16] = {};
    ASSERT_EQ(m_node->GetEnvelopes(envelopes, 16), 1);
    EXPECT_EQ(envelopes[0], &m_node->m_roughness);
    EXPECT_FLOAT_EQ(m_node->m_roughness.m_currentValue, 0.5f);
    EXPECT_EQ(m_node->m_sampleCount, 16);
}

// 0 samples add no element and draw nothing; 4096 samples are one element
// of 4096 lines inside the unit circle.
TEST_F(RayTestVisualiserNodeGLTest, SampleCountsGiveThatManyLines)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(Draw(0.5f, 0), 0);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    EXPECT_EQ(LitCount(), 0u);

    EXPECT_EQ(Draw(1.0f, 4096), 1);
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
    EXPECT_EQ(m_node->m_lineGeometry->m_primitiveCount, 4096u);
    EXPECT_EQ(m_node->m_lineGeometry->m_vertexCount, 8192u);
    // The two samples that reach the rim alone: 0 along +X and 1, at
    // 1 / 4096 of the way up, along -X.
    ExpectTip(GgxTip(0, 4096, 1.0f));
    ExpectTip(GgxTip(1, 4096, 1.0f));
    // Nothing beyond the unit circle.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            if (std::hypot(x + 0.5f - kCentre, y + 0.5f - kCentre) > kPixelsPerUnit + 2.0f)
            {
                ASSERT_EQ(Texel(x, y), 0u) << x << ", " << y;
            }
        }
}

// "Roughness" 0.5 is alpha 0.25: with 16 samples, sample 8 points to
// (0.4131715, 0.1711412, 0.8944272) in 0.4973592 and sample 0 along +X, on
// the horizon, in 0.25 / pi.
TEST_F(RayTestVisualiserNodeGLTest, HalfRoughnessPlacesAndColoursTheSamples)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Tip eight = GgxTip(8, 16, 0.25f);
    EXPECT_NEAR(eight.x, 0.4131715f, 1e-6f);
    EXPECT_NEAR(eight.y, 0.1711412f, 1e-6f);
    EXPECT_NEAR(eight.value, 0.4973592f, 1e-6f);
    const Tip zero = GgxTip(0, 16, 0.25f);
    EXPECT_FLOAT_EQ(zero.x, 1.0f);
    EXPECT_NEAR(zero.value, 0.0795775f, 1e-6f);

    ASSERT_EQ(Draw(0.5f, 16), 1);
    ExpectTip(eight);
    ExpectTip(zero);
}

// At roughness 1 the distribution is 1 / pi everywhere: every tip has it.
TEST_F(RayTestVisualiserNodeGLTest, FullRoughnessGivesEveryTipOneOverPi)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_EQ(Draw(1.0f, 16), 1);
    for (uint32_t s = 0; s < 16; ++s)
    {
        SCOPED_TRACE(s);
        const Tip tip = GgxTip(s, 16, 1.0f);
        EXPECT_NEAR(tip.value, 0.3183099f, 1e-6f);
        ExpectTip(tip);
    }
}

// At roughness 0 the distribution is a spike on the axis: every sample,
// the first too (0 / 0 in the sampling formula), points along +Z with a
// finite tip, drawn in the spike's stand-in value, which saturates. Seen
// from the side, the fan is one line to the right of the middle.
TEST_F(RayTestVisualiserNodeGLTest, ZeroRoughnessPointsEverySampleAlongTheAxis)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    LookAcrossTheAxis();
    for (int32_t samples : {1, 16})
    {
        SCOPED_TRACE(samples);
        ASSERT_EQ(Draw(0.0f, samples), 1);
        ExpectTip({1.0f, 0.0f, 3.18309881e18f});
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                if (y != uint32_t(kCentre))
                {
                    ASSERT_EQ(Texel(x, y), 0u) << x << ", " << y;
                }
            }
    }
}

// A "Shader" effect replaces the shared one; without it the shared effect
// serves again.
TEST_F(RayTestVisualiserNodeGLTest, TheNodesOwnEffectIsTheSharedOneUntilReplaced)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_EQ(Draw(0.5f, 16), 1);
    ASSERT_NE(m_node->m_sharedShader.Get(), nullptr);
    EXPECT_EQ(m_node->m_shader, m_node->m_sharedShader.Get());
    RayTestVisualiserNode second;
    EXPECT_EQ(second.m_sharedShader.Get(), m_node->m_sharedShader.Get());
    EXPECT_NE(m_node->m_shader->GetTechniqueByName(RayTestVisualiserNode::kTechniqueName), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
