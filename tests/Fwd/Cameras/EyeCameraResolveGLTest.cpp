/*
 * Runs the output passes of the stereo, headset and tracking cameras on a device and compares the
 * pixels with the same result worked out on the CPU. A test puts an image into a target leased
 * from the cache, hands it to the layer, lets the camera draw, and reads the layer back. A pass
 * that draws swaps the layer's composition buffer for a new target, and one that doesn't must
 * leave the old buffer in place, so tests compare the pointer before and after. The fixture's
 * context, render manager and layer are shared by all these steps, and counting locked targets
 * shows whether scratch targets went back to the cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceHandlers.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Devices/NCAMManager.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Cameras/NCAMCameraNode.h"
#include "Fwd/Cameras/StereoCameraNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::EmbeddedEffectText {
// Declared extern because a const object at namespace scope would otherwise be local to this
// translation unit. The namespace has to be the one that holds the definitions.
extern const char kHMDCameraShaderSource[];
extern const char kStereoCameraShaderSource[];
}

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Colour = std::array<float, 4>;

// An RGBA8 image on the CPU, and the clamped bilinear look-up the shaders'
// linear clamp sampler makes.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Four bytes to a texel, rows following one another without padding, so a row is width * 4
    // bytes.
    std::vector<uint8_t> bytes;

    // Coordinates are signed and clamped to the edge, so Sample may ask for column -1 or column
    // width. Channels come back in the range 0 to 1.
    Colour Texel(int32_t x, int32_t y) const
    {
        x = std::clamp(x, 0, static_cast<int32_t>(width) - 1);
        y = std::clamp(y, 0, static_cast<int32_t>(height) - 1);
        const size_t at = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
        return {bytes[at] / 255.0f, bytes[at + 1] / 255.0f, bytes[at + 2] / 255.0f, bytes[at + 3] / 255.0f};
    }
    Colour Sample(float u, float v) const
    {
        // Texel centres lie at half steps, hence the 0.5 taken off. In an image 16 wide, u = 0.5
        // gives x = 7.5, an equal blend of columns 7 and 8.
        const float x = u * static_cast<float>(width) - 0.5f;
        const float y = v * static_cast<float>(height) - 0.5f;
        // Floor is needed because x can be negative: -0.25 has to become column -1 with a fraction
        // of 0.75, where a plain cast would give column 0.
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const auto ix = static_cast<int32_t>(x0), iy = static_cast<int32_t>(y0);
        Colour out{};
        for (int c = 0; c < 4; ++c)
        {
            const float top = Texel(ix, iy)[c] * (1 - fx) + Texel(ix + 1, iy)[c] * fx;
            const float bottom = Texel(ix, iy + 1)[c] * (1 - fx) + Texel(ix + 1, iy + 1)[c] * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
        return out;
    }
};

Colour Gamma(Colour c, float power)
{
    // Alpha is left out of the curve. The lower bound of 0 keeps pow from returning NaN for a
    // negative base.
    for (int i = 0; i < 3; ++i)
        c[i] = std::pow(std::max(c[i], 0.0f), power);
    return c;
}

// A smooth pattern, different in every channel and in the two halves.
Image Pattern(uint32_t width, uint32_t height)
{
    Image image{width, height, std::vector<uint8_t>(width * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* texel = &image.bytes[(y * width + x) * 4];
            // Red fits a byte up to x = 18 (20 + 18 * 13 = 254) and green up to y = 10 (240).
            // Larger images would wrap round and lose the smooth slope that the comparison within
            // one step relies on.
            texel[0] = static_cast<uint8_t>(20 + x * 13);
            texel[1] = static_cast<uint8_t>(30 + y * 21);
            texel[2] = static_cast<uint8_t>(x < width / 2 ? 40 + x * 5 : 230 - x * 7);
            texel[3] = static_cast<uint8_t>(100 + (x + y) * 4);
        }
    return image;
}

// Fills the left and right halves, split at width / 2, with one colour each. Passing the same
// colour twice gives a plain image.
Image Uniform(uint32_t width, uint32_t height, const std::array<uint8_t, 4>& left, const std::array<uint8_t, 4>& right)
{
    Image image{width, height, std::vector<uint8_t>(width * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                image.bytes[(y * width + x) * 4 + c] = x < width / 2 ? left[c] : right[c];
    return image;
}

// Joins a render context, manager and layer to the test device, and offers helpers that fill the
// layer, read it back and compare it. m_input keeps a CPU copy of the latest image given to the
// layer, from which the references sample.
class EyeCameraResolveGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // The side of one eye in pixels. Side by side, a layer image is then 16 x 8, with the seam
    // between columns 7 and 8.
    static constexpr uint32_t kView = 8;

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device there is nothing to set up, and the tests ask NoDevice again and skip.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_renderManager;
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        // The layer's lease is given up before the base class takes its own parts down.
        m_layer.m_compositionBuffer.Reset();
        m_ctx.m_currentRenderLayer = nullptr;
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Counts the cache's targets that are on lease. While the layer holds one image the answer
    // should be 1; a 2 would mean that a pass kept its scratch target.
    int LockedTargets()
    {
        int locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // The layer's image: a target of the cache holding the given pixels.
    void GiveLayer(const Image& image)
    {
        D3D11::RenderTargetLease target =
            Cache().LeaseRenderTarget(image.width, image.height, Format::R8G8B8A8_Unorm, 1);
        // An ASSERT in a helper returns from the helper alone; the calling test goes on.
        ASSERT_NE(target, nullptr);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, image.bytes.data(),
                                     image.width * 4, 0);
        // The layer takes over the lease, so the target stays locked until the buffer is reset or
        // replaced by a resolve.
        m_layer.m_compositionBuffer = std::move(target);
        m_input = image;
    }

    Image ReadLayer()
    {
        // The size is taken from the target itself, as a resolve may have replaced the one
        // GiveLayer made.
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer;
        return Image{target->m_desc.width, target->m_desc.height, Read(*target->m_texture)};
    }

    // Every pixel within one step of the reference.
    template <typename Reference>
    void ExpectImage(const Image& actual, Reference reference)
    {
        int wrong = 0;
        for (uint32_t y = 0; y < actual.height; ++y)
            for (uint32_t x = 0; x < actual.width; ++x)
            {
                const Colour expected = reference(x, y);
                const Colour got = actual.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y));
                for (int c = 0; c < 4; ++c)
                {
                    // The reference is rounded to a whole byte first, since the target stores
                    // whole bytes. The one step allowed covers differences in filtering and
                    // rounding on the device.
                    const float difference = std::fabs(std::round(expected[c] * 255.0f) - got[c] * 255.0f);
                    // The counter goes up for each channel that is off, but just the first eight
                    // are printed. The order of the conditions matters: wrong must not be raised
                    // for a channel within the limit.
                    if (difference > 1.0f && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << got[c] * 255.0f
                                      << " against " << expected[c] * 255.0f;
                }
            }
        EXPECT_EQ(wrong, 0);
    }

    // The stereo camera's two views of kView x kView on a layer.
    void SetUpStereo(StereoCameraNode& camera) { camera.FillViews(m_layer.m_viewSet, kView, kView, Core::Vector3()); }

    RenderContext m_ctx;
    RenderManager m_renderManager;
    RenderLayer m_layer;
    Image m_input;
};

TEST_F(EyeCameraResolveGLTest, SideBySideCopiesEachEyeIntoItsHalf)
{
    if (NoDevice())
        GTEST_SKIP();
    StereoCameraNode camera;
    SetUpStereo(camera);
    GiveLayer(Pattern(2 * kView, kView));
    // Kept for comparing identity; a changed pointer shows that the camera put a new target on the
    // layer.
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    camera.ResolveOutput(m_ctx, 0);
    ASSERT_NE(m_layer.m_compositionBuffer, before);
    // The old image went back to the cache; only the new one is held.
    EXPECT_EQ(LockedTargets(), 1);
    // Each eye is copied at its own size, so pixel (x, y) of the output is pixel (x, y) of the
    // input and no filtering enters.
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        return m_input.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    });
}

TEST_F(EyeCameraResolveGLTest, OneEyeIsStretchedOverTheWholeOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {1, 2})
    {
        SCOPED_TRACE(mode);
        StereoCameraNode camera;
        camera.m_outputMode = mode;
        SetUpStereo(camera);
        GiveLayer(Pattern(2 * kView, kView));
        camera.ResolveOutput(m_ctx, 0);
        // Mode 1 shows the left eye and mode 2 the right one, whose half begins at u = 0.5.
        const float offset = mode == 2 ? 0.5f : 0.0f;
        ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
            const float u = (static_cast<float>(x) + 0.5f) / (2.0f * kView);
            const float v = (static_cast<float>(y) + 0.5f) / kView;
            // Halving u spreads 8 source columns over 16 output columns. For the left eye, output
            // column 15 reads at 7.25 and so takes a quarter from column 8, which belongs to the
            // other eye; the reference blends over the seam in the same way.
            return m_input.Sample(u * 0.5f + offset, v);
        });
        // Gives the target back before the next round leases one for its input.
        m_layer.m_compositionBuffer.Reset();
    }
}

TEST_F(EyeCameraResolveGLTest, AnaglyphTakesRedFromTheLeftAndTheLargerAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    StereoCameraNode camera;
    camera.m_outputMode = StereoCameraNode::kAnaglyph;
    SetUpStereo(camera);
    // The larger alpha is placed in the right eye and the white in the left, so the result shows
    // that colour and alpha are chosen separately.
    GiveLayer(Uniform(2 * kView, kView, {255, 255, 255, 100}, {0, 0, 0, 200}));
    camera.ResolveOutput(m_ctx, 0);
    const Image output = ReadLayer();
    // Away from the seam a white left and a black right eye give pure red.
    // Columns near the seam between the eyes blend the two; the middle one
    // reads each eye alone.
    const Colour first = output.Texel(kView, 0);
    // Output column 8 reads the left eye at 3.75 and the right eye at 11.75, both well inside
    // their halves. Red is the left eye's 255, green and blue are the right eye's 0, and alpha is
    // the larger of 100 and 200.
    EXPECT_FLOAT_EQ(first[0] * 255.0f, 255.0f);
    EXPECT_FLOAT_EQ(first[1] * 255.0f, 0.0f);
    EXPECT_FLOAT_EQ(first[2] * 255.0f, 0.0f);
    EXPECT_FLOAT_EQ(first[3] * 255.0f, 200.0f);
    m_layer.m_compositionBuffer.Reset();

    GiveLayer(Pattern(2 * kView, kView));
    camera.ResolveOutput(m_ctx, 0);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        // This is the place in the left half; the same place in the right eye is 0.5 further on.
        const float u = (static_cast<float>(x) + 0.5f) / (2.0f * kView) * 0.5f;
        const float v = (static_cast<float>(y) + 0.5f) / kView;
        const Colour left = m_input.Sample(u, v), right = m_input.Sample(u + 0.5f, v);
        return Colour{left[0], right[1], right[2], std::max(left[3], right[3])};
    });
}

TEST_F(EyeCameraResolveGLTest, CheckerboardInterleavesTheEyesPixelByPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    StereoCameraNode camera;
    camera.m_outputMode = StereoCameraNode::kCheckerboard;
    SetUpStereo(camera);
    GiveLayer(Uniform(2 * kView, kView, {255, 0, 0, 255}, {0, 0, 255, 255}));
    camera.ResolveOutput(m_ctx, 0);
    const Image output = ReadLayer();
    // Even x + y reads the left eye, odd the right one (away from the seam,
    // where the eyes blend).
    EXPECT_FLOAT_EQ(output.Texel(kView, 0)[0], 1.0f);
    // x + y is 9 here, so the right eye's blue is read. One row down the same column is even and
    // turns to the left eye's red.
    EXPECT_FLOAT_EQ(output.Texel(kView + 1, 0)[2], 1.0f);
    EXPECT_FLOAT_EQ(output.Texel(kView, 1)[2], 1.0f);
    EXPECT_FLOAT_EQ(output.Texel(kView + 1, 1)[0], 1.0f);
    // Next to the left edge the test asks just which eye dominates, not for a pure colour.
    EXPECT_GT(output.Texel(0, 0)[0], output.Texel(0, 0)[2]);
    EXPECT_GT(output.Texel(1, 0)[2], output.Texel(1, 0)[0]);
    m_layer.m_compositionBuffer.Reset();

    GiveLayer(Pattern(2 * kView, kView));
    camera.ResolveOutput(m_ctx, 0);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        const float u = (static_cast<float>(x) + 0.5f) / (2.0f * kView) * 0.5f;
        const float v = (static_cast<float>(y) + 0.5f) / kView;
        // At (0, 1) the right eye is read at 7.75, a quarter of it from the left eye's last
        // column, and the reference has to blend likewise.
        return m_input.Sample((x + y) % 2 == 1 ? u + 0.5f : u, v);
    });
}

TEST_F(EyeCameraResolveGLTest, PendingLinearOutputIsRaisedToTheGammaAndTheRendererSkipsItsOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    StereoCameraNode camera;
    SetUpStereo(camera);
    // Both flags are needed for the camera to take on the conversion: linear lighting in use, and
    // a conversion not yet done.
    m_renderManager.m_linearSpaceLighting = true;
    m_renderManager.m_gammaConversionPending = true;
    GiveLayer(Pattern(2 * kView, kView));
    camera.ResolveOutput(m_ctx, 0);
    // The camera clears the flag once it has applied the curve; left set, it would have the
    // renderer apply the gamma a second time.
    EXPECT_FALSE(m_renderManager.m_gammaConversionPending);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        // The exponent 1 / 2.2 brightens the middle tones, and Gamma passes alpha through as it
        // was.
        return Gamma(m_input.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y)), 1.0f / 2.2f);
    });
    // Without linear output nothing is owed and nothing changes.
    m_layer.m_compositionBuffer.Reset();
    m_renderManager.m_linearSpaceLighting = false;
    m_renderManager.m_gammaConversionPending = true;
    GiveLayer(Pattern(2 * kView, kView));
    camera.ResolveOutput(m_ctx, 0);
    // The flag was set by hand and the camera did no conversion, so it must not clear it.
    EXPECT_TRUE(m_renderManager.m_gammaConversionPending);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        return m_input.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    });
}

TEST_F(EyeCameraResolveGLTest, NothingDrawnKeepsTheLayersImageAndGivesTheScratchTargetBack)
{
    if (NoDevice())
        GTEST_SKIP();
    // The capture has to exist before the first resolve, or that resolve's report would be missed.
    TestSupport::ReportCapture reports;
    StereoCameraNode camera;
    SetUpStereo(camera);
    GiveLayer(Pattern(2 * kView, kView));
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    m_renderManager.m_linearSpaceLighting = true;
    m_renderManager.m_gammaConversionPending = true;
    // An unknown mode draws nothing.
    camera.m_outputMode = 7;
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_EQ(m_layer.m_compositionBuffer, before);
    // The one locked target is the layer's own image, so the scratch target leased for the pass is
    // free again.
    EXPECT_EQ(LockedTargets(), 1);
    // The gamma is still owed: the renderer applies it.
    EXPECT_TRUE(m_renderManager.m_gammaConversionPending);
    // So does a custom effect without the mode's technique: the headset
    // camera's effect copies but has no anaglyph. One report for the camera.
    Core::Ref<BaseShader> headsetEffect = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(D3D11::CreateEmbeddedEffect(*headsetEffect, "HMDCameraShader",
                                            EmbeddedEffectText::kHMDCameraShaderSource));
    // From here the camera draws with this effect in place of its own. The change of effect must
    // not make the camera report a second time.
    camera.m_shader = headsetEffect.Get();
    camera.m_outputMode = StereoCameraNode::kAnaglyph;
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_EQ(m_layer.m_compositionBuffer, before);
    EXPECT_EQ(LockedTargets(), 1);
    // With the technique there, the custom effect draws.
    camera.m_outputMode = StereoCameraNode::kSideBySide;
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_NE(m_layer.m_compositionBuffer, before);
    // The effect's reference was declared after the camera and is destroyed first, so the camera
    // lets go of it here.
    camera.m_shader = nullptr;
    int32_t nothingDrawn = 0;
    for (const auto& report : reports.Take())
    {
        // Other reports may be caught as well; the test counts just those about a missing
        // technique.
        if (report.text.find("has no technique") == std::string::npos)
            continue;
        ++nothingDrawn;
        // The first was the unknown mode's, which has no technique to name.
        EXPECT_NE(report.text.find("for output mode 7"), std::string::npos) << report.text;
    }
    // Two resolves failed, the unknown mode and the anaglyph, yet one report is expected.
    EXPECT_EQ(nothingDrawn, 1);
}

// ---- The headset camera's upsample ----------------------------------------------

TEST_F(EyeCameraResolveGLTest, ScaledEyesAreStretchedBackOverTheirHalves)
{
    if (NoDevice())
        GTEST_SKIP();
    HMDCameraNode camera;
    // Eyes of 8 x 8 rendered at 0.75: 6 x 6 at x 0 and 6.
    camera.FillViews(m_layer.m_viewSet, nullptr, kView, kView, 100, 0.75f);
    // The second eye starts straight after the first at x = 6, not at 8, so together they fill 12
    // of the 16 columns.
    ASSERT_FLOAT_EQ(m_layer.m_viewSet.m_viewports[1].m_x, 6.0f);
    GiveLayer(Pattern(2 * kView, kView));
    camera.ResolveOutput(m_ctx, 0);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        // Each output half is filled from its own eye, so the position is first taken relative to
        // that half.
        const uint32_t eye = x / kView;
        const float qx = (static_cast<float>(x - eye * kView) + 0.5f) / kView;
        const float qy = (static_cast<float>(y) + 0.5f) / kView;
        // An eye covers 6 / 16 = 0.375 of the image's width. For x = 8, eye is 1 and qx is 0.0625,
        // so u is 0.375 + 0.0234 and the read falls at column 5.875, an eighth of it from the left
        // eye.
        const float scaleX = 6.0f / (2.0f * kView);
        return m_input.Sample(qx * scaleX + static_cast<float>(eye) * scaleX, qy * 6.0f / kView);
    });
}

TEST_F(EyeCameraResolveGLTest, PendingLinearOutputComesOutOfTheUpsampleInDisplayColour)
{
    if (NoDevice())
        GTEST_SKIP();
    HMDCameraNode camera;
    camera.FillViews(m_layer.m_viewSet, nullptr, kView, kView, 100, 0.5f);
    m_renderManager.m_linearSpaceLighting = true;
    m_renderManager.m_gammaConversionPending = true;
    // One colour throughout makes the place of each read irrelevant, so that the gamma alone can
    // change the value.
    GiveLayer(Uniform(2 * kView, kView, {128, 128, 128, 77}, {128, 128, 128, 77}));
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_FALSE(m_renderManager.m_gammaConversionPending);
    const Colour c = ReadLayer().Texel(3, 3);
    // 0.5 in, about 0.7297 out; alpha untouched.
    EXPECT_NEAR(c[0], std::pow(128.0f / 255.0f, 0.454545468f), 1.0f / 255.0f);
    // 128 / 255 is slightly above 0.5 and comes out near 0.7310, so the figure for 0.5 is given a
    // wider margin.
    EXPECT_NEAR(c[0], 0.7297f, 2.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[3] * 255.0f, 77.0f);
}

TEST_F(EyeCameraResolveGLTest, FullSizeEyesNeedNoUpsample)
{
    if (NoDevice())
        GTEST_SKIP();
    HMDCameraNode camera;
    // At a scale of 1 the eyes already fill their halves. The camera leaves the layer's buffer
    // alone and holds no scratch target afterwards.
    camera.FillViews(m_layer.m_viewSet, nullptr, kView, kView, 100, 1.0f);
    GiveLayer(Pattern(2 * kView, kView));
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_EQ(m_layer.m_compositionBuffer, before);
    EXPECT_EQ(LockedTargets(), 1);
}

// ---- The tracking camera's composite and lens distortion ----------------------------

class TrackingInput
{
public:
    // Stands in for a connected tracking device by reporting that it has data.
    class Instance : public Core::NCAMManager::BaseNCAMInstance
    {
    public:
        bool HasData() const override { return true; }
    };

    // Creates the manager and registers the instance, so a test needs to keep this object alive
    // for as long as it draws with the tracking camera.
    TrackingInput() { Core::NCAMManager::Create(true)->AddInstance(&m_instance); }
    ~TrackingInput()
    {
        // The manager goes first, while m_instance is still alive, since members are destroyed
        // after the destructor's body. The handler is reached through a static accessor, so the
        // images a test put into it are cleared to keep them out of the next test.
        Core::NCAMManager::Destroy();
        if (D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance())
        {
            handler->m_colourImage = nullptr;
            handler->m_depthImage = nullptr;
            handler->m_distortionMap = nullptr;
        }
    }

    Instance m_instance;
};

TEST_F(EyeCameraResolveGLTest, TheDistortionMapNamesWhereEachPixelLooks)
{
    if (NoDevice())
        GTEST_SKIP();
    TrackingInput tracking;
    D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    // A map that mirrors the image left to right.
    std::vector<float> map(kView * kView * 2);
    for (uint32_t y = 0; y < kView; ++y)
        for (uint32_t x = 0; x < kView; ++x)
        {
            // A texel holds the u and v at which its pixel is to look. Column 0 stores 7.5 / 8 =
            // 0.9375, the centre of the last column.
            map[(y * kView + x) * 2] = (static_cast<float>(kView - 1 - x) + 0.5f) / kView;
            map[(y * kView + x) * 2 + 1] = (static_cast<float>(y) + 0.5f) / kView;
        }
    Core::Ref<D3D11::Texture> mapTexture = Core::MakeRefAdopted(new D3D11::Texture);
    // Two 32-bit floats make 8 bytes a texel, hence the row pitch of kView * 8.
    ASSERT_TRUE(mapTexture->Create(kView, kView, 1, Format::R32G32_Float, false, map.data(), kView * 8));
    handler->m_distortionMap = mapTexture.Get();

    NCAMCameraNode camera;
    // The tracking camera's resolve runs here with the layer in the manager's list, and the list
    // is emptied again at the end of the test.
    m_renderManager.m_renderLayers.Add(&m_layer);
    GiveLayer(Pattern(kView, kView));
    // Switched off: nothing.
    camera.m_useDistortData = 0;
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_EQ(m_layer.m_compositionBuffer, before);
    camera.m_useDistortData = 1;
    camera.ResolveOutput(m_ctx, 0);
    ASSERT_NE(m_layer.m_compositionBuffer, before);
    EXPECT_EQ(LockedTargets(), 1);
    const float inv = 1.0f / kView;
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        const float cx = (static_cast<float>(x) + 0.5f) / kView, cy = (static_cast<float>(y) + 0.5f) / kView;
        // The map is read half a texel inwards, then linearly; it is linear
        // in x, so its look-up is the same line.
        const float sx = cx * (1.0f - inv) + inv * 0.5f, sy = cy * (1.0f - inv) + inv * 0.5f;
        // For x = 0, cx is 0.0625, sx is 0.0625 * 0.875 + 0.0625 = 0.1172 and tx is 0.4375. The
        // map read there gives dx = (7 - 0.4375 + 0.5) / 8 = 0.8828, slightly inside the stored
        // 0.9375.
        const float tx = sx * kView - 0.5f;
        const float dx = (static_cast<float>(kView - 1) - tx + 0.5f) / kView;
        // The map stores the row's own v, so reading it at sy linearly gives sy back.
        const float dy = sy;
        return m_input.Sample(dx, dy);
    });
    // The list refers to the fixture's layer, so it is emptied before the test ends.
    m_renderManager.m_renderLayers.Clear();
    mapTexture = nullptr;
}

TEST_F(EyeCameraResolveGLTest, TheLiveColourImageIsDrawnRedAndBlueExchangedOnlyWhenAskedFor)
{
    if (NoDevice())
        GTEST_SKIP();
    TrackingInput tracking;
    D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    const Image live = Pattern(kView, kView);
    Core::Ref<D3D11::Texture> liveTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(liveTexture->Create(kView, kView, 1, Format::R8G8B8A8_Unorm, false, live.bytes.data(), kView * 4));
    handler->m_colourImage = liveTexture.Get();
    // The pre-render job is executed by hand, so the test marks the frame as prepared itself.
    m_renderManager.m_framePrepared = true;
    GiveLayer(Uniform(kView, kView, {0, 0, 0, 0}, {0, 0, 0, 0}));

    NCAMCameraNode camera;
    camera.m_useColourData = 0;
    camera.m_preRenderJob->Execute(m_ctx, &m_renderManager);
    // With the colour data switched off the job must leave the cleared layer as it was.
    ExpectImage(ReadLayer(), [&](uint32_t, uint32_t) { return Colour{0, 0, 0, 0}; });
    camera.m_useColourData = 1;
    camera.m_preRenderJob->Execute(m_ctx, &m_renderManager);
    ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
        const Colour c = live.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Red and blue change places between the live image and the layer, while green and alpha
        // stay where they are.
        return Colour{c[2], c[1], c[0], c[3]};
    });
    // Whatever targets the job pushed must have been popped again, or later drawing would go to
    // the wrong target.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
    liveTexture = nullptr;
}

// With the live depth image the live picture is depth-tested against the
// rendered scene at the depth each live distance has under the camera's
// projection; without it the picture sits at the far plane, behind
// everything rendered.
TEST_F(EyeCameraResolveGLTest, TheLiveDepthImagePlacesTheLivePictureInTheScene)
{
    if (NoDevice())
        GTEST_SKIP();
    TrackingInput tracking;
    D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    const Image live = Pattern(kView, kView);
    Core::Ref<D3D11::Texture> liveTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(liveTexture->Create(kView, kView, 1, Format::R8G8B8A8_Unorm, false, live.bytes.data(), kView * 4));
    // Live distances: 1 on the left half, 100 on the right.
    std::vector<float> distances(kView * kView);
    for (uint32_t y = 0; y < kView; ++y)
        for (uint32_t x = 0; x < kView; ++x)
            distances[y * kView + x] = x < kView / 2 ? 1.0f : 100.0f;
    Core::Ref<D3D11::Texture> depthTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(
        depthTexture->Create(kView, kView, 1, Format::R32_Float, false, distances.data(), kView * sizeof(float)));
    handler->m_colourImage = liveTexture.Get();
    handler->m_depthImage = depthTexture.Get();
    m_renderManager.m_framePrepared = true;
    // The range of 0.1 to 200 holds all three distances in use: 1, 10 and 100.
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.0f, 1.0f, 0.1f, 200.0f);
    // The scene was drawn at distance 10 all over.
    const Core::Matrix& p = m_ctx.m_projection;
    // Projects the point (0, 0, 10, 1) as a row vector and divides z by w, which gives the value
    // the depth buffer would hold for a surface at distance 10.
    const float sceneDepth = (10.0f * p.m[2][2] + p.m[3][2]) / (10.0f * p.m[2][3] + p.m[3][3]);
    // The depth buffer has the size and sample count of the layer's colour target, as the two are
    // bound together.
    m_layer.m_depthStencil = Cache().LeaseDepthStencil(kView, kView, Format::D24_Unorm_S8_Uint, 1);
    ASSERT_NE(m_layer.m_depthStencil, nullptr);

    NCAMCameraNode camera;
    camera.m_useColourData = 1;
    const Colour scene{0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t useDepth : {1, 0})
    {
        SCOPED_TRACE(useDepth);
        GiveLayer(Uniform(kView, kView, {0, 0, 0, 0}, {0, 0, 0, 0}));
        // Both rounds start from the same scene depth, whatever the round before left in the
        // buffer.
        m_layer.m_depthStencil->Clear(sceneDepth);
        camera.m_useDepthData = useDepth;
        camera.m_preRenderJob->Execute(m_ctx, &m_renderManager);
        ExpectImage(ReadLayer(), [&](uint32_t x, uint32_t y) {
            // With the depth image, distance 1 is nearer than 10 and the live picture shows on the
            // left, while 100 lies behind the scene. Without it the picture is at the far plane
            // and fails the test everywhere, so the layer stays as it was.
            if (!useDepth || x >= kView / 2)
                return scene;
            const Colour c = live.Texel(static_cast<int32_t>(x), static_cast<int32_t>(y));
            return Colour{c[2], c[1], c[0], c[3]};
        });
        m_layer.m_compositionBuffer.Reset();
    }
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
    // TearDown resets just the composition buffer, so the depth lease is given back here.
    m_layer.m_depthStencil.Reset();
    liveTexture = nullptr;
    depthTexture = nullptr;
}

// A custom effect without the technique the headset's upsample or the
// tracking camera's undistort needs draws nothing: the layer keeps its
// image, the scratch target goes back, the owed gamma stays owed, and each
// camera reports once.
TEST_F(EyeCameraResolveGLTest, HeadsetAndTrackingResolvesWithoutTheirTechniqueKeepTheLayersImage)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    // The stereo effect copies, but has no linear copy; the headset effect
    // has no undistort.
    Core::Ref<BaseShader> stereoEffect = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(D3D11::CreateEmbeddedEffect(*stereoEffect, "StereoCameraShader",
                                            EmbeddedEffectText::kStereoCameraShaderSource));
    Core::Ref<BaseShader> headsetEffect = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(D3D11::CreateEmbeddedEffect(*headsetEffect, "HMDCameraShader",
                                            EmbeddedEffectText::kHMDCameraShaderSource));

    HMDCameraNode headset;
    headset.m_name = "Headset";
    headset.m_shader = stereoEffect.Get();
    // The scale must be below 1, as full-size eyes need no upsample and the missing technique
    // would not be noticed.
    headset.FillViews(m_layer.m_viewSet, nullptr, kView, kView, 100, 0.5f);
    // With linear output pending the headset asks for its linear copy, which is the technique the
    // stereo effect lacks.
    m_renderManager.m_linearSpaceLighting = true;
    m_renderManager.m_gammaConversionPending = true;
    GiveLayer(Pattern(2 * kView, kView));
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    // The second frame fails just as the first did and must not add another report.
    for (int frame = 0; frame < 2; ++frame)
    {
        headset.ResolveOutput(m_ctx, 0);
        EXPECT_EQ(m_layer.m_compositionBuffer, before);
        EXPECT_EQ(LockedTargets(), 1);
    }
    EXPECT_TRUE(m_renderManager.m_gammaConversionPending);
    // The gamma and the layer's image are untouched at this point, so the tracking camera goes on
    // with the same buffer and the same pointer in before.
    headset.m_shader = nullptr;

    TrackingInput tracking;
    D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    Core::Ref<D3D11::Texture> map = Core::MakeRefAdopted(new D3D11::Texture);
    // A constant map is enough here: it has to be present for the pass to be tried, but nothing is
    // drawn from it.
    const std::vector<float> texels(kView * kView * 2, 0.5f);
    ASSERT_TRUE(map->Create(kView, kView, 1, Format::R32G32_Float, false, texels.data(), kView * 8));
    handler->m_distortionMap = map.Get();
    m_renderManager.m_renderLayers.Add(&m_layer);
    NCAMCameraNode camera;
    camera.m_name = "Tracked";
    camera.m_shader = headsetEffect.Get();
    for (int frame = 0; frame < 2; ++frame)
    {
        camera.ResolveOutput(m_ctx, 0);
        EXPECT_EQ(m_layer.m_compositionBuffer, before);
        EXPECT_EQ(LockedTargets(), 1);
    }
    camera.m_shader = nullptr;
    m_renderManager.m_renderLayers.Clear();
    map = nullptr;

    std::vector<std::string> unresolved;
    for (const auto& report : reports.Take())
        if (report.text.find("has no technique") != std::string::npos)
            unresolved.push_back(report.text);
    // Four failed resolves leave two reports, in the order in which the cameras ran. Each must
    // give the camera's name and the technique it looked for.
    ASSERT_EQ(unresolved.size(), 2u);
    EXPECT_NE(unresolved[0].find("\"Headset\""), std::string::npos) << unresolved[0];
    EXPECT_NE(unresolved[0].find("CopyTargetLinear"), std::string::npos) << unresolved[0];
    EXPECT_NE(unresolved[1].find("\"Tracked\""), std::string::npos) << unresolved[1];
    EXPECT_NE(unresolved[1].find("UndistortImage"), std::string::npos) << unresolved[1];
}

} // namespace
} // namespace Halvenmark::Fwd
