/*
 * Builds each of four image warp wrappers and checks it in two stages. As constructed, the wrapper
 * must already carry its name, its properties with their defaults and its answers to property
 * queries; after Initialise, property values loaded or edited in the wrapper must show up in the
 * engine node that GetNode returns. The two helpers hold what the tests have in common: the tail
 * of the attribute list, and the alpha and shader settings. Each test makes its own wrapper and
 * shares no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "FwdFX/PostProcess/FwdBumpMapImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFieldPositionImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFieldWarpPostProcess.h"
#include "FwdFX/PostProcess/FwdStretchPostProcessNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the field warp, the field position-based warp, the
// bump map warp and the stretch: what each wrapper declares, what its
// update hands the engine node.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::FieldWarpWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The last `count` properties of the group.
std::vector<std::string> LastDeclared(FXBase::Node& node, size_t count)
{
    // Each entry is text of the form "Name = default", so a comparison pins the name, the default
    // as it was written and the position in one go.
    const std::vector<std::string> all = Testing::Declared(node, kAttributes);
    // With 12 entries and a count of 5 this keeps entries 7 to 11. If there are fewer than count,
    // the whole list comes back, which avoids stepping before begin() and lets the failing
    // comparison print what is there.
    return all.size() < count ? all : std::vector<std::string>(all.end() - long(count), all.end());
}

// Has to return void because ASSERT_NE returns from the function it stands in. A missing "Alpha"
// therefore ends this helper only, and the calling test carries on with its next line.
void ExpectAlphaAffected(FwdBaseVideoProcessingNode& wrapper)
{
    FXBase::Property* alpha = wrapper.FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetValueString(), "1");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(FieldWarpWrappersTest, FieldWarpDeclaresItsPushAndDrivesTheEngine)
{
    // Nothing is initialised yet, so the checks up to Initialise see the wrapper as its
    // constructor left it.
    Core::Ref<FwdFieldWarpPostProcess> wrapper = Core::MakeRefAdopted(new FwdFieldWarpPostProcess);
    EXPECT_EQ(LastDeclared(*wrapper, 5), (std::vector<std::string>{"Amount = 1", "Inner Radius = 0",
                                                                   "Outer Radius = 1", "Use Velocities = 0",
                                                                   "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Field Warp");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Field Warp");
    ExpectAlphaAffected(*wrapper);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Use Velocities").m_widget,
              WrapperQueries::kWidgetSwitch);
    ASSERT_TRUE(wrapper->Initialise());
    // The engine node is fetched once Initialise has succeeded. The reference is used for the rest
    // of the test, so the wrapper has to stay alive that long.
    Fwd::FieldWarpPostProcess& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_channelMask, Fwd::BasePostProcessNode::kAllChannels);
    EXPECT_FALSE(engine.IsImageProcessor());
    // Read before and after the load: 0 matches the declared default, and the later 1 can only
    // come from the loaded text.
    EXPECT_EQ(engine.m_useVelocities, 0);
    Testing::Load(*wrapper, "Use Velocities", "1");
    EXPECT_EQ(engine.m_useVelocities, 1);
    // Each entry gives a property, the value to edit in and the envelope that has to receive it.
    // The values differ from the defaults 1, 0 and 1 and from one another, so an edit that is lost
    // or lands in the wrong envelope shows up.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.5f, &engine.m_amount},
                                        {"Inner Radius", 0.2f, &engine.m_innerRadius},
                                        {"Outer Radius", 0.8f, &engine.m_outerRadius}});
    // The engine lists "Source Field" before the envelope inputs.
    Core::NodeInput* inputs[8] = {};
    // The count is asserted first because inputs[0] is only meaningful when at least one input was
    // written; 8 is the room in the array.
    ASSERT_GE(engine.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &engine.m_sourceFieldInput);
    // The id asked about is a multiple of the field node's id, not the id itself. An input that
    // accepted only an equal id would fail here.
    EXPECT_TRUE(engine.m_sourceFieldInput.AllowsNodeType(Fwd::FieldNode::m_nodeTypeId * 3));
    EXPECT_TRUE(engine.m_sourceFieldInput.AllowsNodeType(Fwd::FlowFieldNode::m_nodeTypeId * 3));
}

TEST(FieldWarpWrappersTest, FieldPositionWarpDeclaresItsSimulationAndClampsItsSize)
{
    Core::Ref<FwdFieldPositionImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdFieldPositionImageWarpNode);
    EXPECT_EQ(LastDeclared(*wrapper, 8),
              (std::vector<std::string>{"Simulation Speed = 1", "Velocity Scale = 1", "Displacement Scale = 1",
                                        "Velocity Dampening = 0", "Brightness = 0", "Width = 0", "Height = 0",
                                        "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Field Position-Based Warp");
    ExpectAlphaAffected(*wrapper);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FieldPositionImageWarpNode& engine = wrapper->GetNode();
    struct Case
    {
        const char* text;
        int32_t engine;
    };
    // Sizes are held to the range 0 to 8192: 64 passes through, 10000 comes down to 8192, -5 comes
    // up to 0, and the two limits stay as they are.
    const Case sizes[] = {{"64", 64}, {"10000", 8192}, {"8192", 8192}, {"-5", 0}, {"0", 0}};
    for (const Case& c : sizes)
    {
        SCOPED_TRACE(c.text);
        Testing::Load(*wrapper, "Width", c.text);
        Testing::Load(*wrapper, "Height", c.text);
        EXPECT_EQ(engine.m_simulationWidth, c.engine);
        EXPECT_EQ(engine.m_simulationHeight, c.engine);
    }
    // No depth is loaded in this test, so the width and height loads must leave it at 0.
    EXPECT_EQ(engine.m_simulationDepth, 0);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Simulation Speed", 2.0f, &engine.m_simulationSpeed},
                                        {"Velocity Scale", 0.5f, &engine.m_velocityScale},
                                        {"Displacement Scale", 3.0f, &engine.m_displacementScale},
                                        {"Velocity Dampening", 0.25f, &engine.m_velocityDampening},
                                        {"Brightness", 0.1f, &engine.m_brightness}});
}

TEST(FieldWarpWrappersTest, BumpMapWarpDeclaresItsAmountsAndDrivesTheEngine)
{
    Core::Ref<FwdBumpMapImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdBumpMapImageWarpNode);
    // Defaults are compared as text, so "1.0f" keeps its suffix here and "1" would not match it.
    EXPECT_EQ(LastDeclared(*wrapper, 5),
              (std::vector<std::string>{"Displacement Amount = 0.05", "Falloff Range = 1000",
                                        "Displacement X Amount = 1.0f", "Displacement Y Amount = 1.0f",
                                        "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Bump Map Warp");
    ExpectAlphaAffected(*wrapper);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::BumpMapWarpNode& engine = wrapper->GetNode();
    // The wrapper's range reaches the engine, whose own default is 0.
    EXPECT_FLOAT_EQ(engine.m_falloffRange.GetValue(), 1000.0f);
    // Shows that the default text "1.0f" is read as the number 1, suffix and all. Both value
    // checks have to come before the edits below, which overwrite these envelopes.
    EXPECT_FLOAT_EQ(engine.m_displacementXAmount.GetValue(), 1.0f);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Displacement Amount", 0.2f, &engine.m_displacementAmount},
                                        {"Falloff Range", 3.0f, &engine.m_falloffRange},
                                        {"Displacement X Amount", 0.5f, &engine.m_displacementXAmount},
                                        {"Displacement Y Amount", -1.0f, &engine.m_displacementYAmount}});
    Core::NodeInput* inputs[8] = {};
    // The order of the inputs is part of what is pinned: the image comes first and the falloff
    // second.
    ASSERT_GE(engine.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &engine.m_imageNode);
    EXPECT_EQ(inputs[1], &engine.m_falloffNode);
    Core::Envelope* envelopes[16] = {};
    // The count must be exactly six, so adding an envelope to the engine node means changing this
    // test. The two checked below sit at positions 2 and 3, which also fixes that two others come
    // before them.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 16), 6);
    EXPECT_EQ(envelopes[2], &engine.m_displacementAmount);
    EXPECT_EQ(envelopes[3], &engine.m_falloffRange);
}

TEST(FieldWarpWrappersTest, StretchDeclaresItsBandAndDrivesTheEngine)
{
    Core::Ref<FwdStretchPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdStretchPostProcessNode);
    EXPECT_EQ(LastDeclared(*wrapper, 4),
              (std::vector<std::string>{"Amount = 0.05", "Position = 0", "Rotation = 0", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Stretch");
    ExpectAlphaAffected(*wrapper);
    const FXBase::PropertyQuery range = Ask(*wrapper, FXBase::kQueryRange, kAttributes, "Position");
    EXPECT_FLOAT_EQ(range.m_min, -1.0f);
    EXPECT_FLOAT_EQ(range.m_max, 1.0f);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::StretchPostProcessNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.2f, &engine.m_amount},
                                        {"Position", -0.5f, &engine.m_position},
                                        {"Rotation", 1.5f, &engine.m_rotation}});
    // The helper maps the ends of the property's range, -1 and 1, to 0 and 1. It is static, so it
    // needs no node and does not depend on the edits above.
    EXPECT_FLOAT_EQ(Fwd::StretchPostProcessNode::StretchPosition(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(Fwd::StretchPostProcessNode::StretchPosition(1.0f), 1.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX::FieldWarpWrapperTests
