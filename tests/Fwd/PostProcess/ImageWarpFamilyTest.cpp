#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Scenegraph/Render/RenderContext.h"

// The rules every image warp shares, on the CPU: the linear falloff and
// the animation clock.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImageWarpFamilyTests {
namespace {

TEST(ImageWarpFamilyTest, LinearFalloffFollowsItsRangeAndItsSign)
{
    struct Case
    {
        float distance, range, expected;
    };
    const Case cases[] = {
        {0.0f, 2.0f, 1.0f},    {1.0f, 2.0f, 0.5f},      {2.0f, 2.0f, 0.0f},     {5.0f, 2.0f, 0.0f},
        // A negative range turns the falloff inside out.
        {0.0f, -2.0f, 0.0f},   {1.0f, -2.0f, 0.5f},     {3.0f, -2.0f, 1.0f},
        // Range 0 moves nothing, at the centre too (no 0 / 0).
        {0.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 0.0f},      {0.0f, -0.0f, 0.0f},
        {1.0f, -1000.0f, 0.001f}, {1500.0f, -1000.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "d " << c.distance << " range " << c.range);
        const float f = ImageWarp::LinearFalloff(c.distance, c.range);
        ASSERT_TRUE(std::isfinite(f));
        EXPECT_NEAR(f, c.expected, 1e-6f);
    }
}

// Over one played second at 60 frames both modes reach rate × 1 s; a
// frame that repeats the previous frame's time (the timeline standing)
// still moves the accumulated clock by its step, and leaves the locked
// clock where the time puts it.
TEST(ImageWarpFamilyTest, ClockAccumulatesStepsOrFollowsTheTimecode)
{
    const float rate = 2.5f;
    const int32_t frames = 60;
    const float step = 1.0f / float(frames);
    double accumulated = 0.0, locked = 0.0;
    for (int32_t i = 1; i <= frames; ++i)
    {
        const float time = float(i) * step;
        ImageWarp::AdvanceClock(accumulated, ImageWarp::kRunningLoopable, rate, time, step);
        ImageWarp::AdvanceClock(locked, ImageWarp::kLockedToTimecode, rate, time, step);
    }
    EXPECT_NEAR(accumulated, rate * 1.0, 1e-5);
    EXPECT_NEAR(locked, rate * 1.0, 1e-6);

    const double before = accumulated;
    ImageWarp::AdvanceClock(accumulated, ImageWarp::kRunningLoopable, rate, 1.0f, step);
    EXPECT_NEAR(accumulated - before, double(rate) * double(step), 1e-9);
    ImageWarp::AdvanceClock(locked, ImageWarp::kLockedToTimecode, rate, 1.0f, step);
    EXPECT_NEAR(locked, rate * 1.0, 1e-6);
}

// The source texture is what the last connection active now offers for
// its kind, also when that is nothing; the node asking is never its own
// source.
TEST(ImageWarpFamilyTest, SourceTextureComesFromTheLastActiveSource)
{
    // The textures are reference counted, as the engine holds them.
    const auto firstHeld = Core::MakeRefAdopted(new D3D11::Texture());
    const auto secondHeld = Core::MakeRefAdopted(new D3D11::Texture());
    D3D11::Texture& first = *firstHeld;
    D3D11::Texture& second = *secondHeld;
    RenderToTextureNode a, b, c;
    a.m_secondaryTexture = &first;
    b.m_secondaryTexture = &second;
    for (RenderToTextureNode* node : {&a, &b, &c})
        node->SetEndTime(1000);
    Scenegraph::RenderContext ctx;
    ctx.m_sceneTime = 1.0f;
    ImageNodeInput input("Velocity Image", 1000);
    EXPECT_EQ(input.GetSourceTexture(ctx, nullptr), nullptr);
    input.AddNode(&a);
    input.AddNode(&b);
    EXPECT_EQ(input.GetSourceTexture(ctx, nullptr), &second);
    // The asking node is skipped, so the one before it decides.
    EXPECT_EQ(input.GetSourceTexture(ctx, &b), &first);
    // Outside its time window the last one does not count.
    ctx.m_sceneTime = 20.0f;
    b.SetEndTime(10000);
    EXPECT_EQ(input.GetSourceTexture(ctx, nullptr), &second);
    a.SetEndTime(100000);
    b.SetEndTime(1000);
    EXPECT_EQ(input.GetSourceTexture(ctx, nullptr), &first);
    // An active last source without a second image gives none.
    c.SetEndTime(100000);
    input.AddNode(&c);
    EXPECT_EQ(input.GetSourceTexture(ctx, nullptr), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::ImageWarpFamilyTests
