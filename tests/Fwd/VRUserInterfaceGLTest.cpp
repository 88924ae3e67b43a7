/*
 * Checks how a desktop user interface is turned into panels: the arithmetic that places a
 * rectangle, then on a device the cursor, panel targets, mirroring, the composed screen and the
 * preview. The placement test is plain arithmetic; the others share a fixture that builds an
 * interface over a fixed 1920 x 1080 desktop, and they skip when there is no device. A typical
 * test sets a few flags or panels, lets the interface draw, then reads texels back or compares the
 * node values it left. Targets that the fixture fills stay locked in the cache until TearDown
 * unlocks them.
 */
#include "Fwd/Cameras/VRUserInterface.h"

#include <gtest/gtest.h>

#include <memory>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/WindowCapture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Scene.h"

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Node;

const Platform::Rect kDesktop{0, 0, 1920, 1080};

float Envelope(const Scenegraph::Node& node, int32_t which)
{
    return node.m_transform[which].m_currentValue;
}

TEST(VRUserInterfaceTest, PanelsSitAtTheirDesktopPlace)
{
    struct Case
    {
        Platform::Rect rect;
        float x, y, halfWidth, halfHeight;
    };
    // One unit is 50 desktop pixels from the centre (960, 540), with y pointing up; half sizes are
    // 0.01 per pixel. The second rectangle is centred on x = 1160, so x = (1160 - 960) / 50 = 4.
    // The centre is a whole pixel: 0 to 3 gives 1, not 1.5, hence (1 - 960) / 50 = -19.18.
    // Reversed edges keep their negative size: 5 - 10 = -5 gives -0.05, around centre 7.
    const Case cases[] = {
        {{910, 515, 1010, 565}, 0.0f, 0.0f, 1.0f, 0.5f},
        {{1110, 515, 1210, 565}, 4.0f, 0.0f, 1.0f, 0.5f},
        {{910, 415, 1010, 465}, 0.0f, 2.0f, 1.0f, 0.5f},
        {{0, 0, 3, 3}, -19.18f, 10.78f, 0.03f, 0.03f},
        {{10, 10, 5, 5}, -19.06f, 10.66f, -0.05f, -0.05f},
    };
    for (const Case& c : cases)
    {
        const VRPanelPlacement p = VRUserInterface::ComputePanelPlacement(c.rect, kDesktop);
        EXPECT_NEAR(p.position.x, c.x, 1e-5f);
        EXPECT_NEAR(p.position.y, c.y, 1e-5f);
        EXPECT_NEAR(p.halfSize.x, c.halfWidth, 1e-6f);
        EXPECT_NEAR(p.halfSize.y, c.halfHeight, 1e-6f);
    }
}

class VRUserInterfaceGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Without a device m_ui stays null, so every device test repeats the NoDevice check before
        // using it.
        if (IsSkipped() || NoDevice())
            return;
        m_ui = std::make_unique<VRUserInterface>();
        m_ui->m_readDesktop = false;
        // The expected positions are worked out from kDesktop, so the interface has to use this
        // same rectangle.
        m_ui->m_desktopRect = kDesktop;
        m_ui->m_visible = true;
    }
    void TearDown() override
    {
        // Bindings are dropped first, so that the context refers to none of the interface's
        // resources while it is destroyed.
        if (m_context)
            m_context->ClearState();
        m_ui.reset();
        if (m_renderDevice)
            m_renderDevice->ReleaseFrameTargets();
        for (D3D11::RenderTarget* target : m_locked)
            m_renderDevice->m_renderTargetCache->UnlockRenderTarget(target);
        m_locked.clear();
        if (m_context)
            m_context->ClearState();
        DrawingGLTest::TearDown();
    }

    // The target stays locked until TearDown, so a second call in the same test gets another one
    // instead of overwriting it.
    D3D11::RenderTarget* Filled(uint32_t width, uint32_t height, uint32_t samples, const float colour[4])
    {
        D3D11::RenderTarget* target = m_renderDevice->m_renderTargetCache->GetRenderTarget(
            width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, samples);
        m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), colour);
        m_locked.push_back(target);
        return target;
    }

    // The RGBA8 texel of a texture.
    uint32_t TexelOf(D3D11::Texture& texture, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> pixels = Read(texture);
        return Platform::Gpu::Test::TexelRGBA8(pixels, texture.m_desc.width, x, y);
    }

    std::unique_ptr<VRUserInterface> m_ui;
    std::vector<D3D11::RenderTarget*> m_locked;
};

