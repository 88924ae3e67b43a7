/*
 * Runs the sampler node on a D3D11 device and compares its sampled value with a mean computed on
 * the CPU. The fixture links one video node to the sampler's input; a test gives that node an
 * output texture, calls Sample and reads the result back from the sampler. The sample count and
 * the smoothed value carry over from one Sample call to the next within a test, so the order of
 * calls matters. Without a device the tests skip themselves.
 */
#include "Fwd/Modifiers/VideoSamplerModifierNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/TestNodes.h"

// The video sampler against bilinear lookups computed here: where it
// samples, how locations wrap, and which sample of its ring it reads.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kSize = 4;

class VideoSamplerModifierNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A skipped set-up leaves m_sampler null, which is why TearDown tests it before touching
        // the context.
        if (IsSkipped() || NoDevice())
            return;
        m_sampler = std::make_unique<VideoSamplerModifierNode>();
        m_sampler->SetEndTime(kLongTime);
        m_video.SetEndTime(kLongTime);
        m_sampler->m_videoInput.AddNode(&m_video);
    }
    void TearDown() override
    {
        if (m_sampler)
        {
            // Unbinds everything first, so no texture is still bound when its reference is
            // dropped. The sampler goes while m_video, which it is linked to, is still alive;
            // member order alone would destroy m_video first.
            m_context->ClearState();
            m_sampler.reset();
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::Texture* MakeTexture(uint32_t size, const std::vector<uint8_t>& rgba)
    {
        // m_textures keeps the reference, so the raw pointer returned stays valid until TearDown.
        // The caller must pass size * size * 4 bytes.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        EXPECT_TRUE(texture->Create(size, size, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), size * 4));
        return texture;
    }
    // A grey 1 x 1 texture.
    D3D11::Texture* Grey(uint8_t value) { return MakeTexture(1, {value, value, value, 255}); }

    std::unique_ptr<VideoSamplerModifierNode> m_sampler;
    VideoProcessingBaseNode m_video;
    RenderContext m_ctx;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// Red grows along x and green along y; blue is 0.
std::vector<uint8_t> Ramp()
{
    std::vector<uint8_t> texels;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            texels.insert(texels.end(), {uint8_t(40 + 60 * x), uint8_t(20 + 50 * y), 0, 255});
    return texels;
}

// The mean of (r, g, b) of a wrapping bilinear lookup at uv.
float CpuMean(const std::vector<uint8_t>& texels, float u, float v)
{
    auto fetch = [&](int x, int y, int c) {
        // The remainder of a negative number is negative in C++, hence the second step: -1 gives
        // -1 + 4 = 3, the last texel.
        x = ((x % int(kSize)) + int(kSize)) % int(kSize);
        y = ((y % int(kSize)) + int(kSize)) % int(kSize);
        return texels[(size_t(y) * kSize + size_t(x)) * 4 + size_t(c)] / 255.0f;
    };
    // Texel centres lie at half positions: u = 0.5 gives 1.5, halfway between texels 1 and 2. The
    // floor matters below zero: v = -0.2 gives -1.3, so y0 is -2 and fy is 0.7, where a plain cast
    // would give -1.
    const float tx = u * kSize - 0.5f, ty = v * kSize - 0.5f;
    const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
    const float fx = tx - x0, fy = ty - y0;
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        const float top = fetch(x0, y0, c) * (1 - fx) + fetch(x0 + 1, y0, c) * fx;
        const float bottom = fetch(x0, y0 + 1, c) * (1 - fx) + fetch(x0 + 1, y0 + 1, c) * fx;
        sum += top * (1 - fy) + bottom * fy;
    }
    // Blue counts in the mean although it is 0. At the centre red is 130 and green 95, so the
    // result is 75 / 255.
    return sum / 3.0f;
}

TEST_F(VideoSamplerModifierNodeGLTest, SamplesWhereItIsToldAndWraps)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<uint8_t> texels = Ramp();
    m_video.m_outputTexture = MakeTexture(kSize, texels);
    m_sampler->m_videoSamplerLatencyMode = VideoSamplerModifierNode::kLowLatency;
    struct Case
    {
        int32_t pixels;
        float u, v, refU, refV;
    };
    // refU and refV are the same place as a wrapped 0 to 1 coordinate: pixel (1, 3) of 4 is (0.25,
    // 0.75), and -0.2 is 0.8.
    const Case cases[] = {
        {1, kSize / 2.0f, kSize / 2.0f, 0.5f, 0.5f}, // the centre, in pixels
        {0, 0.5f, 0.5f, 0.5f, 0.5f},
        {0, 1.25f, 0.5f, 0.25f, 0.5f},  // wraps
        {0, 0.3f, -0.2f, 0.3f, 0.8f},
        {1, 1.0f, 3.0f, 0.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
        m_sampler->m_locationInPixels = c.pixels;
        m_sampler->m_sampleLocationU.m_currentValue = c.u;
        m_sampler->m_sampleLocationV.m_currentValue = c.v;
        m_sampler->Sample(m_ctx);
        EXPECT_NEAR(m_sampler->m_sampledValue, CpuMean(texels, c.refU, c.refV), 2.0f / 255.0f);
    }
}

TEST_F(VideoSamplerModifierNodeGLTest, PerformanceModeReadsFourSamplesBehindAfterTheFirstEight)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sampler->m_smoothing.m_currentValue = 0.5f;
    std::vector<float> written;
    for (int32_t k = 0; k < 12; ++k)
    {
        SCOPED_TRACE(k);
        // Runs from 10 to 230, so it fits a byte and each grey names the call that wrote it.
        const uint8_t grey = uint8_t(10 + 20 * k);
        written.push_back(grey / 255.0f);
        m_video.m_outputTexture = Grey(grey);
        const float before = m_sampler->m_sampledValue;
        m_sampler->Sample(m_ctx);
        // At k = 9 the read moves back to sample 5, grey 110, and is blended with the value left
        // by k = 8, grey 170, giving 140 / 255.
        if (k <= 8)
        {
            // Current and unsmoothed.
            EXPECT_NEAR(m_sampler->m_sampledValue, written[size_t(k)], 1e-4f);
        }
        else
        {
            const float read = written[size_t(k - 4)];
            EXPECT_NEAR(m_sampler->m_sampledValue, 0.5f * read + 0.5f * before, 1e-4f);
        }
    }
    EXPECT_EQ(m_sampler->m_sampleCount, 12);
    // The slots wrap at eight: sample 9 sits in slot 1, and four samples back is slot 5.
    EXPECT_EQ(VideoSamplerModifierNode::ReadSlot(9, VideoSamplerModifierNode::kPerformance), 5);
    EXPECT_EQ(VideoSamplerModifierNode::ReadSlot(9, VideoSamplerModifierNode::kLowLatency), 1);
}

TEST_F(VideoSamplerModifierNodeGLTest, WithoutAnImageNothingChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    // A value Sample would not produce by chance, so an unwanted write shows.
    m_sampler->m_sampledValue = 0.7f;
    m_sampler->Sample(m_ctx);
    EXPECT_FLOAT_EQ(m_sampler->m_sampledValue, 0.7f);
    EXPECT_EQ(m_sampler->m_sampleCount, 0);
    Core::Envelope* envelopes[16] = {};
    const int32_t count = m_sampler->GetEnvelopes(envelopes, 16);
    // Must stop the test on a mismatch, since the entries read below would stay null if fewer were
    // filled in.
    ASSERT_EQ(count, 6);
    EXPECT_STREQ(envelopes[0]->m_name, "Blend Amount");
    EXPECT_STREQ(envelopes[4]->m_name, "Scale");
    EXPECT_STREQ(envelopes[5]->m_name, "");
}

} // namespace
} // namespace Halvenmark::Fwd
