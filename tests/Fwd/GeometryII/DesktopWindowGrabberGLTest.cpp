/*
 * Runs a grabber node against a small fake desktop and checks what comes out at each stage, from
 * the window list to the pixels an effect draws. The fixture holds the render manager, the
 * context, the node and one render target for a test. Most tests grab first, then give the node an
 * effect and call DrawElement, which submits the node, draws its single element into the target
 * and reads the bytes back. Screen rectangles count rows from the top while snapshot pixels start
 * at the bottom row, so the expected values flip between the two.
 */
#include "Fwd/GeometryII/DesktopWindowGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/GeometryII/FakeDesktop.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ScopedEnvironment.h"

// The grabber on the software rasteriser: a snapshot of a made-up desktop
// becomes records, textures and boxes, and a user's effect compiled at run
// time draws the boxes as the element's callback.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::FakeDesktop;

constexpr int32_t kGrabberSize = 16;
constexpr int32_t kGrabberPass = 1;
// Written as 0xRRGGBB: red 0x40, green 0x80, blue 0xC0. The three channels differ, so a swapped
// byte order shows in the comparisons.
constexpr uint32_t kGrabberBlue = 0x4080C0;
constexpr uint32_t kGrabberRed = 0xFF0000;

// Draws each box flat in its pixel units over a target of the snapshot's
// size, in its vertex colour.
const char* kExtrudedEffect = R"(
uint Width : WINDOWWIDTH;
uint Height : WINDOWHEIGHT;
RasterizerState BothSides { CullMode = NONE; };
struct ExtrudedVertex { float4 pos : SV_Position; float4 colour : COLOR0; };
ExtrudedVertex ExtrudeVS(float3 pos : POSITION, float4 colour : COLOR, float2 extrusion : TEXCOORD0)
{
    ExtrudedVertex o;
    o.pos = float4(pos.x / Width * 2 - 1, pos.y / Height * 2 - 1, 0.5, 1);
    o.colour = colour;
    return o;
}
float4 ExtrudePS(ExtrudedVertex i) : SV_Target { return float4(i.colour.rgb, 1); }
technique11 RenderExtruded
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, ExtrudeVS()));
           SetPixelShader(CompileShader(ps_5_0, ExtrudePS())); }
}
)";

class DesktopWindowGrabberGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // The manager is made only when there is a device. TearDown relies on this and takes a null
    // m_manager as the sign that nothing was set up.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<DesktopWindowGrabber>();
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // Unbinds everything from the context first, so that no buffer or texture of the node
            // is still bound when the node goes.
            m_context->ClearState();
            m_node.reset();
            m_manager->ResetFrame();
            // The target was taken from the cache by DrawElement, so it is handed back there and
            // not deleted. Tests that never draw leave it null.
            if (m_target)
                m_renderDevice->m_renderTargetCache->UnlockRenderTarget(m_target);
            m_shader = nullptr;
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    // Compiles the effect on first use and keeps it in m_shader, so that it outlives the raw
    // pointer returned here. A compile error is reported with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    BaseShader* Effect()
    {
        if (!m_shader)
        {
            m_shader = Core::MakeRefAdopted(new BaseShader);
            EXPECT_TRUE(m_shader->CreateFromMemory("extruded.fx", kExtrudedEffect, std::strlen(kExtrudedEffect),
                                                   nullptr, nullptr, 0))
                << m_shader->GetLastError();
        }
        return m_shader.Get();
    }

    // A white desktop with one blue window holding a red pixel, and the
    // window's child, which vanishes once listed.
    FakeDesktop Desktop()
    {
        FakeDesktop desktop(kGrabberSize, kGrabberSize);
        // Left, top, right, bottom in screen rows: 12 pixels wide and 10 high. The child added
        // next lies wholly inside it.
        const auto window = desktop.Add(FakeDesktop::kRoot, {2, 2, 14, 12}, "Window");
        desktop[desktop.Add(window, {3, 3, 9, 9}, "Gone")].vanished = true;
        desktop.m_pixels.assign(kGrabberSize * kGrabberSize, 0xFFFFFF);
        // s is a screen row counted from the top and is flipped for the pixel array: row 2 is
        // stored in row 13, and row 11 in row 4.
        for (int32_t s = 2; s < 12; ++s)
            for (int32_t x = 2; x < 14; ++x)
                desktop.m_pixels[size_t(kGrabberSize - 1 - s) * kGrabberSize + x] = kGrabberBlue;
        // Screen row 5, column 5 is stored at 10 * 16 + 5 = 165, inside the blue window.
        desktop.m_pixels[size_t(kGrabberSize - 1 - 5) * kGrabberSize + 5] = kGrabberRed;
        return desktop;
    }

    // Draws the node's one element into the fixture's target and returns the target's bytes, four
    // to a pixel, or an empty vector if the node did not submit exactly one element.
    std::vector<uint8_t> DrawElement()
    {
        // Empties the element list, so the count checked below covers this call alone even when a
        // test draws twice.
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
        if (m_manager->m_effectElements.GetCount() != 1)
            return {};
        if (!m_target)
            m_target = m_renderDevice->m_renderTargetCache->GetRenderTarget(kGrabberSize, kGrabberSize,
                                                                            Format::R8G8B8A8_Unorm, 1);
        // The effect writes alpha 1, so a byte count of zeros after this clear proves that no
        // pixel was drawn.
        m_target->ClearARGB(0);
        D3D11::RenderTarget* const targets[1] = {m_target};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        m_manager->m_effectElements[0]->Draw(m_ctx, m_manager.get(), kGrabberPass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Read(*m_target->m_texture);
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<DesktopWindowGrabber> m_node;
    Core::Ref<BaseShader> m_shader;
    // Borrowed from the render target cache on the first draw, reused by later draws and unlocked
    // in TearDown.
    D3D11::RenderTarget* m_target = nullptr;
};

// The order is depth first with the parent last: a11 comes before a1, then a2, then a. Of two
// siblings the one added first comes first, so b ends the list.
TEST(DesktopWindowGrabberTest, EnumerationListsDescendantsBeforeTheirWindowAndNearerSiblingsFirst)
{
    FakeDesktop desktop(100, 100);
    const auto a = desktop.Add(FakeDesktop::kRoot, {0, 0, 10, 10});
    const auto b = desktop.Add(FakeDesktop::kRoot, {0, 0, 10, 10});
    const auto a1 = desktop.Add(a, {0, 0, 5, 5});
    const auto a2 = desktop.Add(a, {0, 0, 5, 5});
    const auto a11 = desktop.Add(a1, {0, 0, 2, 2});
    std::vector<Platform::DesktopCapture::WindowId> list;
    DesktopWindowGrabber::EnumerateChildWindows(desktop, FakeDesktop::kRoot, list);
    EXPECT_EQ(list, (std::vector<Platform::DesktopCapture::WindowId>{a11, a1, a2, a, b}));
}

TEST_F(DesktopWindowGrabberGLTest, GrabBuildsRecordsTexturesAndBoxesAndTheEffectDrawsThem)
{
    if (NoDevice())
        GTEST_SKIP();
    FakeDesktop desktop = Desktop();
    m_node->GrabFrom(desktop);
    // The vanished child counts as not shown; the window is second in the
    // list.
    ASSERT_EQ(m_node->GetWindows().size(), 1u);
    const DesktopWindowRecord& record = m_node->GetWindows()[0];
    EXPECT_EQ(record.m_zIndex, 1u);
    // (14 - 2) * (12 - 2) = 120, the whole rectangle: the vanished child inside it takes nothing
    // away.
    EXPECT_EQ(record.m_visiblePixels, 120u);
    EXPECT_EQ(record.m_clipped.right, 14);
    ASSERT_NE(m_node->GetDesktopTexture(), nullptr);
    ASSERT_NE(m_node->GetDepthTexture(), nullptr);
    EXPECT_EQ(m_node->GetSnapshotWidth(), uint32_t(kGrabberSize));
    BaseGeometry* mesh = m_node->GetExtrudedGeometry();
    ASSERT_NE(mesh, nullptr);
    // The window's box and the red pixel's.
    EXPECT_EQ(mesh->m_vertexCount, 16u);
    // Two boxes with 8 corners and 12 triangles each give 16 vertices and 24 primitives.
    EXPECT_EQ(mesh->m_primitiveCount, 24u);
    ASSERT_EQ(mesh->m_streams.GetCount(), 3);

    // Texture row 0 is the screen's bottom row: the red pixel is row 10.
    const size_t red = (size_t(kGrabberSize - 1 - 5) * kGrabberSize + 5) * 4;
    // The three textures read here have four bytes to a texel, so the one offset, 165 * 4 = 660,
    // finds the red pixel in each.
    const std::vector<uint8_t> depth = Read(*m_node->GetDepthTexture());
    float d;
    std::memcpy(&d, &depth[red], 4);
    EXPECT_NEAR(d, 2.0f * 0.01f + 111.12495f, 1e-3f);
    // Bytes are in blue, green, red, alpha order. At the red pixel the background shows the
    // window's blue with alpha 0, and the foreground shows the red with alpha 255, so the pixel
    // has moved from one layer to the other.
    const std::vector<uint8_t> background = Read(*m_node->GetBackgroundTexture());
    EXPECT_EQ(std::vector<uint8_t>(background.begin() + long(red), background.begin() + long(red) + 4),
              (std::vector<uint8_t>{0xC0, 0x80, 0x40, 0x00}));
    const std::vector<uint8_t> foreground = Read(*m_node->GetForegroundTexture());
    EXPECT_EQ(std::vector<uint8_t>(foreground.begin() + long(red), foreground.begin() + long(red) + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));

    m_node->m_shader = Effect();
    const std::vector<uint8_t> pixels = DrawElement();
    ASSERT_EQ(pixels.size(), size_t(kGrabberSize * kGrabberSize * 4));
    // The window's box spans y from H - bottom - 1 for its height, bottom
    // up; the red pixel's box is drawn after it.
    const float y0 = float(kGrabberSize - 12 - 1), y1 = y0 + 10.0f;
    // With H = 16 and bottom = 12 the box runs from y 3 to 13. Pixel centres are at 15.5 - ty, so
    // blue fills target rows 3 to 12, one lower than the window's screen rows 2 to 11. The red
    // pixel stays in its own row 5.
    for (int32_t ty = 0; ty < kGrabberSize; ++ty)
        for (int32_t tx = 0; tx < kGrabberSize; ++tx)
        {
            const float xc = float(tx) + 0.5f, yc = float(kGrabberSize - ty) - 0.5f;
            // Outside the window the cleared 0 must remain, since the white desktop gets no box of
            // its own.
            uint32_t want = 0;
            if (xc > 2.0f && xc < 14.0f && yc > y0 && yc < y1)
                want = kGrabberBlue;
            if (tx == 5 && ty == 5)
                want = kGrabberRed;
            const uint8_t* p = &pixels[(size_t(ty) * kGrabberSize + tx) * 4];
            // The target stores red first, unlike the snapshot textures, so the bytes are put back
            // together as 0xRRGGBB. Alpha is not compared.
            const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            EXPECT_EQ(got, want) << tx << "," << ty;
        }
}

TEST_F(DesktopWindowGrabberGLTest, TheCameraIsCaughtOnlyBeforeATenthOfASecond)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shader = Effect();
    struct Step
    {
        float time;
        float viewX;
        float caughtX;
    };
    // The last frame before 0.1 s wins.
    const Step steps[] = {{0.0f, 1.0f, 1.0f}, {0.05f, 2.0f, 2.0f}, {0.1f, 3.0f, 2.0f}, {0.2f, 4.0f, 2.0f}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.time);
        m_ctx.m_time = step.time;
        // View and projection get the same number, so a single expected value checks both
        // captures. One node goes through all the steps, which is why a value caught at 0.05 can
        // still be seen at 0.2.
        m_ctx.m_view.SetTranslation(step.viewX, 0.0f, 0.0f);
        m_ctx.m_projection.SetScaling(step.viewX, 1.0f, 1.0f);
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_FLOAT_EQ(m_node->m_initialView.m[3][0], step.caughtX);
        EXPECT_FLOAT_EQ(m_node->m_initialProjection.m[0][0], step.caughtX);
    }
    // Only the last step's element is in the list. No grab was made in this test, and the element
    // carries the quad.
    const auto* element = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0]);
    EXPECT_EQ(element->m_geometry, m_node->GetQuadGeometry());
    EXPECT_EQ(element->m_frustumTest, 0);
    EXPECT_EQ(element->m_transparent, 0);
}

