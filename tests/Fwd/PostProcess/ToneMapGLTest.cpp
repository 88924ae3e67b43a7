#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"
#include "Fwd/PostProcess/Colour/ToneMapPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/PostProcessEntry.h"

// Tone mapping on the software rasteriser: the operators on uniform images
// against their curves, the measured and adapted luminance read back, the
// mended exposure and aperture of 0, the mip chain, the gamma flag and the
// stage the entry runs in.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ToneMapGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

float GammaOf(float x)
{
    return std::exp2(std::log2(x) / 2.2f);
}

// The operator of a mode on a linear-lit uniform grey g, which is also the
// measured luminance (above 0.1), at exposure 0.01 and the camera defaults.
float ReferenceOnUniform(int32_t mode, float g)
{
    const float avg = std::max(g, 0.1f);
    const float x = g / (avg * ToneMapPostProcess::ExposureScale(0.01f));
    switch (mode)
    {
    case ToneMapPostProcess::kDirect:
        return g;
    case ToneMapPostProcess::kLinearToGamma:
        return GammaOf(g);
    case ToneMapPostProcess::kReinhard:
        return GammaOf(x / (x + 1.0f));
    case ToneMapPostProcess::kFilmic:
    {
        const float f = (x * (0.6f * x + 0.1f) + 0.004f) / (x * (0.6f * x + 1.0f) + 0.06f) - 0.0666667f;
        return GammaOf(std::max(1.3790642f * f, 0.0f));
    }
    case ToneMapPostProcess::kMaxWhite:
        return GammaOf(g / (avg + 0.0001f));
    case ToneMapPostProcess::kLinearCamera:
        return GammaOf(g * ToneMapPostProcess::ScaleFactor(0.01f, 2.8f, 2.2f, 100.0f));
    case ToneMapPostProcess::kAutoLinearCamera:
        return GammaOf(g * 1.25f / avg * std::pow(0.4627451f, 2.2f));
    default:
        return GammaOf(g * std::pow(1.74016106f / (std::pow(avg, 0.4f) + 1.219f), 2.5f));
    }
}

class ToneMapGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_toneMap = std::make_unique<ToneMapPostProcess>();
        // What the wrapper's defaults give the envelopes.
        m_toneMap->m_exposure.m_currentValue = 0.01f;
        m_toneMap->m_fStop.m_currentValue = 2.8f;
        m_toneMap->m_iso.m_currentValue = 100.0f;
        m_toneMap->m_gamma.m_currentValue = 2.2f;
        m_toneMap->m_adaptionRate.m_currentValue = 1.0f;
        m_manager.m_linearSpaceLighting = true;
        m_ctx.m_time = 1.0f;
    }
    void ReleaseEffects() override
    {
        m_toneMap.reset();
        m_tint.reset();
        m_invert.reset();
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_toneMap->Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    // The adapted luminance's 16 x 16 texels.
    std::vector<float> ReadAdapted()
    {
        D3D11::RenderTarget* adapted = m_toneMap->GetAdaptedLuminance();
        if (!adapted)
            return {};
        const std::vector<uint8_t> bytes = Read(*adapted->m_texture);
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }

    static Image Uniform(float v, float alpha = 1.0f, uint32_t w = 24, uint32_t h = 16)
    {
        return Image(w, h, {v, v, v, alpha});
    }

    std::unique_ptr<ToneMapPostProcess> m_toneMap;
    std::unique_ptr<TintPostProcess> m_tint;
    std::unique_ptr<InvertPostProcess> m_invert;
};

