#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// The transform image effect and the control-point warps as a project
// holds them: each read from its text under the root of a 3D layer whose
// background is (0.8, 0.6, 0.4), and drawn by the scene's own frame, as the
// player draws it. The Bezier warp's points are stored under their older
// names.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ControlPointTransformProjectGLTests {
namespace {

constexpr uint32_t kFrameSize = 16;

using Testing::PostEffectLayer;
using Testing::StoredGroup;
using Testing::StoredProperty;

class ControlPointTransformProjectGLTest : public Testing::PostEffectProjectGLTest<kFrameSize>
{
};

// Each effect keeps the flat image at the centre of the frame and clears
// the top-left corner: squeezed and clipped, or folded away from it.
TEST_F(ControlPointTransformProjectGLTest, StoredEffectsClearTheCornerTheyLeave)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
    };
    const Case cases[] = {
        {"transform image, half width, clipped", "5BDBFDDD-E9E2-4045-9B03-DEB9A8B59811",
         StoredGroup("Attributes", StoredProperty("Wrap Mode X", "1", "2")) +
             StoredGroup("Transform", StoredProperty("Scale X", "1", "0.5"))},
        {"Bezier warp, top-left corner moved in", "8FEBC908-AE07-42B6-8467-CC0847D82CC6",
         StoredGroup("Corner Control Points", StoredProperty("Point 2 X", "1", "0.25") +
                                                  StoredProperty("Point 2 Y", "1", "0.75"))},
        {"four point warp, top-left point moved in", "C2F94674-9EED-4B07-8992-BFBFB9A041CB",
         StoredGroup("Control Points", StoredProperty("Point 2 X", "1", "0.25") +
                                           StoredProperty("Point 2 Y", "1", "0.75"))},
    };
    const float flat[3] = {204, 153, 102};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(PostEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {kFrameSize / 2 - 1, kFrameSize / 2})
            for (uint32_t x : {kFrameSize / 2 - 1, kFrameSize / 2})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), flat[ch], 2.0f) << x << "," << y << " channel " << ch;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Channel(0, 0, ch), 0.0f, 2.0f) << "corner channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ControlPointTransformProjectGLTests
