#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Colour/ColourClampPostProcess.h"
#include "Fwd/PostProcess/Colour/CombineColourGradesPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/PostProcessEntry.h"

// The colour-grade combination on the software rasteriser: the table its
// children grade, the point-sampled lookup, and the frame's life of the
// tables.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::CombineColourGradesGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

class CombineColourGradesGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_combine = std::make_unique<CombineColourGradesPostProcess>();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
    }
    void ReleaseEffects() override
    {
        if (m_combine && m_limiter)
            m_combine->RemoveChild(m_limiter.get());
        m_combine.reset();
        m_limiter.reset();
    }

    // The table is a volume: the layer's image stays the only locked
    // target.
    Image Run(const Image& input) { return ExecuteOn(*m_combine, input); }

    // A child limiter whose maximum colour is (limit, limit, limit, 1).
    void AddLimiter(float limit)
    {
        m_limiter = std::make_unique<ColourClampPostProcess>();
        for (Scenegraph::Envelope* e : {&m_limiter->m_minColourR, &m_limiter->m_minColourG, &m_limiter->m_minColourB,
                                        &m_limiter->m_minColourA})
            e->m_value = e->m_currentValue = 0.0f;
        SetLimit(limit);
        m_combine->AddChild(m_limiter.get());
    }
    void SetLimit(float limit)
    {
        for (Scenegraph::Envelope* e : {&m_limiter->m_maxColourR, &m_limiter->m_maxColourG, &m_limiter->m_maxColourB})
            e->m_value = e->m_currentValue = limit;
    }

    std::unique_ptr<CombineColourGradesPostProcess> m_combine;
    std::unique_ptr<ColourClampPostProcess> m_limiter;
};

// Without children the 8-bit table is the identity at its resolution: a
// channel c finds entry min(floor(32 c), 31), whose value is entry / 31.
// "Max Range" below 1 acts as 1, values beyond the range take the last
// entry, and alpha passes.
TEST_F(CombineColourGradesGLTest, WithoutChildrenTheTableIsTheQuantisedIdentity)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input(4, 2, {0.5f, 0.2f, 1.5f, 0.25f});
    for (float maxRange : {1.0f, 0.5f})
    {
        SCOPED_TRACE(maxRange);
        m_combine->m_maxRange.m_currentValue = maxRange;
        m_combine->m_lut3D.Reset();
        const Image out = Run(input);
        for (uint32_t x : {0u, 3u})
        {
            const Texel t = out.At(x, 1);
            EXPECT_NEAR(t[0], 16.0f / 31.0f, 1.0f / 255.0f);
            EXPECT_NEAR(t[1], 6.0f / 31.0f, 1.0f / 255.0f);
            EXPECT_NEAR(t[2], 1.0f, 1.0f / 255.0f);
            EXPECT_FLOAT_EQ(t[3], 0.25f);
        }
    }
    // Half the amount goes half way from the pixel.
    m_combine->m_blendAmount.m_currentValue = 0.5f;
    EXPECT_NEAR(Run(input).At(1, 1)[0], 0.5f + 0.5f * (16.0f / 31.0f - 0.5f), 1.0f / 255.0f);
}

// A child limiter of maximum 0.5 limits the image as it would alone; the
// table stays for the frame and is rebuilt after the next submission, from
// the child's settings then.
TEST_F(CombineColourGradesGLTest, AChildLimiterIsBakedIntoTheTableAndRebuiltEachFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    AddLimiter(0.5f);
    const Image input(4, 4, {0.8f, 0.3f, 1.0f, 1.0f});
    Texel t = Run(input).At(2, 2);
    EXPECT_NEAR(t[0], 0.5f, 1.0f / 255.0f);
    EXPECT_NEAR(t[1], 9.0f / 31.0f, 1.0f / 255.0f);
    EXPECT_NEAR(t[2], 0.5f, 1.0f / 255.0f);

    SetLimit(0.25f);
    EXPECT_NEAR(Run(input).At(2, 2)[0], 0.5f, 1.0f / 255.0f) << "the frame's table is kept";
    m_combine->SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_FALSE(m_combine->m_lut3D);
    t = Run(input).At(2, 2);
    EXPECT_NEAR(t[0], 0.25f, 1.0f / 255.0f);
    EXPECT_NEAR(t[1], 0.25f, 1.0f / 255.0f);

    // The HDR table holds the same values in half floats.
    m_combine->m_hdr = 1;
    m_combine->SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_NEAR(Run(input).At(2, 2)[1], 0.25f, 1e-3f);
}

// With "Greyscale Input Only" the table is indexed by luminance (0.3086,
// 0.6094, 0.082): two colours of one luminance come out the same grey.
TEST_F(CombineColourGradesGLTest, GreyscaleInputTintsByLuminance)
{
    if (NoDevice())
        GTEST_SKIP();
    m_combine->m_greyscaleInputOnly = 1;
    AddLimiter(0.2f);
    Image input(2, 1, {0, 0, 0, 1});
    input.Set(0, 0, {1.0f, 0.0f, 0.0f, 1.0f});
    input.Set(1, 0, {0.3086f, 0.3086f, 0.3086f, 0.5f});
    const Image out = Run(input);
    EXPECT_FALSE(m_combine->m_lut3D);
    EXPECT_TRUE(m_combine->m_lut1D);
    for (uint32_t x : {0u, 1u})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out.At(x, 0)[c], 0.2f, 1.0f / 255.0f) << x << " channel " << c;
    EXPECT_FLOAT_EQ(out.At(1, 0)[3], 0.5f);

    // Without the limit the grey is the level of the pixel's luminance.
    SetLimit(1.0f);
    m_combine->SubmitRenderJobs(m_ctx, &m_manager);
    const Image plain = Run(input);
    const float level = std::floor(1024.0f * 0.3086f) / 1023.0f;
    for (uint32_t x : {0u, 1u})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(plain.At(x, 0)[c], level, 1.0f / 255.0f) << x << " channel " << c;
}

// The traversal submits the combination but only evaluates its
// post-process children: they reach the image through the table alone.
TEST_F(CombineColourGradesGLTest, ChildrenJoinNoPostChain)
{
    if (NoDevice())
        GTEST_SKIP();
    AddLimiter(0.5f);
    m_limiter->m_maxColourR.m_value = 0.125f;
    // Inside both nodes' time ranges.
    m_combine->m_endTime = 100000;
    m_limiter->m_endTime = 100000;
    m_combine->Render(nullptr, m_ctx, &m_manager);
    ASSERT_EQ(m_manager.m_postProcesses.GetCount(), 1);
    EXPECT_EQ(m_manager.m_postProcesses[0].m_node, m_combine.get());
    // Evaluated: the child's envelope took its value.
    EXPECT_FLOAT_EQ(m_limiter->m_maxColourR.m_currentValue, 0.125f);
}

} // namespace
} // namespace Halvenmark::Fwd::CombineColourGradesGLTests