TEST_F(ToneMapGLTest, EveryOperatorMapsALinearMidGreyByItsCurve)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float named; // the figure the curve gives, or -1
    };
    const Case cases[] = {
        {ToneMapPostProcess::kDirect, 0.18f},          {ToneMapPostProcess::kLinearToGamma, -1.0f},
        {ToneMapPostProcess::kReinhard, 0.7297f},      {ToneMapPostProcess::kFilmic, 0.7250f},
        {ToneMapPostProcess::kMaxWhite, -1.0f},        {ToneMapPostProcess::kLinearCamera, -1.0f},
        {ToneMapPostProcess::kAutoLinearCamera, 0.5121f}, {ToneMapPostProcess::kPreserveContrast, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        m_toneMap->m_toneMapMode = c.mode;
        const Image out = Run(Uniform(0.18f, 0.5f));
        const float want = ReferenceOnUniform(c.mode, 0.18f);
        if (c.named >= 0.0f)
        {
            EXPECT_NEAR(want, c.named, 1e-4f);
        }
        for (uint32_t y = 0; y < out.height; y += 5)
            for (uint32_t x = 0; x < out.width; x += 7)
            {
                const Texel t = out.At(x, y);
                EXPECT_NEAR(t[0], want, 2e-4f) << x << ", " << y;
                EXPECT_NEAR(t[2], want, 2e-4f);
                EXPECT_FLOAT_EQ(t[3], 0.5f) << "alpha passes";
            }
        EXPECT_EQ(LockedTargets(), 2) << "the layer's image and the adapted luminance";
    }
}

// A gamma-space scene is linearised by the pass-through and left by the
// conversion to gamma.
TEST_F(ToneMapGLTest, GammaSpaceScenesAreLinearisedOrLeft)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager.m_linearSpaceLighting = false;
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kDirect;
    EXPECT_NEAR(Run(Uniform(0.5f)).At(3, 3)[0], std::pow(0.5f, 2.2f), 2e-4f);
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kLinearToGamma;
    EXPECT_NEAR(Run(Uniform(0.5f)).At(3, 3)[0], 0.5f, 1e-6f);
}

// The stored luminance is the measured one (the mean of the channels with
// weights 0.3333, never below 0.1) at the first render and after a time
// below 0.01 s; otherwise it moves by the rate clamped to 0..1.
TEST_F(ToneMapGLTest, AdaptedLuminanceFollowsTheMeasuredOneAtTheClampedRate)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Frame
    {
        float time;
        float rate;
        float grey;
        float adapted; // in measured units: 0.9999 x grey, at least 0.1
    };
    const float m05 = 0.5f * 0.9999f, m1 = 0.9999f, m02 = 0.2f * 0.9999f;
    const Frame frames[] = {
        {1.0f, 0.25f, 0.5f, m05},                      // first render: rate 1
        {1.1f, 0.25f, 1.0f, m05 + 0.25f * (m1 - m05)}, // a quarter of the way
        {1.2f, -1.0f, 0.2f, m05 + 0.25f * (m1 - m05)}, // clamped to 0: frozen
        {1.3f, 2.0f, 0.2f, m02},                       // clamped to 1
        {0.005f, 0.25f, 1.0f, m1},                     // the start of playback
        {1.0f, 0.5f, 0.0f, m1 + 0.5f * (0.1f - m1)},   // black measures 0.1
    };
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kReinhard;
    for (const Frame& f : frames)
    {
        SCOPED_TRACE(testing::Message() << "time " << f.time << " rate " << f.rate);
        m_ctx.m_time = f.time;
        m_toneMap->m_adaptionRate.m_currentValue = f.rate;
        (void)Run(Uniform(f.grey, 1.0f, 40, 22));
        const std::vector<float> adapted = ReadAdapted();
        ASSERT_EQ(adapted.size(), 256u);
        for (float v : adapted)
            ASSERT_NEAR(v, f.adapted, 1e-6f);
    }
}

