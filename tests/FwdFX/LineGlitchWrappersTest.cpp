#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdBadDigitalPostProcess.h"
#include "FwdFX/PostProcess/FwdDataMoshPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the line glitches: their properties over the image
// effects' ones, the direction list and the shader class, and what reaches
// the engine node.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LineGlitchWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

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
    EXPECT_EQ(wrapper->GetName(), "Datamosh");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Datamosh");
    ExpectDirectionListAndShaderClass(*wrapper);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DataMoshPostProcess& engine = wrapper->GetNode();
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
    const Fwd::BadDigitalPostProcess::LineParameters p =
        Fwd::BadDigitalPostProcess::ParametersFor(100, 0.255f, 0.759f, 0.5f);
    EXPECT_EQ(p.minEffectPixel, 25);
    EXPECT_EQ(p.maxEffectPixel, 75);
    EXPECT_EQ(p.maxRepeatLength, 50);
    EXPECT_EQ(Fwd::BadDigitalPostProcess::ParametersFor(16, 0.0f, 1.0f, 0.0f).maxRepeatLength, 0);
    EXPECT_EQ(Fwd::LineGlitchPostProcess::LineLength(Fwd::LineGlitchPostProcess::kColumns, 20, 30), 30u);
    const Fwd::LineGlitchPostProcess::LineGroups rows =
        Fwd::LineGlitchPostProcess::LinePassGroups(Fwd::LineGlitchPostProcess::kRows, 20, 30);
    EXPECT_EQ(rows.x, 1u);
    EXPECT_EQ(rows.y, 30u);
}

} // namespace
} // namespace Halvenmark::FwdFX::LineGlitchWrapperTests
