#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// The colour limiter, the colour-grade combination and the colour keys as a
// project holds them: each read from its text under the root of a 3D layer
// whose background is (0.8, 0.6, 0.4), and drawn by the scene's own frame.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ColourLimiterKeyProjectGLTests {
namespace {

constexpr uint32_t kKeyFrameSize = 16;

using Testing::PostEffectLayer;
using Testing::StoredGroup;
using Testing::StoredProperty;

class ColourLimiterKeyProjectGLTest : public Testing::PostEffectProjectGLTest<kKeyFrameSize>
{
};

TEST_F(ColourLimiterKeyProjectGLTest, StoredEffectsRewriteTheLayersBackground)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
    };
    const Case cases[] = {
        {"colour limiter, maximum 0.5", "CE105EDB-AA07-4F91-B1E1-0C92B074D02F",
         StoredGroup("Attributes", StoredProperty("Max Colour", "4", "0.5,0.5,0.5,1")), {127.5f, 127.5f, 102.0f}},
        // The background is 0.2 from the key: replaced to 0.5 of the way.
        {"replace colour, near key", "16431FD0-CB7E-427C-9B13-9DC72DEE67FA",
         StoredGroup("Attributes", StoredProperty("Colour", "4", "0.8,0.6,0.6,1") +
                                       StoredProperty("Replace Colour", "4", "0,0,0,1") +
                                       StoredProperty("Threshold", "1", "0.15")),
         {102.0f, 76.5f, 51.0f}},
        // A mask of 0.5 in colour and alpha, shown over black: 0.25.
        {"key colour mask, mask only", "DE630F41-CAD2-46D5-96BC-3F66CD3D852D",
         StoredGroup("Attributes", StoredProperty("Key Colour", "4", "0.8,0.6,0.5,1") +
                                       StoredProperty("Output Mask Only", "1", "1")),
         {63.75f, 63.75f, 63.75f}},
        // Without children the table is the identity at 1/31 steps.
        {"combine colour grades, no children", "0C421198-AA7C-4855-B254-7B3789D148BC", "",
         {25.0f / 31.0f * 255.0f, 19.0f / 31.0f * 255.0f, 12.0f / 31.0f * 255.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(PostEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {0u, kKeyFrameSize / 2, kKeyFrameSize - 1})
            for (uint32_t x : {0u, kKeyFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ColourLimiterKeyProjectGLTests