// A black layer is measured at 0.1, and neither an exposure nor an
// f-number of 0 gives anything but finite values.
TEST_F(ToneMapGLTest, BlackImagesAndZeroExposureOrApertureStayFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float exposure;
        float fStop;
        float grey;
        float want; // -1: finite only
    };
    const Case cases[] = {
        {ToneMapPostProcess::kReinhard, 0.01f, 2.8f, 0.0f, 0.0f},
        {ToneMapPostProcess::kAutoLinearCamera, 0.01f, 2.8f, 0.0f, 0.0f},
        {ToneMapPostProcess::kReinhard, 0.0f, 2.8f, 0.0f, 0.0f},
        {ToneMapPostProcess::kFilmic, 0.0f, 2.8f, 0.0f, 0.0f},
        {ToneMapPostProcess::kReinhard, 0.0f, 2.8f, 0.18f, 1.0f},
        {ToneMapPostProcess::kLinearCamera, 0.01f, 0.0f, 0.0f, 0.0f},
        {ToneMapPostProcess::kLinearCamera, 0.01f, 0.0f, 0.18f, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " exposure " << c.exposure << " f/stop " << c.fStop
                                        << " grey " << c.grey);
        m_toneMap->m_toneMapMode = c.mode;
        m_toneMap->m_exposure.m_currentValue = c.exposure;
        m_toneMap->m_fStop.m_currentValue = c.fStop;
        const Texel t = Run(Uniform(c.grey)).At(5, 5);
        ASSERT_TRUE(std::isfinite(t[0])) << t[0];
        if (c.want >= 0.0f)
        {
            EXPECT_NEAR(t[0], c.want, 1e-4f);
        }
        if (c.grey == 0.0f)
        {
            for (float v : ReadAdapted())
                ASSERT_NEAR(v, 0.1f, 1e-6f);
        }
    }
}

TEST_F(ToneMapGLTest, CameraFactorsOfTheDefaultsAndOfZeroExposureAndAperture)
{
    EXPECT_NEAR(ToneMapPostProcess::ScaleFactor(0.01f, 2.8f, 2.2f, 100.0f), 0.0015218f, 1e-7f);
    EXPECT_FLOAT_EQ(ToneMapPostProcess::ExposureScale(0.01f), 1.0f);
    EXPECT_FLOAT_EQ(ToneMapPostProcess::ExposureScale(0.0f), 1e-6f);
    EXPECT_FLOAT_EQ(ToneMapPostProcess::ScaleFactor(0.01f, 0.0f, 2.2f, 100.0f),
                    ToneMapPostProcess::ScaleFactor(0.01f, 0.001f, 2.2f, 100.0f));
    if (NoDevice())
        GTEST_SKIP();
    // What the effect receives: the linear camera on a white layer gives
    // the factor in gamma.
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kLinearCamera;
    const float out = Run(Uniform(1.0f)).At(2, 2)[0];
    EXPECT_NEAR(std::pow(out, 2.2f), 0.0015218f, 2e-6f);
}

TEST_F(ToneMapGLTest, TheLuminanceChainHasAHalvingPerLevel)
{
    EXPECT_EQ(ToneMapPostProcess::LuminanceMipCount(640, 360), 9u);
    EXPECT_EQ(ToneMapPostProcess::LuminanceMipCount(1, 1), 1u);
    EXPECT_EQ(ToneMapPostProcess::LuminanceMipCount(0, 360), 0u);
    if (NoDevice())
        GTEST_SKIP();
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kReinhard;
    (void)Run(Uniform(0.3f, 1.0f, 640, 360));
    const D3D11::RenderTargetCache::CacheEntryList& textures = m_renderDevice->m_renderTargetCache->m_textures;
    int32_t chains = 0;
    for (int32_t i = 0; i < textures.GetCount(); ++i)
    {
        const auto* texture = static_cast<const D3D11::Texture*>(textures[i]->resource);
        if (texture->m_desc.width == 640 && texture->m_desc.height == 360)
        {
            ++chains;
            EXPECT_EQ(texture->m_desc.mipLevels, 9u);
            EXPECT_FALSE(textures[i]->IsLocked()) << "the chain goes back within the render";
        }
    }
    EXPECT_EQ(chains, 1);
    // The 2 x 1 last level averages to the uniform grey.
    for (float v : ReadAdapted())
        ASSERT_NEAR(v, 0.3f * 0.9999f, 1e-6f);
}

