#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport/PostEffectProjectGLTest.h"

// The noise effect and the two distortions as a project holds them: read
// from the text of a 3D layer whose background is (0.8, 0.6, 0.4) and drawn
// by the scene's own frame, as the player draws them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::NoiseDistortionProjectGLTests {
namespace {

constexpr uint32_t kGrainFrameSize = 16;

std::string GrainProperty(const char* name, const char* value)
{
    return Testing::StoredProperty(name, "1", value);
}

// The layer holding the effect with the "Attributes" given.
std::string GrainLayer(const char* classId, const std::string& attributes)
{
    return Testing::PostEffectLayer(classId, Testing::StoredGroup("Attributes", attributes));
}

class NoiseDistortionProjectGLTest : public Testing::PostEffectProjectGLTest<kGrainFrameSize>
{
};

TEST_F(NoiseDistortionProjectGLTest, StoredNoiseAndDistortionsRunInTheLayersFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string attributes;
        float expected[3];
    };
    const Case cases[] = {
        // Unlit grain is black: added, it leaves the background; blended at
        // full amount, it replaces it.
        {"noise, amount 0, additive", "E0E20C18-65FC-494D-BA75-67D95FCF63FB",
         GrainProperty("Amount", "0") + GrainProperty("Blend Mode (RGB)", "2"), {204, 153, 102}},
        {"noise, amount 0, blend", "E0E20C18-65FC-494D-BA75-67D95FCF63FB", GrainProperty("Amount", "0"), {0, 0, 0}},
        // Every cell lit, the speckle white over the background.
        {"noise, RGB speckle at amount 1", "E0E20C18-65FC-494D-BA75-67D95FCF63FB",
         GrainProperty("Amount", "1") + GrainProperty("RGB Noise", "1"), {255, 255, 255}},
        // A flat background sheared is the same background; added to itself
        // it doubles.
        {"RGB distortion, additive", "41FE7316-7FA2-411A-884E-2F5B9F503F0A", GrainProperty("Blend Mode (RGB)", "2"),
         {255, 255, 204}},
        {"distortion, additive", "5955509D-B17D-4655-AE7E-9BC8AB46185C", GrainProperty("Blend Mode (RGB)", "2"),
         {255, 255, 204}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(GrainLayer(c.classId, c.attributes)));
        for (uint32_t y : {0u, kGrainFrameSize / 2, kGrainFrameSize - 1})
            for (uint32_t x : {0u, kGrainFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::NoiseDistortionProjectGLTests
