#include "Fwd/Geometry/MappingNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Device/RenderDevice.h"

// The mapping node's editor guide drawn for real: a translucent plane, box
// or sphere where the node is, and nothing for the types without a guide or
// with guides off.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Testing::Rgba;

constexpr uint32_t kGuideTargetSize = 32;

class MappingNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_target = Cache().GetRenderTarget(kGuideTargetSize, kGuideTargetSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_target, nullptr);
        // From z = -5 towards the origin.
        m_ctx.m_view.LookAt(Core::Vector3(0.0f, 0.0f, 0.0f), Core::Vector3(0.0f, 0.0f, -5.0f),
                            Core::Vector3(0.0f, 1.0f, 0.0f));
        Core::MatrixOrthographic(m_ctx.m_projection, 4.0f, 4.0f, 0.1f, 100.0f);
        m_ctx.UpdateViewProjection();
        m_node = std::make_unique<MappingNode>();
    }
    void TearDown() override
    {
        if (m_node)
        {
            m_context->ClearState();
            m_node.reset();
            if (m_target)
                Cache().UnlockRenderTarget(m_target);
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // The centre pixel and a corner pixel after the guide is drawn.
    std::vector<Rgba> DrawGuide()
    {
        m_target->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        D3D11::RenderTarget* const targets[1] = {m_target};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        m_node->RenderGizmo(m_ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        const std::vector<Rgba> pixels =
            Testing::ToPixels(Read(*m_target->m_texture), kGuideTargetSize * kGuideTargetSize);
        return {pixels[(kGuideTargetSize / 2) * kGuideTargetSize + kGuideTargetSize / 2], pixels[0]};
    }

    RenderContext m_ctx;
    D3D11::RenderTarget* m_target = nullptr;
    std::unique_ptr<MappingNode> m_node;
};

TEST_F(MappingNodeGLTest, GuidesShowForProjectingTypesOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    // The guide spans -1..1 in a view 4 units wide: the centre is covered,
    // the corner is not.
    m_node->m_worldMatrix.SetIdentity();
    struct Case
    {
        int32_t type;
        int32_t showGuides;
        bool drawn;
    };
    const Case cases[] = {{MappingNode::Planar, 1, true},       {MappingNode::Cubic, 1, true},
                          {MappingNode::Spherical, 1, true},    {MappingNode::Equirectangular, 1, true},
                          {MappingNode::NormalFaceMap, 1, true}, {MappingNode::OriginalUVs, 1, false},
                          {MappingNode::Perspective, 1, false}, {MappingNode::Planar, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " guides " << c.showGuides);
        m_node->m_mappingType = c.type;
        m_node->m_showGuides = c.showGuides;
        const std::vector<Rgba> px = DrawGuide();
        if (c.drawn)
        {
            // 0.2 of a grey between 0.6 and 0.8 over black, once for the
            // plane and twice (front and back) for the closed shapes.
            const float layer = c.type == MappingNode::Planar ? 0.2f : 0.36f;
            EXPECT_GE(px[0].r, layer * 0.6f - 1e-4f);
            EXPECT_LE(px[0].r, layer * 0.8f + 1e-4f);
        }
        else
        {
            EXPECT_EQ(px[0].r, 0.0f);
        }
        EXPECT_EQ(px[1].r, 0.0f);
        // The guide leaves the target's alpha alone.
        EXPECT_EQ(px[0].a, 1.0f);
    }
}

TEST_F(MappingNodeGLTest, ViewsSideBySideEachDrawTheGuide)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two views of 16 x 32, each seeing 4 x 8 units from the camera: the
    // guide (-1..1) covers x 4..12 of each half, and neither the seam
    // between the halves nor the target's centre column of the old single
    // view (x 16) is covered.
    m_node->m_worldMatrix.SetIdentity();
    m_node->m_mappingType = MappingNode::Planar;
    m_node->m_showGuides = 1;
    m_ctx.m_viewSet.m_viewCount = 2;
    for (int32_t i = 0; i < 2; ++i)
    {
        m_ctx.m_viewSet.m_views[i].SetIdentity();
        Core::MatrixOrthographic(m_ctx.m_viewSet.m_projections[i], 4.0f, 8.0f, 0.1f, 100.0f);
        m_ctx.m_viewSet.m_viewports[i] = {float(i) * 16.0f, 0.0f, 16.0f, float(kGuideTargetSize), 0.0f, 1.0f};
    }
    m_target->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    D3D11::RenderTarget* const targets[1] = {m_target};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    m_node->RenderGizmo(m_ctx);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    const std::vector<Rgba> pixels = Testing::ToPixels(Read(*m_target->m_texture), kGuideTargetSize * kGuideTargetSize);
    const uint32_t row = kGuideTargetSize / 2;
    for (uint32_t x : {8u, 24u})
    {
        SCOPED_TRACE(x);
        EXPECT_GE(pixels[row * kGuideTargetSize + x].r, 0.2f * 0.6f - 1e-4f);
    }
    for (uint32_t x : {1u, 14u, 16u, 30u})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(pixels[row * kGuideTargetSize + x].r, 0.0f);
    }
}

TEST(MappingNodeGuideTest, TechniquesByType)
{
    EXPECT_STREQ(MappingNode::GuideTechnique(MappingNode::Planar), "PlanarMap");
    EXPECT_STREQ(MappingNode::GuideTechnique(MappingNode::NormalFaceMap), "CubicMap");
    EXPECT_STREQ(MappingNode::GuideTechnique(MappingNode::Equirectangular), "SphericalMap");
    EXPECT_EQ(MappingNode::GuideTechnique(MappingNode::OriginalUVs), nullptr);
    EXPECT_EQ(MappingNode::GuideTechnique(MappingNode::Perspective), nullptr);
    EXPECT_EQ(MappingNode::GuideTechnique(42), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
