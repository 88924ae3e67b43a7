/*
 * Tests five glitch effect wrappers in a common pattern: compare the full property list, check the
 * editor's answers, initialise, then edit and read the engine node. WithImageEffectProperties
 * supplies the properties that all five share, and the block glitch and chroma glitch also share
 * BlockAmounts and ExpectBlockAmountsReachTheEngine. Choices and switches are read from plain
 * members after Load, while amounts go through envelopes. One further test needs no wrapper and
 * checks the arithmetic that turns fractions and image sizes into line-pass values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdBadDigitalPostProcess.h"
#include "FwdFX/PostProcess/FwdDataMoshPostProcess.h"
#include "FwdFX/PostProcess/FwdDigitalChromaGlitchPostProcess.h"
#include "FwdFX/PostProcess/FwdDigitalColourBlocksPostProcess.h"
#include "FwdFX/PostProcess/FwdMotionDataMoshPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the digital glitches: their properties over the image
// effects' ones, their lists, switches and shader class, and what reaches
// the engine node.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LineGlitchWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Wraps an effect's own properties in the shared ones, in declaration order: four general entries
// first, the effect's own in the middle, the four channel switches last. Three own properties
// therefore give a list of eleven. The order matters, because callers compare whole vectors.
std::vector<std::string> WithImageEffectProperties(std::vector<std::string> own)
{
    std::vector<std::string> all = {"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                    "Attributes / Blend Mode (RGB) = 1", "Attributes / Blend Mode (Alpha) = 1"};
    all.insert(all.end(), own.begin(), own.end());
    for (const char* channel :
         {"Affected Channels / Red = 1", "Affected Channels / Green = 1", "Affected Channels / Blue = 1",
          "Affected Channels / Alpha = 0"})
        all.push_back(channel);
    return all;
}

// A template, so that the concrete wrapper types can be passed as they are. It serves the two
// effects here that have a "Direction" property, and only asks questions, so it may run before
// Initialise.
template <typename Wrapper>
void ExpectDirectionListAndShaderClass(Wrapper& wrapper)
{
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Direction"), "0:Horizontal|1:Vertical");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Direction").m_widget, 3);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(LineGlitchWrappersTest, PixelSortingDeclaresThresholdDirectionAndShaderAndDrivesTheEngine)
{
    Core::Ref<FwdDataMoshPostProcess> wrapper = Core::MakeRefAdopted(new FwdDataMoshPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithImageEffectProperties({"Attributes / Brightness Threshold = 0.5", "Attributes / Direction = 0",
                                         "Attributes / Shader = 0"}));
    // The effect goes by the name "Datamosh" in the editor, although the test is named after pixel
    // sorting.
    EXPECT_EQ(wrapper->GetName(), "Datamosh");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Datamosh");
    ExpectDirectionListAndShaderClass(*wrapper);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DataMoshPostProcess& engine = wrapper->GetNode();
    // Direction is a plain integer member, so it can be read right after the load. The threshold
    // lives in an envelope and is checked through the helper.
    Testing::Load(*wrapper, "Direction", "1");
    EXPECT_EQ(engine.m_direction, 1);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Brightness Threshold", 0.25f, &engine.m_brightnessThreshold}});
}

TEST(LineGlitchWrappersTest, BadDigitalDeclaresItsBreaksDirectionAndShaderAndDrivesTheEngine)
{
    Core::Ref<FwdBadDigitalPostProcess> wrapper = Core::MakeRefAdopted(new FwdBadDigitalPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithImageEffectProperties({"Attributes / Break Threshold = 0.5", "Attributes / Break Pos Min = 0",
                                         "Attributes / Break Pos Max = 1", "Attributes / Max Repeat Length = 0.5",
                                         "Attributes / Direction = 0", "Attributes / Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Bad Digital");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Bad Digital");
    ExpectDirectionListAndShaderClass(*wrapper);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::BadDigitalPostProcess& engine = wrapper->GetNode();
    Testing::Load(*wrapper, "Direction", "1");
    EXPECT_EQ(engine.m_direction, 1);
    // The four values differ from each other and from their defaults, so two envelopes bound the
    // wrong way round, such as the minimum and maximum positions, would be caught.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Break Threshold", 0.75f, &engine.m_breakThreshold},
                                        {"Break Pos Min", 0.125f, &engine.m_breakPosMin},
                                        {"Break Pos Max", 0.875f, &engine.m_breakPosMax},
                                        {"Max Repeat Length", 0.25f, &engine.m_maxRepeatLength}});
}

// The line-pass variables: positions and repeat length are fractions of
// the line, truncated.
TEST(LineGlitchWrappersTest, BadDigitalTakesItsStretchAndRepeatAsFractionsOfTheLine)
{
    // The fractions are chosen to tell truncation from rounding. On a line of 100 pixels, 0.255
    // gives 25.5 and must become 25, and 0.759 gives 75.9 and must become 75, where rounding would
    // give 76. The repeat length is simply 0.5 of 100, which is 50.
    const Fwd::BadDigitalPostProcess::LineParameters p =
        Fwd::BadDigitalPostProcess::ParametersFor(100, 0.255f, 0.759f, 0.5f);
    EXPECT_EQ(p.minEffectPixel, 25);
    EXPECT_EQ(p.maxEffectPixel, 75);
    EXPECT_EQ(p.maxRepeatLength, 50);
    // A zero fraction gives a repeat length of 0; it is not raised to a minimum of one pixel, so
    // code that uses the value has to cope with zero.
    EXPECT_EQ(Fwd::BadDigitalPostProcess::ParametersFor(16, 0.0f, 1.0f, 0.0f).maxRepeatLength, 0);
    // For an image 20 wide and 30 high, a column is as long as the image is high, so its length is
    // 30.
    EXPECT_EQ(Fwd::LineGlitchPostProcess::LineLength(Fwd::LineGlitchPostProcess::kColumns, 20, 30), 30u);
    const Fwd::LineGlitchPostProcess::LineGroups rows =
        Fwd::LineGlitchPostProcess::LinePassGroups(Fwd::LineGlitchPostProcess::kRows, 20, 30);
    // Working on rows takes one group across and one for each of the 30 rows, so a single group
    // handles a whole line.
    EXPECT_EQ(rows.x, 1u);
    EXPECT_EQ(rows.y, 30u);
}

// The defaults that both block effects declare. Only the block size differs, 32 for one and 16 for
// the other, so it is a parameter; it is text because the list is compared as printed strings.
std::vector<std::string> BlockAmounts(const char* blockSize)
{
    return {std::string("Attributes / Block Size = ") + blockSize, "Attributes / Breakup Amount = 0.1",
            "Attributes / Breakup Frame Amount = 0.5", "Attributes / Breakup Size = 0.5",
            "Attributes / Displace Amount = 0.5", "Attributes / Glitch Rate = 15", "Attributes / Glitch Duration = 0.3"};
}

// Works for either wrapper, because both engine nodes can be bound to a BlockGlitchPostProcess
// reference. The wrapper must already be initialised. Each value differs from the defaults of both
// effects, so an edit that never arrives cannot pass by chance.
template <typename Wrapper>
void ExpectBlockAmountsReachTheEngine(Wrapper& wrapper)
{
    Fwd::BlockGlitchPostProcess& engine = wrapper.GetNode();
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Block Size", 8.0f, &engine.m_blockSize},
                                        {"Breakup Amount", 0.2f, &engine.m_breakupAmount},
                                        {"Breakup Frame Amount", 0.3f, &engine.m_breakupFrameAmount},
                                        {"Breakup Size", 0.4f, &engine.m_breakupSize},
                                        {"Displace Amount", 0.6f, &engine.m_displaceAmount},
                                        {"Glitch Rate", 5.0f, &engine.m_glitchRate},
                                        {"Glitch Duration", 0.7f, &engine.m_glitchDuration}});
}

TEST(LineGlitchWrappersTest, BlockGlitchDeclaresItsAmountsAndShaderAndDrivesTheEngine)
{
    Core::Ref<FwdDigitalColourBlocksPostProcess> wrapper = Core::MakeRefAdopted(new FwdDigitalColourBlocksPostProcess);
    std::vector<std::string> own = BlockAmounts("32");
    // The shader comes after the shared amounts, so it is appended last: eight own entries,
    // sixteen with the image effect ones.
    own.push_back("Attributes / Shader = 0");
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper), WithImageEffectProperties(own));
    EXPECT_EQ(wrapper->GetName(), "Digital Block Glitch");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Digital Block Glitch");
    ASSERT_TRUE(wrapper->Initialise());
    ExpectBlockAmountsReachTheEngine(*wrapper);
}

TEST(LineGlitchWrappersTest, ChromaGlitchDeclaresItsModesAndDrivesTheEngine)
{
    Core::Ref<FwdDigitalChromaGlitchPostProcess> wrapper = Core::MakeRefAdopted(new FwdDigitalChromaGlitchPostProcess);
    std::vector<std::string> own = BlockAmounts("16");
    // The chroma glitch adds its three settings between the shared amounts and the shader, which
    // makes eleven own entries and nineteen in all. Appending them in another order would fail the
    // comparison.
    for (const char* more : {"Attributes / Glitch Level Blend = 0.5", "Attributes / Hold Glitch Frames = 0",
                             "Attributes / Colour Channel Mode = 0", "Attributes / Shader = 0"})
        own.push_back(more);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper), WithImageEffectProperties(own));
    // It reports the block glitch's type name.
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Digital Block Glitch");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Colour Channel Mode"),
              "0:Red / Green+Blue|1:Luminance Dark / Light|2:No Split");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Hold Glitch Frames").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DigitalChromaGlitchPostProcess& engine = wrapper->GetNode();
    // With the default settings, the blend amount is reported as off. It has to be asked before
    // the two loads below, after which the answer must be true.
    EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Glitch Level Blend").m_kind12Flag);
    Testing::Load(*wrapper, "Colour Channel Mode", "1");
    Testing::Load(*wrapper, "Hold Glitch Frames", "1");
    EXPECT_EQ(engine.m_colourChannelMode, 1);
    EXPECT_EQ(engine.m_holdGlitchFrames, 1);
    EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Glitch Level Blend").m_kind12Flag);
    // Runs after the chroma settings have been changed, so the shared amounts must still arrive
    // with channel mode 1 and held frames switched on.
    ExpectBlockAmountsReachTheEngine(*wrapper);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Glitch Level Blend", 0.25f, &engine.m_glitchLevelBlend}});
    // The number is a "Colour Channel Mode" value, in the order of the options above: 0 splits red
    // from green and blue, 1 splits by luminance, 2 does not split. The names must match
    // techniques in the shader, so a new mode needs both an option and a technique.
    EXPECT_STREQ(Fwd::DigitalChromaGlitchPostProcess::ScreenTechnique(0), "CopyToScreen");
    EXPECT_STREQ(Fwd::DigitalChromaGlitchPostProcess::ScreenTechnique(1), "CopyToScreenLumSplit");
    EXPECT_STREQ(Fwd::DigitalChromaGlitchPostProcess::ScreenTechnique(2), "CopyToScreenAll");
}

TEST(LineGlitchWrappersTest, MotionDatamoshDeclaresItsAmountsSwitchAndShaderAndDrivesTheEngine)
{
    Core::Ref<FwdMotionDataMoshPostProcess> wrapper = Core::MakeRefAdopted(new FwdMotionDataMoshPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithImageEffectProperties({"Attributes / Velocity Scale = 0.5", "Attributes / Hold Time = 1",
                                         "Attributes / Velocity Update Rate = 25",
                                         "Attributes / Use Scene Motion Vectors = 0", "Attributes / Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Motion Datamosh");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Use Scene Motion Vectors").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::MotionDataMoshPostProcess& engine = wrapper->GetNode();
    // This switch is a plain member, so it is checked at once, while the three amounts below are
    // envelopes.
    Testing::Load(*wrapper, "Use Scene Motion Vectors", "1");
    EXPECT_EQ(engine.m_useSceneMotionVectors, 1);
    // The declared defaults are 0.5, 1 and 25, so 2, 3 and 10 each show a real change. The hold
    // time of 3 and velocity scale of 2 also show that neither is capped at 1.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Velocity Scale", 2.0f, &engine.m_velocityScale},
                                        {"Hold Time", 3.0f, &engine.m_holdTime},
                                        {"Velocity Update Rate", 10.0f, &engine.m_velocityUpdateRate}});
    // "Reset Hold" keeps its default: no property drives it.
    EXPECT_FLOAT_EQ(engine.m_resetHold.m_currentValue, 0.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX::LineGlitchWrapperTests
