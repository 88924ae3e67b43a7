/*
 * Checks the light-scattering beam wrapper against the engine node it drives: the properties it
 * declares, how they are described to the editor, which edits arrive in the engine node, and that
 * the registry builds it. Tests that edit initialise the wrapper first, change properties through
 * the Testing helpers, then read the node returned by GetNode. UpdateEngineNode writes the
 * settings to a node passed in, while Update refreshes the wrapper's own. One test looks at the
 * engine node alone, for the order of its inputs and envelopes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Generators/LightScatteringBeamNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdLightScatteringBeamNode.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LightScatteringBeamWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Used both to create the node and to find its row, so the two lookups in the registry test
// concern the same entry.
constexpr const char* kClassId = "4D4D59DE-A5A9-4339-AA37-F6D643A850DB";

TEST(LightScatteringBeamWrapperTest, DeclaresItsAttributesWithTheirWidgets)
{
    Core::Ref<FwdLightScatteringBeamNode> wrapper = Core::MakeRefAdopted(new FwdLightScatteringBeamNode);
    // The whole list is compared, so names, default values and order are all fixed: adding,
    // renaming or moving a property fails here.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Mode = 0", "Brightness = 1", "Max Brightness = 10", "Colour = 1,1,1,1",
                                        "Cone Angle = 60", "Sort Bias = 0", "Depth Test Enabled = 0",
                                        "Use Geometric Bounds = 0", "Dither Enabled = 0", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Light Scattering Beam");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Light Scattering Beam");
    // Options come out as value:label pairs joined by a bar. The number is what the property
    // stores, so loading "1" into "Mode" picks Cone.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Sphere|1:Cone");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, 3);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, 1);
    for (const char* name : {"Depth Test Enabled", "Use Geometric Bounds", "Dither Enabled"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(LightScatteringBeamWrapperTest, UpdateBindsTheEnvelopesAndCopiesTheSwitchesToTheGivenNode)
{
    Core::Ref<FwdLightScatteringBeamNode> wrapper = Core::MakeRefAdopted(new FwdLightScatteringBeamNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::LightScatteringBeamNode& engine = wrapper->GetNode();
    // Both accessors must give the same object; otherwise the checks through this reference would
    // look at a node that the edits never touch.
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    // Each entry holds a property name, a value to set and the envelope that must take it.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Cone Angle", 45.0f, &engine.m_coneAngle},
                                        {"Brightness", 2.5f, &engine.m_brightness},
                                        {"Max Brightness", 4.0f, &engine.m_maxBrightness},
                                        {"Sort Bias", -3.0f, &engine.m_sortBias}});
    Testing::Load(*wrapper, "Mode", "1");
    // Loading takes the property's text form, so the four channels arrive as one string: y is the
    // second number, 0.5, and w the fourth, also 0.5.
    Testing::Load(*wrapper, "Colour", "0.25,0.5,0.75,0.5");
    Testing::Load(*wrapper, "Depth Test Enabled", "1");
    Testing::Load(*wrapper, "Use Geometric Bounds", "1");
    Testing::Load(*wrapper, "Dither Enabled", "1");
    EXPECT_EQ(engine.m_mode, 1);
    EXPECT_FLOAT_EQ(engine.m_colour.y, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_colour.w, 0.5f);
    EXPECT_EQ(engine.m_depthTest, 1);
    EXPECT_EQ(engine.m_useGeometricBounds, 1);
    EXPECT_EQ(engine.m_dither, 1);

    // A player's copy of the node takes the same; no shader chosen leaves
    // null, which the node reads as its built-in effect.
    Fwd::LightScatteringBeamNode copy;
    // An invented non-null address that must not be dereferenced. It makes the null check below
    // mean something: the pointer can only become null if the update writes it.
    copy.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shader, nullptr);
    EXPECT_EQ(copy.m_mode, 1);
    EXPECT_FLOAT_EQ(copy.m_colour.z, 0.75f);
    EXPECT_EQ(copy.m_dither, 1);
}

TEST(LightScatteringBeamWrapperTest, EveryFrameCopiesTheCurrentColour)
{
    Core::Ref<FwdLightScatteringBeamNode> wrapper = Core::MakeRefAdopted(new FwdLightScatteringBeamNode);
    ASSERT_TRUE(wrapper->Initialise());
    Testing::Load(*wrapper, "Colour", "0.5,0.25,1,1");
    Fwd::LightScatteringBeamNode& engine = wrapper->GetNode();
    // Changes the node without going through the wrapper, so the property still holds
    // 0.5,0.25,1,1. Only a fresh copy made by Update can bring those values back, which shows that
    // it writes the colour even when no property has changed.
    engine.m_colour = Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_FLOAT_EQ(engine.m_colour.x, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_colour.y, 0.25f);
    EXPECT_FLOAT_EQ(engine.m_colour.w, 1.0f);
}

TEST(LightScatteringBeamWrapperTest, EngineNodeListsItsRampInputAndEnvelopes)
{
    Fwd::LightScatteringBeamNode node;
    Core::NodeInput* inputs[32] = {};
    const int32_t inputCount = node.GetInputs(inputs, 32);
    // Guards the index inputCount - 1 below, which would be -1 for an empty list.
    ASSERT_GE(inputCount, 1);
    // The ramp is expected in the last slot, so inputs listed before it may grow in number without
    // breaking the test.
    Core::NodeInput* ramp = inputs[inputCount - 1];
    EXPECT_STREQ(ramp->GetName(), "Colour Ramp");
    EXPECT_EQ(ramp->m_connectionLimit, 1000);
    EXPECT_TRUE(ramp->AllowsNodeType(3u * 2027u));
    EXPECT_FALSE(ramp->AllowsNodeType(3u * 211u));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // The four names are read from the end of the list. With ten envelopes, count - 4 + i covers
    // slots 6 to 9; fewer than four would give a negative index.
    ASSERT_GE(count, 4);
    const char* names[] = {"Cone Angle", "Brightness", "Max Brightness", "Sort Bias"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(envelopes[count - 4 + i]->m_name, names[i]);
    // These are the engine node's own starting values. Brightness begins at 0 here although the
    // wrapper declares 1, so the two sets of defaults are separate and must not be assumed equal.
    EXPECT_FLOAT_EQ(node.m_maxBrightness.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(node.m_brightness.m_currentValue, 0.0f);
}

TEST(LightScatteringBeamWrapperTest, RegistryRowMakesTheWrapper)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kClassId);
    // The registry hands back a base node, so the cast proves which concrete class the row
    // creates.
    auto* wrapper = dynamic_cast<FwdLightScatteringBeamNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::LightScatteringBeamNode*>(wrapper->GetEngineNode()), nullptr);
    const int32_t index = Testing::RowIndexOf(kClassId);
    // The index is used for a row lookup next, so a negative one has to stop the test here.
    ASSERT_GE(index, 0);
    EXPECT_TRUE(GetNodeTypeRow(index)->built);
}

} // namespace
} // namespace Halvenmark::FwdFX::LightScatteringBeamWrapperTests
