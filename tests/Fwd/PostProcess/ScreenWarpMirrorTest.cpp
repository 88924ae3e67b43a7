#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/PostProcess/Distortion/ScreenWarpMirrorPostProcess.h"
#include "Fwd/Render/RenderContext.h"

// The screen warp's and the mirror's CPU side: envelopes, the wedge count
// the effect receives, the kaleidoscope's clock and the random tables.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ScreenWarpMirrorTests {
namespace {

TEST(ScreenWarpMirrorTest, WarpAndMirrorEnvelopesNameTheirSettingsInOrder)
{
    ScreenWarpPostProcess warp;
    MirrorPostProcess mirror;
    struct Case
    {
        BasePostProcessNode* node;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {&warp, {"Active", "Blend Amount", "Amount", "Inner Radius", "Outer Radius"}},
        {&mirror,
         {"Active", "Blend Amount", "Rotation", "Position X", "Position Y", "Num Mirrors", "Kalaidoscope Speed",
          "Kalaidoscope Offset"}},
    };
    for (const Case& c : cases)
    {
        Core::Envelope* envelopes[12] = {};
        ASSERT_EQ(c.node->GetEnvelopes(envelopes, 12), int32_t(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(envelopes[i]->m_name, c.names[i]);
    }
    EXPECT_FLOAT_EQ(mirror.m_kalaidoscopeSpeed.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(mirror.m_numMirrors.m_currentValue, 0.0f);
    EXPECT_EQ(MirrorPostProcess::TechniqueOf(0), std::string("ApplyMirror"));
    EXPECT_EQ(MirrorPostProcess::TechniqueOf(1), std::string("ApplySimpleKalaidoscope"));
    EXPECT_EQ(MirrorPostProcess::TechniqueOf(2), std::string("ApplyKalaidoscope"));
    EXPECT_EQ(MirrorPostProcess::TechniqueOf(3), nullptr);
    EXPECT_EQ(MirrorPostProcess::TechniqueOf(-1), nullptr);
}

// The full kaleidoscope divides pi by the count: a count of 0 (or NaN)
// would make every wedge angle undefined.
TEST(ScreenWarpMirrorTest, MirrorCountKeepsAMagnitudeOfAtLeastAThousandth)
{
    struct Case
    {
        float given, sent;
    };
    const Case cases[] = {{0.0f, 0.001f},   {-0.0f, 0.001f},  {0.0004f, 0.001f}, {-0.0004f, -0.001f},
                          {0.001f, 0.001f}, {3.0f, 3.0f},     {-2.5f, -2.5f},    {std::nanf(""), 0.001f}};
    for (const Case& c : cases)
    {
        const float sent = MirrorPostProcess::EffectiveMirrorCount(c.given);
        EXPECT_FLOAT_EQ(sent, c.sent) << c.given;
        EXPECT_TRUE(std::isfinite(3.14159265f / sent)) << c.given;
    }
}

// Locked, the time follows the timeline (and repeats with it); running, it
// adds speed x step each frame, so a paused document (step 0) freezes it
// and a loop keeps its phase. A disabled node leaves it alone.
TEST(ScreenWarpMirrorTest, KalaidoscopeTimeFollowsItsUpdateMode)
{
    MirrorPostProcess mirror;
    RenderContext ctx;
    auto frame = [&](float time, float step) {
        ctx.m_time = time;
        ctx.m_timeStep = step;
        // Without a render manager nothing is submitted; the clock still
        // moves.
        mirror.SubmitRenderJobs(ctx, nullptr);
        return mirror.m_kalaidoscopeTime;
    };
    mirror.m_kalaidoscopeSpeed.m_currentValue = 2.0f;
    EXPECT_DOUBLE_EQ(frame(1.5f, 0.1f), 3.0);
    EXPECT_DOUBLE_EQ(frame(0.25f, 0.1f), 0.5);
    EXPECT_DOUBLE_EQ(frame(0.25f, 0.0f), 0.5);

    mirror.m_updateTimeMode = MirrorPostProcess::kRunningLoopable;
    mirror.ResetKalaidoscopeTime();
    EXPECT_DOUBLE_EQ(mirror.m_kalaidoscopeTime, 0.0);
    EXPECT_DOUBLE_EQ(frame(1.0f, 0.25f), 0.5);
    EXPECT_DOUBLE_EQ(frame(1.25f, 0.25f), 1.0);
    // Paused: the same frame again and again.
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(frame(1.25f, 0.0f), 1.0);
    // The timeline loops back to 0; the phase carries on.
    EXPECT_DOUBLE_EQ(frame(0.0f, 0.25f), 1.5);

    mirror.m_enabled = 0;
    EXPECT_DOUBLE_EQ(frame(5.0f, 1.0f), 1.5);
}

} // namespace
} // namespace Halvenmark::Fwd::ScreenWarpMirrorTests
