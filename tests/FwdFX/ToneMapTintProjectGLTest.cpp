#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// Tone mapping, local contrast, tint, invert and strobe as a project holds
// them: each read from its text under the root of a 3D layer whose
// background is (0.8, 0.6, 0.4), and drawn by the scene's own frame, as
// the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ToneMapTintProjectGLTests {
namespace {

constexpr uint32_t kToneTintFrameSize = 16;

using Testing::StoredProperty;

std::string Attributes(const std::string& properties)
{
    return Testing::StoredGroup("Attributes", properties);
}

// The layer with deferred rendering on the root when asked.
std::string EffectLayer(const char* classId, const std::string& groups, bool deferred)
{
    return Testing::PostEffectLayer(classId, groups,
                                    deferred ? StoredProperty("Deferred Rendering", "1", "1") : std::string());
}

class ToneMapTintProjectGLTest : public Testing::PostEffectProjectGLTest<kToneTintFrameSize>
{
};

TEST_F(ToneMapTintProjectGLTest, StoredToneMapLocalContrastTintInvertAndStrobeRewriteTheLayersBackground)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const auto linear = [](float c) { return 255.0f * std::pow(c, 2.2f); };
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
        bool deferred = false;
    };
    const Case cases[] = {
        // The pass-through linearises a scene lit in gamma space. Tone
        // mapping runs where the frame has the deferred geometry pass.
        {"tone map, pass-through", "7AE83B6F-4B36-4BE2-9BFB-5BBF8A9C4E70",
         Attributes(StoredProperty("Tone Map Mode", "1", "0")),
         {linear(0.8f), linear(0.6f), linear(0.4f)},
         true},
        // A flat background has no detail to raise.
        {"local contrast, flat", "FF87CF4F-1A13-4DBB-AAE3-26E071657012",
         Attributes(StoredProperty("Contrast", "1", "3") + StoredProperty("Local Area Size", "1", "100")),
         {204, 153, 102}},
        {"tint, half red", "B575CA0F-EED6-4E95-B4D0-659C41B85713",
         Attributes(StoredProperty("Colour", "4", "0.5,1,1,1")), {102, 153, 102}},
        {"invert", "00AF17FE-0CC4-4867-92BF-E5BA21C222D4", "", {51, 102, 153}},
        // Four strobes a second: showing at 0.3 s, half way to white.
        {"strobe", "B3030729-95EE-44D5-961B-5EA51E0D439A",
         Attributes(StoredProperty("Blend Amount", "1", "0.5") + StoredProperty("Rate", "1", "4") +
                    StoredProperty("Time Mode", "1", "1")),
         {229.5f, 204, 178.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(EffectLayer(c.classId, c.groups, c.deferred)));
        for (uint32_t y : {0u, kToneTintFrameSize / 2, kToneTintFrameSize - 1})
            for (uint32_t x : {0u, kToneTintFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ToneMapTintProjectGLTests
