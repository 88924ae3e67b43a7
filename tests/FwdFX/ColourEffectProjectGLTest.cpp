#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// The colour effects as a project holds them: each read from its text under
// the root of a 3D layer whose background is (0.8, 0.6, 0.4), and drawn by
// the scene's own frame, as the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ColourEffectProjectGLTests {
namespace {

constexpr uint32_t kColourFrameSize = 16;

using Testing::PostEffectLayer;
using Testing::StoredGroup;
using Testing::StoredProperty;

class ColourEffectProjectGLTest : public Testing::PostEffectProjectGLTest<kColourFrameSize>
{
};

TEST_F(ColourEffectProjectGLTest, StoredColourEffectsRewriteTheLayersBackground)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // 0.3086 × 204 + 0.6094 × 153 + 0.082 × 102.
    const float grey = 164.6f;
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
    };
    const Case cases[] = {
        {"colour correction, saturation 0", "7A056790-29BF-446a-B14C-148C81D8741B",
         StoredGroup("Levels", StoredProperty("Saturation", "1", "0")), {grey, grey, grey}},
        {"colour grading, global tint 0", "E0907B20-FEF7-474E-8AC3-F16FE5F558F8",
         StoredGroup("Global", StoredProperty("Global Tint", "4", "0,0,0,0")), {0, 0, 0}},
        // Without a table the image passes.
        {"colour lookup table, none chosen", "70720BC2-5005-46EF-AA26-140A55961BA3", "", {204, 153, 102}},
        {"film grading, tone map gamma 0", "72B736FD-BA10-4187-99D6-EF4C9EB425D1",
         StoredGroup("Attributes", StoredProperty("Tone Map Gamma", "1", "0")), {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(PostEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {0u, kColourFrameSize / 2, kColourFrameSize - 1})
            for (uint32_t x : {0u, kColourFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ColourEffectProjectGLTests
