#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Core/Math/MathUtils.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

// The visible surface of an area light drawn through the frame's pass on the
// software rasteriser: its plane exactly its colour, through its image as
// image x colour, black from behind when single-sided.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kSize = 32;
using Core::kPi;
// The surface's one output is a finished colour: it draws in the pass after
// the lit surfaces, never with the opaque ones nor into the G-buffer.
constexpr int32_t kOpaquePass = 0;
constexpr int32_t kTransparentPass = 1;
constexpr int32_t kGBufferPass = -5;
// That pass draws over inverted alpha (the layer turns it back after the
// pass): an opaque pixel holds 0 there.
constexpr uint32_t kOpaqueInvertedAlpha = 0;

class AreaLightSurfaceGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        BindTarget(kSize, kSize);
        // The camera at the origin looks along +z with a square 90-degree
        // view, so a plane two units wide at z = 1 fills the target.
        m_ctx.m_view = Core::Matrix();
        Core::MatrixPerspectiveFov(m_ctx.m_projection, kPi * 0.5f, 1.0f, 0.1f, 10.0f);
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        m_ctx.UpdateViewProjection();
    }
    void TearDown() override
    {
        m_light.reset();
        m_manager.reset();
        m_image = nullptr;
        DrawingGLTest::TearDown();
    }

    // An area light whose plane stands at z = 1, wider than the view,
    // facing the camera (normal -z) or away from it.
    LightNode& MakeLight(bool facingCamera, bool singleSided, float r, float g, float b, float brightness)
    {
        m_light = std::make_unique<LightNode>();
        LightNode& light = *m_light;
        light.m_endTime = 100000;
        light.m_lightType = Scenegraph::LightNode::Area;
        light.m_visibleSurface = 1;
        light.m_singleSided = singleSided ? 1 : 0;
        light.m_colourR.m_currentValue = r;
        light.m_colourG.m_currentValue = g;
        light.m_colourB.m_currentValue = b;
        light.m_brightness.m_currentValue = brightness;
        Core::Matrix turn, scale, place;
        if (facingCamera)
            turn.SetRotationY(kPi);
        scale.SetScaling(1.5f, 1.5f, 1.0f);
        place.SetTranslation(0.0f, 0.0f, 1.0f);
        light.m_worldMatrix = turn * scale * place;
        return light;
    }

    // Submits the light and draws the frame's passes; the target's centre
    // texel.
    uint32_t Draw()
    {
        m_ctx.m_lightList.Clear();
        m_light->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
        m_manager->PrepareFrame(m_ctx);
        EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, kOpaquePass), 0);
        EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, kGBufferPass), 0);
        EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, kTransparentPass), 1);
        ReadTarget();
        // The plane covers every texel alike.
        const uint32_t centre = Texel(kSize / 2, kSize / 2);
        for (uint32_t y = 0; y < kSize; y += 7)
            for (uint32_t x = 0; x < kSize; x += 5)
                EXPECT_EQ(Texel(x, y), centre) << x << ", " << y;
        return centre;
    }

    static uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b)
    {
        return r | g << 8 | b << 16 | kOpaqueInvertedAlpha << 24;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<LightNode> m_light;
    Core::Ref<D3D11::Texture> m_image;
};

TEST_F(AreaLightSurfaceGLTest, ThePlaneIsExactlyTheLightsScaledColour)
{
    if (NoDevice())
        GTEST_SKIP();
    // 0.1 x 2 = 51 / 255 and so on: exact in eight bits.
    MakeLight(true, true, 0.1f, 0.2f, 0.4f, 2.0f);
    EXPECT_EQ(Draw(), Rgba(51, 102, 204));
    EXPECT_EQ(m_ctx.m_lightList.GetCount(), 1);
    EXPECT_STREQ(static_cast<EffectRenderElement*>(m_manager->m_effectElements[0])->m_techniqueName, LightNode::kNonTexturedTechnique);
}

TEST_F(AreaLightSurfaceGLTest, FromBehindASingleSidedPlaneIsBlackADoubleSidedOneItsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLight(false, true, 0.2f, 0.4f, 0.8f, 1.0f);
    EXPECT_EQ(Draw(), Rgba(0, 0, 0));
    const auto* element = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0]);
    bool sent = false;
    for (const RenderElementParameter& parameter : element->m_parameters)
        if (parameter.m_semantic == "SINGLESIDED")
            sent = parameter.m_int == 1;
    EXPECT_TRUE(sent);
    BindTarget(kSize, kSize);
    m_manager->ResetFrame();
    MakeLight(false, false, 0.2f, 0.4f, 0.8f, 1.0f);
    EXPECT_EQ(Draw(), Rgba(51, 102, 204));
}

TEST_F(AreaLightSurfaceGLTest, ABlackLightAddsNoRecordButStillDrawsItsSurfaceBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLight(true, false, 1.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(Draw(), Rgba(0, 0, 0));
    EXPECT_EQ(m_ctx.m_lightList.GetCount(), 0);
}

TEST_F(AreaLightSurfaceGLTest, WithAnImageThePlaneIsImageTimesColour)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint8_t texel[4] = {255, 128, 255, 255};
    m_image = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(m_image->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texel, 4));
    LightNode& light = MakeLight(true, true, 0.2f, 0.8f, 0.4f, 1.0f);
    light.m_projectionTexture = m_image.Get();
    const uint32_t drawn = Draw();
    EXPECT_STREQ(static_cast<EffectRenderElement*>(m_manager->m_effectElements[0])->m_techniqueName, LightNode::kTexturedTechnique);
    // 1 x 0.2, 128/255 x 0.8, 1 x 0.4, rounded as the target stores them.
    const uint32_t expected = Rgba(51, uint32_t(std::lround(128.0 / 255.0 * 0.8 * 255.0)), 102);
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((drawn >> shift) & 255u), int((expected >> shift) & 255u), 1) << shift;
    EXPECT_EQ(m_ctx.m_lightList[0].m_projectionTexture, m_image.Get());
}

// The image lies on the plane with its top row at the plane's top: seen
// from the front (the plane turned to face the camera, so its x runs
// right to left on screen), each corner of the target shows the texel the
// CPU places there.
TEST_F(AreaLightSurfaceGLTest, TheImageLiesUprightOnTheFaceOfThePlane)
{
    if (NoDevice())
        GTEST_SKIP();
    // Top row red, blue; bottom row green, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    m_image = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(m_image->Create(2, 2, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels, 8));
    LightNode& light = MakeLight(true, true, 1.0f, 1.0f, 1.0f, 1.0f);
    light.m_projectionTexture = m_image.Get();
    m_light->SubmitRenderJobs(m_ctx, m_manager.get());
    m_manager->PrepareFrame(m_ctx);
    ASSERT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, kTransparentPass), 1);
    ReadTarget();
    // Screen x is minus the plane's x / 1.5, so u = (1 - ndc / 1.5) / 2:
    // past the texel centres near every corner.
    EXPECT_EQ(Texel(2, 2), Rgba(0, 0, 255));
    EXPECT_EQ(Texel(29, 2), Rgba(255, 0, 0));
    EXPECT_EQ(Texel(2, 29), Rgba(255, 255, 255));
    EXPECT_EQ(Texel(29, 29), Rgba(0, 255, 0));
}

} // namespace
} // namespace Halvenmark::Fwd