// A mode without an operator leaves the image, and the image counts as
// converted all the same.
TEST_F(ToneMapGLTest, AModeWithoutOperatorDrawsNothingAndClearsGammaPending)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {int32_t(8), int32_t(ToneMapPostProcess::kReinhard)})
    {
        SCOPED_TRACE(mode);
        m_toneMap->m_toneMapMode = mode;
        m_manager.m_gammaConversionPending = true;
        FillLayer(Uniform(0.4f));
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_toneMap->Execute(m_ctx, &m_manager);
        EXPECT_FALSE(m_manager.m_gammaConversionPending);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get() == before, mode == 8);
        EXPECT_NEAR(ReadLayer().At(1, 1)[0], mode == 8 ? 0.4f : ReferenceOnUniform(mode, 0.4f), 2e-4f);
    }
}

// Submitted after an invert of the same layer, the tone map still runs
// first: its stage's job comes before the ordinary effects'.
TEST_F(ToneMapGLTest, TheEntryIsStageTwoAndRunsBeforeTheOrdinaryEffects)
{
    if (NoDevice())
        GTEST_SKIP();
    m_invert = std::make_unique<InvertPostProcess>();
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kLinearToGamma;
    m_invert->SubmitRenderJobs(m_ctx, &m_manager);
    m_toneMap->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_EQ(m_manager.m_postProcesses.GetCount(), 2);
    EXPECT_EQ(m_manager.m_postProcesses[0].m_stage, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(m_manager.m_postProcesses[1].m_stage, PostProcessEntry::kStageToneMapping);
    EXPECT_EQ(m_manager.m_postProcesses[1].m_renderLayer, &m_layer);

    FillLayer(Uniform(0.25f));
    m_renderDevice->SetViewport(0, 0, 24, 16);
    // The deferred renderer's two post jobs, in their order.
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageToneMapping);
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_NEAR(ReadLayer().At(4, 4)[0], 1.0f - GammaOf(0.25f), 2e-4f);

    // Inactive or disabled, it is not submitted.
    m_manager.ResetFrame();
    m_toneMap->m_active.m_currentValue = 0.05f;
    m_toneMap->SubmitRenderJobs(m_ctx, &m_manager);
    m_toneMap->m_active.m_currentValue = 1.0f;
    m_toneMap->SetActiveFlag(false);
    m_toneMap->SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 0);
}

// A multisampled layer is mapped sample by sample and stays multisampled;
// the tint then resolves it to one sample.
TEST_F(ToneMapGLTest, MultisampledLayersAreMappedPerSample)
{
    if (NoDevice())
        GTEST_SKIP();
    m_tint = std::make_unique<TintPostProcess>();
    m_tint->m_blendModeColour = kBlendMultiply;
    m_tint->m_blendModeAlpha = kBlendBlend;
    m_toneMap->m_toneMapMode = ToneMapPostProcess::kReinhard;
    m_layer.m_compositionBuffer = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
        16, 8, Platform::Gpu::Format::R32G32B32A32_Float, 4);
    ASSERT_TRUE(m_layer.m_compositionBuffer);
    m_layer.m_compositionBuffer->Clear(0.18f, 0.18f, 0.18f, 1.0f);
    m_renderDevice->SetViewport(0, 0, 16, 8);
    m_toneMap->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, 4u);
    m_tint->Execute(m_ctx, &m_manager);
    ASSERT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, 1u);
    EXPECT_NEAR(ReadLayer().At(3, 3)[0], 0.7297f, 2e-4f);
    for (float v : ReadAdapted())
        ASSERT_NEAR(v, 0.18f * 0.9999f, 1e-6f);
}

} // namespace
} // namespace Halvenmark::Fwd::ToneMapGLTests
