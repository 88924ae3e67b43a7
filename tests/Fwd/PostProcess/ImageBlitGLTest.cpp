/*
 * Draws the image blit effect on a test device into a 640 x 360 float layer and compares the
 * pixels read back with worked values. A drawing test calls FillLayer first, sets up a node from
 * MakeNode and passes it to Run, which executes it and returns the layer's texels. The fixture
 * owns the nodes and images until TearDown, so the tests handle plain references and pointers. Two
 * tests check only the aspect matrix and draw nothing, and each test skips itself when there is no
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Video.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/PostProcess/Generators/ImageBlitPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ReportCapture.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImageBlitGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

// A 16 : 9 target whose quarters are whole pixels (160 and 90), so the scale and crop edges fall
// between pixels.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// A movie that remembers the frame it was asked for.
class RecordingMovie : public Core::Video
{
public:
    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override
    {
        m_asked = frame;
        m_rate = frameRate;
        m_step = timeStep;
        m_loop = loop;
        return true;
    }
    const void* GetFrameData(int32_t) override { return nullptr; }
    D3D11::Texture* GetTexture() override { return m_texture; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }

    // Not owned: the image comes from the fixture, which keeps it until TearDown.
    D3D11::Texture* m_texture = nullptr;
    // The asked frame starts at -1, so a movie that was never asked differs from one asked for
    // frame 0.
    float m_asked = -1.0f, m_rate = 0.0f, m_step = 0.0f;
    bool m_loop = false;
};

class ImageBlitGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the manager, context and layer stay unconnected. TearDown still runs
        // after a skip, hence its own test of the device.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
        // The aspect tests never draw, so this viewport is what gives them their 16 : 9.
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // Frame and context state are dropped first, then the nodes, then the images the nodes
            // refer to. The layer's targets go back while the render device and its cache are
            // still there, before the base fixture's teardown.
            m_manager.ResetFrame();
            m_context->ClearState();
            m_nodes.clear();
            m_images.clear();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    // The layer's picture: grey 0.5, opaque.
    void FillLayer()
    {
        m_layer.m_compositionBuffer =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kWidth, kHeight, Format::R32G32B32A32_Float, 1);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
        m_layer.m_compositionBuffer->Clear(0.5f, 0.5f, 0.5f, 1.0f);
    }

    D3D11::Texture* MakeImage(uint32_t width, uint32_t height, const std::vector<Texel>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The texels are tightly packed rows, 16 bytes each, so the vector must hold width x
        // height of them.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * sizeof(Texel)));
        // This reference keeps the texture alive behind the plain pointer that is returned.
        m_images.push_back(texture);
        return texture.Get();
    }

    D3D11::Texture* RedImage(uint32_t width = 4, uint32_t height = 4)
    {
        return MakeImage(width, height, std::vector<Texel>(size_t(width) * height, Texel{1.0f, 0.0f, 0.0f, 1.0f}));
    }

    ImageBlitPostProcess& MakeNode()
    {
        // Each node has its own allocation, so references handed out earlier stay valid when the
        // vector grows.
        m_nodes.push_back(std::make_unique<ImageBlitPostProcess>());
        return *m_nodes.back();
    }

    std::vector<Texel> Run(ImageBlitPostProcess& node)
    {
        node.Execute(m_ctx, &m_manager);
        // The buffer is looked up through the layer after the effect has run, so the read follows
        // the layer if its target was replaced. Pixel (x, y) ends up at y x 640 + x.
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        std::vector<Texel> out(size_t(kWidth) * kHeight);
        // The smaller size bounds the copy. After a short read the remaining texels stay 0, which
        // passes neither as red nor as grey.
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    // Alpha is not looked at here, nor blue in the grey test; tests that care about alpha compare
    // it themselves.
    static bool IsRed(const Texel& t) { return t[0] > 0.999f && t[1] < 0.001f && t[2] < 0.001f; }
    static bool IsGrey(const Texel& t) { return std::abs(t[0] - 0.5f) < 1e-4f && std::abs(t[1] - 0.5f) < 1e-4f; }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    std::vector<std::unique_ptr<ImageBlitPostProcess>> m_nodes;
    std::vector<Core::Ref<D3D11::Texture>> m_images;
};

TEST_F(ImageBlitGLTest, DefaultsCoverTheTargetAndHalfScalesCoverTheMiddleQuarter)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer();
    ImageBlitPostProcess& full = MakeNode();
    full.m_imageTexture = RedImage();
    std::vector<Texel> texels = Run(full);
    // ASSERT stops at the first wrong pixel instead of reporting up to 230400 of them.
    for (size_t i = 0; i < texels.size(); ++i)
        ASSERT_TRUE(IsRed(texels[i])) << "pixel " << i;

    FillLayer();
    ImageBlitPostProcess& half = MakeNode();
    half.m_imageTexture = RedImage();
    half.m_scaleX.m_currentValue = 0.5f;
    half.m_scaleY.m_currentValue = 0.5f;
    texels = Run(half);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // Half scale about the centre: 320 columns from 160 to 479 and 180 rows from 90 to
            // 269. Outside, the layer's grey must survive.
            const bool inside = x >= 160 && x < 480 && y >= 90 && y < 270;
            const Texel& t = texels[size_t(y) * kWidth + x];
            ASSERT_TRUE(inside ? IsRed(t) : IsGrey(t)) << x << ", " << y;
        }
}

TEST_F(ImageBlitGLTest, FlipBookShowsThePageOfTheTime)
{
    if (NoDevice())
        GTEST_SKIP();
    // Eight pages of 2 x 2 texels in 4 columns and 2 rows; page p has red p/8.
    std::vector<Texel> texels(8 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels[y * 8 + x] = Texel{float((y / 2) * 4 + x / 2) / 8.0f, 0.0f, 0.0f, 1.0f};
    D3D11::Texture* pages = MakeImage(8, 4, texels);
    struct Case
    {
        float time, offset, loopEnd;
        int32_t page;
    };
    // The rate is left at its default, and the pages fit 25 frames a second: 0.21 x 25 = 5.25
    // shows page 5. With the loop ending at 3, 0.13 x 25 = 3.25 wraps to page 0. Offset -4 makes
    // the frame negative, 1.25 - 4, which gives page 0 and does not wrap from the end.
    const Case cases[] = {
        {0.03f, 0.0f, 10000.0f, 0}, {0.05f, 0.0f, 10000.0f, 1}, {0.21f, 0.0f, 10000.0f, 5},
        {0.0f, 0.0f, 3.0f, 0},      {0.05f, 0.0f, 3.0f, 1},     {0.09f, 0.0f, 3.0f, 2},
        {0.13f, 0.0f, 3.0f, 0},     {0.05f, -4.0f, 10000.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " offset " << c.offset << " loop " << c.loopEnd);
        FillLayer();
        ImageBlitPostProcess& node = MakeNode();
        node.m_imageTexture = pages;
        node.m_flipBook = 1;
        node.m_flipBookColumns = 4;
        node.m_flipBookRows = 2;
        node.m_frameOffset.m_currentValue = c.offset;
        node.m_loopEndFrame.m_currentValue = c.loopEnd;
        m_ctx.m_time = c.time;
        const std::vector<Texel> out = Run(node);
        // The target's centre samples the middle of the page, away from the neighbouring pages'
        // texels.
        EXPECT_NEAR(out[size_t(kHeight / 2) * kWidth + kWidth / 2][0], float(c.page) / 8.0f, 1e-4f);
    }
}

TEST_F(ImageBlitGLTest, CropLeavesTransparentBlackOutsideTheRectangle)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer();
    ImageBlitPostProcess& node = MakeNode();
    node.m_imageTexture = RedImage();
    node.m_cropLeft.m_currentValue = 0.25f;
    node.m_cropRight.m_currentValue = 0.75f;
    // With alpha blended as well, the cropped part's 0 replaces the layer's alpha of 1.
    node.m_blendModeAlpha = kBlendBlend;
    const std::vector<Texel> out = Run(node);
    const size_t row = size_t(kHeight / 2) * kWidth;
    // The crop edges are 0.25 x 640 = 160 and 0.75 x 640 = 480; the sampled columns keep clear of
    // both. Unlike the area outside a scaled picture, the cropped area is overwritten.
    for (uint32_t x : {0u, 100u, 150u})
        EXPECT_EQ(out[row + x], (Texel{0.0f, 0.0f, 0.0f, 0.0f})) << x;
    for (uint32_t x : {170u, 320u, 470u})
        EXPECT_TRUE(IsRed(out[row + x])) << x;
    EXPECT_EQ(out[row + 639], (Texel{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(ImageBlitGLTest, AspectScalingFollowsTheViewport)
{
    if (NoDevice())
        GTEST_SKIP();
    ImageBlitPostProcess& node = MakeNode();
    D3D11::Texture* wide = RedImage(8, 4);
    D3D11::Texture* tall = RedImage(2, 8);
    // r is the picture's aspect divided by the viewport's, 2 / (16 / 9) = 1.125. X is scaled by r
    // or Y by 1 / r, never both. Auto takes the one that shrinks: Y for the wide picture, X for
    // the tall one. No picture gives the identity.
    struct Case
    {
        int32_t mode;
        D3D11::Texture* picture;
        float x, y;
    };
    // A 2 : 1 picture on 16 : 9 has r = 1.125; a 1 : 4 one r = 0.140625.
    const Case cases[] = {
        {ImageBlitPostProcess::kAspectDisabled, wide, 1.0f, 1.0f},
        {ImageBlitPostProcess::kAspectScaleX, wide, 1.125f, 1.0f},
        {ImageBlitPostProcess::kAspectScaleY, wide, 1.0f, 1.0f / 1.125f},
        {ImageBlitPostProcess::kAspectLarger, tall, 1.0f, 1.0f / 0.140625f},
        {ImageBlitPostProcess::kAspectSmaller, tall, 0.140625f, 1.0f},
        {ImageBlitPostProcess::kAspectAuto, wide, 1.0f, 0.8888889f},
        {ImageBlitPostProcess::kAspectAuto, tall, 0.140625f, 1.0f},
        {ImageBlitPostProcess::kAspectAuto, nullptr, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        node.m_aspectMode = c.mode;
        const Core::Matrix m = node.ComputeAspectMatrix(c.picture);
        EXPECT_NEAR(m.m[0][0], c.x, 1e-5f);
        EXPECT_NEAR(m.m[1][1], c.y, 1e-4f);
        EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    }
}

TEST_F(ImageBlitGLTest, AMovieFrameIsAskedAtTimeTimesRatePlusOffset)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer();
    RecordingMovie movie;
    // Set before the movie is attached, since the node is expected to show this texture straight
    // after SetVideoSource.
    movie.m_texture = RedImage();
    ImageBlitPostProcess& node = MakeNode();
    node.SetVideoSource(&movie);
    EXPECT_EQ(node.m_imageTexture, movie.m_texture);
    node.m_frameRate.m_currentValue = 30.0f;
    node.m_frameOffset.m_currentValue = 2.0f;
    m_ctx.m_time = 0.5f;
    m_ctx.m_timeStep = 0.04f;
    const std::vector<Texel> out = Run(node);
    // 0.5 s x 30 + 2 = 17.
    EXPECT_FLOAT_EQ(movie.m_asked, 17.0f);
    EXPECT_FLOAT_EQ(movie.m_rate, 30.0f);
    EXPECT_FLOAT_EQ(movie.m_step, 0.04f);
    EXPECT_TRUE(movie.m_loop);
    EXPECT_TRUE(IsRed(out[0]));
    // The movie is local to this test while the node lives until TearDown, so it is detached here.
    // Detaching must also clear the image texture that came from it.
    node.SetVideoSource(nullptr);
    EXPECT_EQ(node.m_imageTexture, nullptr);
    EXPECT_EQ(node.m_videoSource, nullptr);
}

TEST_F(ImageBlitGLTest, AlphaImageAndImageAlphaScaleTheBlend)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer();
    ImageBlitPostProcess& node = MakeNode();
    // One-texel images give the same blend all over the target, so any pixel can be checked.
    node.m_imageTexture = MakeImage(1, 1, {Texel{1.0f, 0.0f, 0.0f, 0.5f}});
    node.m_useImageAlpha = 1;
    node.m_alphaTexture = MakeImage(1, 1, {Texel{0.5f, 0.5f, 0.5f, 1.0f}});
    const std::vector<Texel> out = Run(node);
    // t = 1 x 0.5 (image alpha) x 0.333 x 1.5 (grey of the alpha image).
    const float t = 0.5f * 0.333f * 1.5f;
    // t is 0.24975, so red is 0.624875 and green 0.375125. The tolerance is tight enough to tell
    // the 0.333 weight from an exact third, which would give red 0.625.
    EXPECT_NEAR(out[1000][0], 0.5f + t * 0.5f, 1e-4f);
    EXPECT_NEAR(out[1000][1], 0.5f - t * 0.5f, 1e-4f);
}

TEST_F(ImageBlitGLTest, AnImageLinkOverridesTheImageTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer();
    Image2DNode source;
    source.m_defaultTexture = MakeImage(1, 1, {Texel{0.0f, 1.0f, 0.0f, 1.0f}});
    ImageBlitPostProcess& node = MakeNode();
    // The node's own image is red and the linked one green, so the colour shows which was used.
    node.m_imageTexture = RedImage();
    node.m_imageInput.AddNode(&source);
    const std::vector<Texel> out = Run(node);
    EXPECT_NEAR(out[500][0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[500][1], 1.0f, 1e-5f);
    // The source goes out of scope before the node does, so the link is removed first.
    node.m_imageInput.ClearNodes();
}

TEST_F(ImageBlitGLTest, WithoutARenderDeviceTheAspectIsTheIdentityAndReported)
{
    if (NoDevice())
        GTEST_SKIP();
    ImageBlitPostProcess& node = MakeNode();
    node.m_aspectMode = ImageBlitPostProcess::kAspectAuto;
    // Made while the device is still set. With it, this picture would give a Y scale of 0.8888889,
    // so 1 can only come from the fallback.
    D3D11::Texture* wide = RedImage(8, 4);
    TestSupport::ReportCapture capture;
    D3D11::RenderDevice* const device = D3D11::g_renderDevice;
    D3D11::g_renderDevice = nullptr;
    const Core::Matrix m = node.ComputeAspectMatrix(wide);
    // Put back before the checks, because a failed ASSERT returns early and would leave the global
    // null.
    D3D11::g_renderDevice = device;
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "false");
    EXPECT_EQ(reports[0].line, 237);
}

} // namespace
} // namespace Halvenmark::Fwd::ImageBlitGLTests
