#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/Distortion/VHSPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// The VHS blur and scanlines on the software rasteriser, compared with the
// passes computed on the CPU.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::VHSGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// Waves of different periods in the three channels, so blurs of different
// widths tell apart; alpha varies too.
Image Waves(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {0.5f + 0.4f * std::sin(0.55f * x + 0.3f * y), 0.5f + 0.4f * std::cos(0.4f * x - 0.7f * y),
                             0.5f + 0.4f * std::sin(0.25f * x + 0.9f * y), 0.3f + 0.5f * float(y) / float(h)});
    return image;
}

// One channel of the image in component 0 of a single-channel image.
Image Channel(const Image& image, int channel)
{
    Image out(image.width, image.height, {0, 0, 0, 1});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            out.Set(x, y, {image.At(x, y)[channel], 0, 0, 1});
    return out;
}

// Seven taps of weights 1, 2, 4, 8, 4, 2, 1 over 22 along the step, each
// read linearly with wrapping.
Image Blur(const Image& source, Vec2 step)
{
    const double weights[7] = {1, 2, 4, 8, 4, 2, 1};
    Image out(source.width, source.height, {0, 0, 0, 1});
    for (uint32_t y = 0; y < source.height; ++y)
        for (uint32_t x = 0; x < source.width; ++x)
        {
            const Vec2 uv{(x + 0.5) / source.width, (y + 0.5) / source.height};
            double sum = 0;
            for (int k = -3; k <= 3; ++k)
                sum += weights[k + 3] / 22.0 * Sample(source, {uv.x + k * step.x, uv.y + k * step.y}, true)[0];
            out.Set(x, y, {float(sum), 0, 0, 1});
        }
    return out;
}

Image BlurredChannel(const Image& input, int channel, Core::Vector2 step, int passes)
{
    Image source = Channel(input, channel);
    for (int pass = 0; pass < passes; ++pass)
        source = Blur(Blur(source, {step.x, 0.0}), {0.0, step.y});
    return source;
}

class VHSGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_blur.reset();
        m_scanlines.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        // Only the result stays locked: the channel buffers went back.
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    // A blur node with the wrapper's defaults.
    void MakeBlur()
    {
        m_blur = std::make_unique<VHSBlurPostProcess>();
        m_blur->m_blurScale.m_currentValue = 1.0f;
        m_blur->m_chromaticBlurScale.m_currentValue = 0.4f;
        m_blur->m_chromaticIntensityScale.m_currentValue = 0.4f;
        m_blur->m_noiseAmount.m_currentValue = 0.1f;
        m_blur->m_chromaticBiasR.m_currentValue = 1.0f;
        m_blur->m_chromaticBiasG.m_currentValue = 0.0f;
        m_blur->m_chromaticBiasB.m_currentValue = 0.5f;
    }

    std::unique_ptr<VHSBlurPostProcess> m_blur;
    std::unique_ptr<VHSScanlinePostProcess> m_scanlines;
};

// Each channel is smeared by its own width, two rounds of a horizontal
// and a vertical pass, and scaled by its gain; alpha stays.
TEST_F(VHSGLTest, VHSBlurSmearsEachChannelByItsOwnWidthAndGain)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeBlur();
    const Image input = Waves(32, 20);
    const Image got = Run(*m_blur, input);
    const Core::Vector3 gains = VHSBlurPostProcess::ChromaticGains(0.4f);
    const float biases[3] = {1.0f, 0.0f, 0.5f};
    Image want = input;
    for (int c = 0; c < 3; ++c)
    {
        const Image blurred = BlurredChannel(
            input, c, VHSBlurPostProcess::BlurStep(input.width, input.height, 1.0f, 0.4f, biases[c]), 2);
        for (uint32_t y = 0; y < input.height; ++y)
            for (uint32_t x = 0; x < input.width; ++x)
            {
                Texel t = want.At(x, y);
                t[c] = blurred.At(x, y)[0] * (&gains.x)[c];
                want.Set(x, y, t);
            }
    }
    ExpectImagesNear(got, want, 6e-3f);
    // The green blur is narrower than the red one: the widths matter.
    const Image red = BlurredChannel(input, 1, VHSBlurPostProcess::BlurStep(32, 20, 1.0f, 0.4f, 1.0f), 2);
    float largest = 0.0f;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
            largest = std::max(largest, std::fabs(red.At(x, y)[0] - got.At(x, y)[1]));
    EXPECT_GT(largest, 0.015f);
}

// "Blur Scale" 0 makes every tap read the pixel itself.
TEST_F(VHSGLTest, VHSBlurWithZeroScalePassesTheChannelsTimesTheirGains)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeBlur();
    m_blur->m_blurScale.m_currentValue = 0.0f;
    const Image input = Waves(24, 16);
    Image want = input;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const Texel t = input.At(x, y);
            want.Set(x, y, {t[0] * 1.4f, t[1], t[2] * 1.2f, t[3]});
        }
    // The channels travel as half floats.
    ExpectImagesNear(Run(*m_blur, input), want, 4e-3f);
}

TEST_F(VHSGLTest, ScanlinesDarkenCellEdgesAndBrightenByTheIntensity)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float amount, scaleX, scaleY, intensity;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.5f, 1.5f}, // the wrapper's defaults
        {2.0f, 0.3f, 0.7f, 1.0f},
        // A scale of 2 or more repeats the pattern every pixel: all centres.
        {1.0f, 2.0f, 3.0f, 1.5f},
        // No amount: only the brightening, x 2.5.
        {0.0f, 0.5f, 0.5f, 1.5f},
    };
    const Image input = Waves(20, 14);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.scaleX << " " << c.scaleY << " " << c.intensity);
        m_scanlines = std::make_unique<VHSScanlinePostProcess>();
        m_scanlines->m_amount.m_currentValue = c.amount;
        m_scanlines->m_scaleX.m_currentValue = c.scaleX;
        m_scanlines->m_scaleY.m_currentValue = c.scaleY;
        m_scanlines->m_intensity.m_currentValue = c.intensity;
        Image want = input;
        for (uint32_t y = 0; y < input.height; ++y)
            for (uint32_t x = 0; x < input.width; ++x)
            {
                const double sx = std::min(c.scaleX * 0.5, 1.0), sy = std::min(c.scaleY * 0.5, 1.0);
                const double fx = sx * (x + 0.5) - std::floor(sx * (x + 0.5)) - 0.5;
                const double fy = sy * (y + 0.5) - std::floor(sy * (y + 0.5)) - 0.5;
                const double k = std::pow(c.amount * c.intensity * std::hypot(fx, fy), 2.0);
                const double w = std::max(1.0 - k * k, 0.0) * (1.0 + c.intensity);
                const Texel t = input.At(x, y);
                want.Set(x, y, {float(t[0] * w), float(t[1] * w), float(t[2] * w), t[3]});
            }
        ExpectImagesNear(Run(*m_scanlines, input), want, 1e-4f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::VHSGLTests
