#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// The VHS blur and scanlines, the line distortion, the screen warp and the
// mirror as a project holds them: each read from its text under the root of
// a 3D layer whose background is (0.8, 0.6, 0.4), and drawn by the scene's
// own frame, as the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VHSLineWarpProjectGLTests {
namespace {

constexpr uint32_t kWarpFrameSize = 16;

using Testing::PostEffectLayer;
using Testing::StoredGroup;
using Testing::StoredProperty;

class VHSLineWarpProjectGLTest : public Testing::PostEffectProjectGLTest<kWarpFrameSize>
{
};

TEST_F(VHSLineWarpProjectGLTest, StoredWarpsAndTapeEffectsRunInTheLayersChain)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
        // At the top left pixel, where the border fade may act.
        float corner[3];
    };
    const Case cases[] = {
        // A flat image stays flat under any blur; the gains are 1.4, 1 and
        // 1.2 with the defaults (red saturates).
        {"VHS blur, defaults", "2EFAD670-DB6E-4F80-B5BD-A3ACE4EC904B", "", {255, 153, 122.4f}, {255, 153, 122.4f}},
        // Without an amount only the brightening by 1 + intensity is left.
        {"VHS scanlines, amount 0", "3BA04E89-5099-49AC-AED7-6A97F322A042",
         StoredGroup("Attributes", StoredProperty("Amount", "1", "0") + StoredProperty("Intensity", "1", "0.25")),
         {255, 191.25f, 127.5f},
         {255, 191.25f, 127.5f}},
        // No cell passes the threshold: only transparent black is left.
        {"line distortion, threshold 1", "86B5E9CA-E2C2-4CB5-A22E-122B97BF0262",
         StoredGroup("Attributes", StoredProperty("Threshold", "1", "1")), {0, 0, 0}, {0, 0, 0}},
        // The flat image stays flat near the centre; the corner lies past
        // the outer radius, is pushed out of the image and fades to black.
        {"screen warp, defaults", "0A6E9049-D843-42A4-BFD3-9F9D9ACEB12C", "", {204, 153, 102}, {0, 0, 0}},
        // Wedges of a flat image are flat; added to the layer they double
        // it.
        {"mirror, full kaleidoscope", "2DD977EE-68B5-4902-A5F4-5CC5C7F21E68",
         StoredGroup("Attributes", StoredProperty("Mode", "1", "2") + StoredProperty("Num Mirrors", "1", "3") +
                                     StoredProperty("Blend Mode (RGB)", "1", "2")),
         {255, 255, 204},
         {255, 255, 204}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(PostEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {kWarpFrameSize / 2 - 1, kWarpFrameSize / 2})
            for (uint32_t x : {kWarpFrameSize / 2 - 1, kWarpFrameSize / 2})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Channel(0, 0, ch), c.corner[ch], 2.0f) << "corner channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::VHSLineWarpProjectGLTests