TEST_F(DesktopWindowGrabberGLTest, WithoutShaderMeshOrDesktopNothingIsDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0) << "no shader, no element";

    // An element, but no snapshot to draw.
    m_node->m_shader = Effect();
    std::vector<uint8_t> pixels = DrawElement();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), long(pixels.size()));

    // A desktop too small to snapshot builds nothing.
    FakeDesktop tiny(2, 40);
    tiny.m_pixels.assign(80, 0);
    m_node->GrabFrom(tiny);
    EXPECT_EQ(m_node->GetDesktopTexture(), nullptr);
    EXPECT_EQ(m_node->GetExtrudedGeometry(), nullptr);

    // Nor does a session without a display, and a second grab drops the
    // first one's snapshot.
    FakeDesktop desktop = Desktop();
    m_node->GrabFrom(desktop);
    // Makes sure there is a snapshot to lose, or the null checks after the second grab would prove
    // nothing.
    ASSERT_NE(m_node->GetExtrudedGeometry(), nullptr);
    const TestSupport::ScopedEnvironment noDisplay("DISPLAY", "");
    m_node->Grab();
    EXPECT_TRUE(m_node->GetWindows().empty());
    EXPECT_EQ(m_node->GetDesktopTexture(), nullptr);
    EXPECT_EQ(m_node->GetExtrudedGeometry(), nullptr);
    pixels = DrawElement();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), long(pixels.size()));
}

TEST_F(DesktopWindowGrabberGLTest, TheQuadIsSharedAndMadeAgainAfterTheLastNodeGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    auto second = std::make_unique<DesktopWindowGrabber>();
    ASSERT_NE(m_node->GetQuadGeometry(), nullptr);
    EXPECT_EQ(second->GetQuadGeometry(), m_node->GetQuadGeometry());
    // Both nodes must go before the quad is made again, and the context is unbound first so that
    // it does not keep the old buffers.
    m_context->ClearState();
    m_node.reset();
    second.reset();
    m_node = std::make_unique<DesktopWindowGrabber>();
    ASSERT_NE(m_node->GetQuadGeometry(), nullptr);
    // The new quad is judged by its two triangles. Its address says nothing, since it may match
    // the old one's.
    EXPECT_EQ(m_node->GetQuadGeometry()->m_primitiveCount, 2u);
}

} // namespace
} // namespace Halvenmark::Fwd
