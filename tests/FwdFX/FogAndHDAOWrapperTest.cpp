/*
 * Checks two screen-space post effects in the same two stages: what a new wrapper declares and
 * answers, and then what its engine node holds after Initialise and a series of edits. Single
 * numbers are checked through envelopes, while the two fog colours sit in plain arrays that are
 * read channel by channel. The declaration tests need no Initialise; the edit tests call it before
 * they touch the engine node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"
#include "Fwd/ScreenSpaceLighting/HDAONode.h"
#include "FwdFX/ScreenSpaceLighting/FwdFogScatteringPostProcess.h"
#include "FwdFX/ScreenSpaceLighting/FwdHDAOPostProcessNode.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(FogScatteringWrapperTest, DeclaresTheAttributesWithTheirDefaultsAndQueries)
{
    // The ref adopts the new object and owns it until the test ends.
    auto wrapper = Core::MakeRefAdopted(new FwdFogScatteringPostProcess);
    // An entry holds the group, the name and the default as one text, and the order counts. A
    // property that moves to another group fails here even if its name and value stay the same.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{
                  "Attributes / Shader = 0", "Attributes / Fog Colour = 0.6,0.6,0.6,1",
                  "Attributes / Sun Colour = 1,0.8,0.5,1", "Attributes / Fog Density = 0.2",
                  "Attributes / Blend Amount = 0.2", "Attributes / Sun Intensity = 1", "Attributes / Sun Falloff = 0.5",
                  "Attributes / Fog Height Offset = 0", "Attributes / Max Distance = 300",
                  "Attributes / Max Fog Intensity = 10", "Attributes / Sun Heading = 0", "Attributes / Sun Pitch = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Fog Scattering");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Fog Scattering");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    for (const char* colour : {"Fog Colour", "Sun Colour"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour) << colour;
    // Puts the limits of an angle next to its name, so that one loop serves both.
    struct Range
    {
        const char* name;
        float min, max;
    };
    // The two angles carry their ranges on the properties themselves.
    for (const Range& range : {Range{"Sun Heading", -180.0f, 180.0f}, Range{"Sun Pitch", -90.0f, 90.0f}})
    {
        const FXBase::PropertyNumber* angle = Testing::Number(*wrapper, kAttributes, range.name);
        // A misspelt or missing property leaves the test here, before the pointer is used for the
        // range.
        ASSERT_NE(angle, nullptr) << range.name;
        EXPECT_FLOAT_EQ(angle->GetRangeMin(), range.min) << range.name;
        EXPECT_FLOAT_EQ(angle->GetRangeMax(), range.max) << range.name;
    }
}

TEST(FogScatteringWrapperTest, EditsReachTheEngineNode)
{
    auto wrapper = Core::MakeRefAdopted(new FwdFogScatteringPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FogScatteringPostProcess& engine = wrapper->GetNode();
    // The defaults' colours are copied at initialisation.
    EXPECT_FLOAT_EQ(engine.m_fogScatterColour[0], 0.6f);
    // The declared sun colour is 1,0.8,0.5,1, so channel 1 must be 0.8 and channel 2 must be 0.5.
    // Unequal channels show that the order is kept, which the equal 0.6 values of the fog colour
    // could not.
    EXPECT_FLOAT_EQ(engine.m_sunlightColour[1], 0.8f);
    EXPECT_FLOAT_EQ(engine.m_sunlightColour[2], 0.5f);
    // The height offset of -3 and the pitch of -30 also show that negative values get through with
    // their sign.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Fog Density", 0.5f, &engine.m_fogDensity},
                                        {"Blend Amount", 0.75f, &engine.m_blendAmount},
                                        {"Sun Intensity", 2.0f, &engine.m_sunIntensity},
                                        {"Sun Falloff", 0.25f, &engine.m_sunFalloff},
                                        {"Fog Height Offset", -3.0f, &engine.m_fogHeightOffset},
                                        {"Max Distance", 40.0f, &engine.m_maxDistance},
                                        {"Max Fog Intensity", 0.5f, &engine.m_maxFogIntensity},
                                        {"Sun Heading", 45.0f, &engine.m_sunHeading},
                                        {"Sun Pitch", -30.0f, &engine.m_sunPitch}});
    // Colours are edited one channel at a time, with the channel as the last argument, and the
    // array has the new value straight after the edit. Index 1 is the second channel of the sun
    // colour, index 3 the fourth of the fog colour.
    Testing::Edit(*wrapper, kAttributes, "Sun Colour", 0.25f, 1);
    EXPECT_FLOAT_EQ(engine.m_sunlightColour[1], 0.25f);
    Testing::Edit(*wrapper, kAttributes, "Fog Colour", 0.125f, 3);
    EXPECT_FLOAT_EQ(engine.m_fogScatterColour[3], 0.125f);
    // No "Shader" resource: the built-in effect.
    EXPECT_EQ(engine.m_shader, nullptr);
    // The node's type id has to be a multiple of the base post-process id. Whoever changes either
    // id must keep that factor, or the remainder is no longer 0.
    EXPECT_EQ(engine.GetNodeTypeId() % Fwd::BasePostProcessNode::m_nodeTypeId, 0u);
}

TEST(HDAOWrapperTest, DeclaresTheAttributesWithTheirDefaultsAndQueries)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHDAOPostProcessNode);
    // The defaults are compared as text here as well, so "1.0" must not become "1".
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Intensity = 1.0",
                                        "Attributes / Normal Scale = 1.0", "Attributes / Reject Radius = 5.0",
                                        "Attributes / Accept Radius = 0.0", "Attributes / Accept Angle = 10.0"}));
    EXPECT_EQ(wrapper->GetName(), "HD Ambient Occlusion");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "HD Ambient Occlusion");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // Intensity is a free number: the option text is empty because there is no list to choose
    // from.
    EXPECT_TRUE(Testing::Options(*wrapper, kAttributes, "Intensity").empty());
}

TEST(HDAOWrapperTest, EditsReachTheEngineNode)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHDAOPostProcessNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::HDAONode& engine = wrapper->GetNode();
    // The new values differ from the declared defaults, so an envelope still holding its default
    // fails. Accept Radius, for instance, goes from 0.0 to 0.25.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 0.5f, &engine.m_intensity},
                                        {"Normal Scale", 2.0f, &engine.m_normalScale},
                                        {"Reject Radius", 3.0f, &engine.m_rejectRadius},
                                        {"Accept Radius", 0.25f, &engine.m_acceptRadius},
                                        {"Accept Angle", 0.75f, &engine.m_acceptAngle}});
    // No shader resource was assigned, so the engine has no override, just as with the fog effect.
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.GetNodeTypeId() % Fwd::BasePostProcessNode::m_nodeTypeId, 0u);
}

} // namespace
} // namespace Halvenmark::FwdFX