TEST_F(VRUserInterfaceGLTest, CursorIsPlacedAndDrawnAsATenPixelSquare)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ui->SetCursorPosition(960, 540);
    const ImagePlaneNode& cursor = m_ui->GetCursorPlane();
    EXPECT_NEAR(Envelope(cursor, Node::PositionX), 0.0f, 1e-6f);
    EXPECT_NEAR(Envelope(cursor, Node::PositionY), 0.0f, 1e-6f);
    EXPECT_NEAR(Envelope(cursor, Node::ScaleX), 0.06f, 1e-6f);
    EXPECT_NEAR(Envelope(cursor, Node::ScaleY), 0.06f, 1e-6f);

    m_ui->SetCursorPosition(16, 16);
    const float black[4] = {0, 0, 0, 0};
    D3D11::RenderTarget* target = Filled(32, 32, 1, black);
    m_ui->DrawPanels(*target);
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    uint32_t white = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const uint32_t texel = Platform::Gpu::Test::TexelRGBA8(pixels, 32, x, y);
            // Ten pixels around 16 run from 16 - 5 = 11 up to, but not including, 16 + 5 = 21 on
            // both axes. The target was cleared to zero, so the other texels must still be 0.
            const bool inside = x >= 11 && x < 21 && y >= 11 && y < 21;
            EXPECT_EQ(texel, inside ? 0xFFFFFFFFu : 0u) << x << ", " << y;
            white += texel == 0xFFFFFFFFu ? 1 : 0;
        }
    EXPECT_EQ(white, 100u);
}

TEST_F(VRUserInterfaceGLTest, EmptyPanelShowsTranslucentRed)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ui->BeginPanel(1, {100, 100, 102, 110});
    m_ui->EndPanel(1);
    const VRUIPanel& panel = m_ui->GetPanel(1);
    ASSERT_NE(panel.m_renderTarget, nullptr);
    // Narrower than four pixels: four.
    EXPECT_EQ(panel.m_renderTarget->m_desc.width, 4u);
    EXPECT_EQ(panel.m_renderTarget->m_desc.height, 10u);
    // Alpha is the top byte and red the lowest: 0x66 is 102 / 255 = 0.4 alpha, 0xFF is full red.
    EXPECT_EQ(TexelOf(*panel.m_renderTarget->m_texture, 1, 1), 0x660000FFu);
    EXPECT_EQ(panel.m_curvedPlaneTexture, panel.m_renderTarget->m_texture.Get());

    // Out-of-range panels and a hidden interface change nothing.
    m_ui->BeginPanel(3, {0, 0, 8, 8});
    // Index 0 is in range, so only the hidden state can keep this panel from getting a target.
    m_ui->m_visible = false;
    m_ui->BeginPanel(0, {0, 0, 8, 8});
    EXPECT_EQ(m_ui->GetPanel(0).m_renderTarget, nullptr);
}

TEST_F(VRUserInterfaceGLTest, MirroringResolvesCopiesAndFollowsResizes)
{
    if (NoDevice())
        GTEST_SKIP();
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    struct Case
    {
        uint32_t width, samples;
        const float* colour;
        uint32_t texel;
    };
    D3D11::RenderTarget* previous = nullptr;
    // The order matters: four samples have to be resolved, one sample at the same size can be
    // copied, and a narrower source needs a new panel target. The colour changes on each pass, so
    // a texel left over from the pass before would fail.
    for (const Case& c : {Case{16, 4, green, 0xFF00FF00u}, Case{16, 1, blue, 0xFFFF0000u}, Case{8, 1, green, 0xFF00FF00u}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.samples);
        D3D11::RenderTarget* backBuffer = Filled(c.width, 8, c.samples, c.colour);
        m_ui->MirrorPanel(0, *backBuffer, {910, 515, 1010, 565});
        const VRUIPanel& panel = m_ui->GetPanel(0);
        ASSERT_NE(panel.m_renderTarget, nullptr);
        EXPECT_EQ(panel.m_renderTarget->m_desc.width, c.width);
        EXPECT_EQ(panel.m_renderTarget->m_desc.sampleDesc.count, 1u);
        EXPECT_EQ(TexelOf(*panel.m_renderTarget->m_texture, 3, 3), c.texel);
        if (c.width == 8)
        {
            EXPECT_NE(panel.m_renderTarget, previous);
        }
        previous = panel.m_renderTarget;
        // The plane follows the rectangle, not the back buffer: (1010 - 910) * 0.01 = 1 for the 16
        // and the 8 pixel wide source alike.
        EXPECT_NEAR(Envelope(*panel.m_imagePlane, Node::ScaleX), 1.0f, 1e-6f);
    }
}

TEST_F(VRUserInterfaceGLTest, ThePanelsRenderTargetWinsOverItsCapture)
{
    if (NoDevice())
        GTEST_SKIP();
    VRUIPanel panel;
    panel.m_capture = std::make_unique<D3D11::WindowCapture>();
    EXPECT_EQ(panel.GetShownTexture(), panel.m_capture->GetTexture());
    panel.m_renderTarget =
        m_renderDevice->m_renderTargetCache->LeaseRenderTarget(4, 4, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(panel.m_renderTarget, nullptr);
    EXPECT_EQ(panel.GetShownTexture(), panel.m_renderTarget->m_texture.Get());
}

TEST_F(VRUserInterfaceGLTest, EmptyScreenRectangleComposesIntoFourByFour)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderDevice->AcquireFrameTargets(16, 16);
    // No panel was begun, so the screen rectangle is empty and each side is raised to the minimum
    // of four pixels.
    m_ui->Render();
    ASSERT_NE(m_ui->GetScreenTexture(), nullptr);
    EXPECT_EQ(m_ui->GetScreenTexture()->m_desc.width, 4u);
    EXPECT_EQ(m_ui->GetScreenTexture()->m_desc.height, 4u);
}

TEST_F(VRUserInterfaceGLTest, PreviewMirrorsAndLeavesUncoveredPixelsRed)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderDevice->AcquireFrameTargets(8, 8);
    struct Case
    {
        bool invertX, invertY;
        float scaleX, scaleY, heading;
    };
    // The vertical scale is positive in the case that sets invertY and negative in the other.
    // Setting invertX goes with a negative horizontal scale and a heading of half a turn.
    for (const Case& c : {Case{true, false, -1.0f, -1.0f, 3.14159274f}, Case{false, true, 1.0f, 1.0f, 0.0f}})
    {
        m_ui->m_previewEnabled = true;
        m_ui->m_previewInvertX = c.invertX;
        m_ui->m_previewInvertY = c.invertY;
        m_ui->RenderPreview();
        const SkyboxNode& skybox = m_ui->GetPreview().m_skybox;
        EXPECT_FLOAT_EQ(skybox.m_sourceScaleX.m_currentValue, c.scaleX);
        EXPECT_FLOAT_EQ(skybox.m_sourceScaleY.m_currentValue, c.scaleY);
        EXPECT_FLOAT_EQ(skybox.m_heading, c.heading);
        EXPECT_EQ(skybox.m_imageSourceMapping, SkyboxNode::Equirectangular);
        EXPECT_FLOAT_EQ(skybox.m_size.m_currentValue, 100.0f);
        EXPECT_EQ(skybox.GetSourceTexture(), nullptr);
        D3D11::RenderTarget* frame = m_renderDevice->GetFrameSource();
        ASSERT_NE(frame, nullptr);
        // With no source texture the sky covers nothing, and the frame keeps its opaque red.
        EXPECT_EQ(TexelOf(*frame->m_texture, 4, 4), 0xFF0000FFu);
    }
    EXPECT_EQ(m_ui->GetPreview().m_skybox.m_skyboxResolution, 2048);
    EXPECT_TRUE(m_ui->GetPreview().m_skybox.m_dynamic);
}

} // namespace
} // namespace Halvenmark::Fwd
