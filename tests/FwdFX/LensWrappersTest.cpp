/*
 * Puts six post-process wrappers through the same steps: construct, compare declared properties
 * and query answers, call Initialise, then change values and read the engine node. Numeric
 * settings are edited and expected in engine envelopes, while switches and choices are loaded as
 * text and expected in plain fields. The engine node is held by reference, so one variable shows
 * the effect of each later change. The last test starts from the node type registry instead and
 * checks that its rows lead to wrappers with a post-process engine node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdBokehDepthOfField.h"
#include "FwdFX/PostProcess/FwdDepthOfField.h"
#include "FwdFX/PostProcess/FwdFXAANode.h"
#include "FwdFX/PostProcess/FwdObjectMotionBlur.h"
#include "FwdFX/PostProcess/FwdSharpenPostProcess.h"
#include "FwdFX/PostProcess/FwdTiltShift.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the lens effects: what each wrapper declares, what
// its update hands the engine node, and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LensWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Sharpen adds three properties of its own to those it shares with other effects, so only the tail
// of the Attributes list is compared.
TEST(LensWrappersTest, SharpenDeclaresShaderAmountRadiusAndDrivesTheEngine)
{
    // The Ref adopts the reference that comes with the new object, so the wrapper is freed when
    // the test leaves.
    Core::Ref<FwdSharpenPostProcess> wrapper = Core::MakeRefAdopted(new FwdSharpenPostProcess);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // Needed before end() - 3 below, which would point in front of a shorter list.
    ASSERT_GE(attributes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 3, attributes.end()),
              (std::vector<std::string>{"Shader = 0", "Amount = 1", "Radius = 1"}));
    // Blend Amount is in the same group but not among the last three, so it stands somewhere
    // before them.
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Amount"), nullptr);
    EXPECT_NE(wrapper->FindProperty("Affected Channels", "Alpha"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Sharpen");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::SharpenPostProcess& engine = wrapper->GetNode();
    // This is read before any edit, so it is the value the engine node has once the wrapper is
    // initialised.
    EXPECT_EQ(engine.m_blurIterations, 2);
    // Each row names a property, the value to give it and the engine envelope that has to receive
    // it. Crossed wiring between Amount and Radius would fail, as the two values differ.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 2.5f, &engine.m_amount}, {"Radius", 3.0f, &engine.m_radius}});
    // The address is a made-up marker that is only compared and must never be followed. It has to
    // be gone before anything uses the shader: the Shader property is 0, so the update replaces it
    // with null.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // A null target makes the wrapper update its own engine node.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);

    // The engine's envelopes, in the order the node reports them.
    Core::Envelope* envelopes[8] = {};
    // The array has room for eight, but four envelopes are reported. Amount and Radius must take
    // slots 2 and 3, behind two that are not looked at here.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[2], &engine.m_amount);
    EXPECT_EQ(envelopes[3], &engine.m_radius);
}

// FXAA is the smallest of these wrappers, so its complete property list is compared.
TEST(LensWrappersTest, FXAADeclaresOnlyShaderAndActive)
{
    Core::Ref<FwdFXAANode> wrapper = Core::MakeRefAdopted(new FwdFXAANode);
    // This helper lists properties with their group names in front, so a property added to another
    // group would fail as well, which a list of Attributes alone would not show.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Active = 1"}));
    // Unlike Sharpen and Tilt Shift, this wrapper offers no blend amount.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Blend Amount"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "FXAA");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FXAANode& engine = wrapper->GetNode();
    EXPECT_FALSE(engine.IsImageProcessor());
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Active", 0.05f, &engine.m_active}});
    // The same marker as for Sharpen: with no shader chosen, an update has to clear the pointer
    // and not leave the old one in place.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

// Tilt Shift has a mode, three sizes or thresholds, a texture and a switch. As with Sharpen, only
// the end of the list is compared, here the last seven entries.
TEST(LensWrappersTest, TiltShiftDeclaresItsModeAndSizesAndDrivesTheEngine)
{
    Core::Ref<FwdTiltShift> wrapper = Core::MakeRefAdopted(new FwdTiltShift);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    ASSERT_GE(attributes.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 7, attributes.end()),
              (std::vector<std::string>{"Mode = 1", "Blur Size = 0.05", "Max Sprite Size = 0.1",
                                        "Colour Difference Threshold = 0.05", "Sprite Texture = 0",
                                        "Apply To Opaque Objects Only = 0", "Shader = 0"}));
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Amount"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 8);
    EXPECT_EQ(wrapper->GetName(), "Tilt Shift");
    // The options come back as value and label pairs joined by bars, so both the numbers and their
    // order are fixed by this one text.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Blur|1:Sprites|2:Show Gradient Only");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Opaque Objects Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The two resource properties accept different kinds: the sprite texture takes an image, the
    // shader property takes the shader classes.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Sprite Texture").m_resourceClassIds,
              std::vector<std::string>{FXBase::kImageResourceClassId});

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::TiltShiftPostProcess& engine = wrapper->GetNode();
    // The declared default "Mode = 1" has to mean the option labelled Sprites in the engine's
    // enumeration too; a renumbering on one side alone would fail here.
    EXPECT_EQ(engine.m_mode, Fwd::TiltShiftPostProcess::kSprites);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blur Size", 0.2f, &engine.m_blurSize},
                                        {"Max Sprite Size", 0.3f, &engine.m_maxSpriteSize},
                                        {"Colour Difference Threshold", 0.01f, &engine.m_colourDifferenceThreshold}});
    // Load passes the value as text. The text "2" selects Show Gradient Only, and the engine field
    // changes without a separate update call.
    Testing::Load(*wrapper, "Mode", "2");
    EXPECT_EQ(engine.m_mode, Fwd::TiltShiftPostProcess::kShowGradientOnly);
    // The switch is kept for the document only: the effect never runs
    // before the transparent objects.
    Testing::Load(*wrapper, "Apply To Opaque Objects Only", "1");
    EXPECT_FALSE(engine.m_opaqueOnly);
    // The Sprite Texture property is still 0, so the engine node has no texture.
    EXPECT_EQ(engine.m_spriteTexture, nullptr);
}

// Object Motion Blur has the longest list here. It is compared whole and in order, so a property
// added anywhere in the group has to be added to this table too.
TEST(LensWrappersTest, MotionBlurDeclaresItsSettingsAndDrivesTheEngine)
{
    Core::Ref<FwdObjectMotionBlur> wrapper = Core::MakeRefAdopted(new FwdObjectMotionBlur);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Blend Amount = 1", "Active = 1", "Blur Scale = 1", "Direction Mode = 0",
                                        "Depth Test Enabled = 1", "Lock Frame Rate = 0", "Locked Frame Rate = 30",
                                        "Limit Blur Length = 0", "Max Blur Length = 0.5", "Line Trace Mode = 0",
                                        "Line Step Size = 4", "Apply To Opaque Objects Only = 0", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Object Motion Blur");
    // Both choice properties start at 0, which means Backwards for the direction and the accurate
    // line for the trace mode.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Direction Mode"), "0:Backwards|1:Forwards and Backwards");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Line Trace Mode"),
              "0:Line (Accurate)|1:Stepped Samples (Faster)");
    for (const char* toggle :
         {"Apply To Opaque Objects Only", "Lock Frame Rate", "Limit Blur Length", "Depth Test Enabled"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, toggle).m_widget, 7) << toggle;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Line Trace Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ObjectMotionBlur& engine = wrapper->GetNode();
    // The dependent settings are greyed out until their switch is on.
    for (const char* name : {"Locked Frame Rate", "Max Blur Length", "Line Step Size"})
        EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << name;
    // The switch is loaded with 5, yet the engine field is expected to be 1 below: a value other
    // than 0 counts as on and is not passed through as it is.
    Testing::Load(*wrapper, "Lock Frame Rate", "5");
    Testing::Load(*wrapper, "Limit Blur Length", "1");
    Testing::Load(*wrapper, "Line Trace Mode", "1");
    Testing::Load(*wrapper, "Direction Mode", "1");
    // The depth test is on by default, so it is loaded with 0 to give a visible change.
    Testing::Load(*wrapper, "Depth Test Enabled", "0");
    Testing::Load(*wrapper, "Apply To Opaque Objects Only", "1");
    // The same three settings are asked again after the loads. They answered false before and must
    // answer true now, so the answer follows the current values and is not fixed at declaration.
    for (const char* name : {"Locked Frame Rate", "Max Blur Length", "Line Step Size"})
        EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << name;
    EXPECT_EQ(engine.m_lockFrameRate, 1);
    EXPECT_EQ(engine.m_limitBlurLength, 1);
    EXPECT_EQ(engine.m_lineTraceMode, Fwd::ObjectMotionBlur::kSteppedSamples);
    EXPECT_EQ(engine.m_directionMode, Fwd::ObjectMotionBlur::kForwardsAndBackwards);
    EXPECT_EQ(engine.m_depthTest, 0);
    // Here the opaque-only switch does reach the engine, in contrast to Tilt Shift, where the
    // engine field stays false.
    EXPECT_TRUE(engine.m_opaqueOnly);
    // These edits come after the loads, when the dependent settings are enabled.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blend Amount", 0.5f, &engine.m_blendAmount},
                                        {"Active", 0.2f, &engine.m_active},
                                        {"Blur Scale", 2.0f, &engine.m_blurScale},
                                        {"Locked Frame Rate", 25.0f, &engine.m_lockedFrameRate},
                                        {"Max Blur Length", 0.25f, &engine.m_maxBlurLength},
                                        {"Line Step Size", 3.0f, &engine.m_lineStepSize}});
}

// Depth of Field lists its settings completely and starts with the opaque-only switch on, where
// Tilt Shift and Motion Blur start with it off.
TEST(LensWrappersTest, DepthOfFieldDeclaresItsKernelAndDrivesTheEngine)
{
    Core::Ref<FwdDepthOfField> wrapper = Core::MakeRefAdopted(new FwdDepthOfField);
    // Defaults are compared as text and not as numbers: "Sampling Quality = 1.0" and "Sampling
    // Quality = 1" would not match, though both mean one.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Blend Amount = 1", "Max Blur Size = 0.1", "Sampling Quality = 1.0",
                                        "Sample Shape = 0", "Sample Shape Rotation = 0", "Sample Shape Image = 0",
                                        "Apply To Opaque Objects Only = 1", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Depth of Field");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Sample Shape"), "0:Circle|1:Hexagon|2:Image");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Sample Shape").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Opaque Objects Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Sample Shape Image").m_resourceClassIds,
              std::vector<std::string>{FXBase::kImageResourceClassId});
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DepthOfField& engine = wrapper->GetNode();
    // Checked before any edit, so the declared default of 1 must already have arrived with
    // Initialise.
    EXPECT_TRUE(engine.m_opaqueOnly);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blend Amount", 0.5f, &engine.m_blendAmount},
                                        {"Max Blur Size", 0.3f, &engine.m_maxBlurSize},
                                        {"Sampling Quality", 1.5f, &engine.m_samplingQuality},
                                        {"Sample Shape Rotation", 30.0f, &engine.m_sampleShapeRotation}});
    // The text "1" stands for Hexagon in the option list above and must become the engine's
    // hexagon value.
    Testing::Load(*wrapper, "Sample Shape", "1");
    Testing::Load(*wrapper, "Apply To Opaque Objects Only", "0");
    EXPECT_EQ(engine.m_sampleShape, Fwd::DepthOfField::kHexagon);
    // Loading 0 has to clear the flag that was true after Initialise, so the switch works in both
    // directions.
    EXPECT_FALSE(engine.m_opaqueOnly);
    // No image was chosen for the sample shape, so the texture pointer stays null.
    EXPECT_EQ(engine.m_sampleShapeTexture, nullptr);
}

// The list for the bokeh effect is compared whole and holds no Blend Amount, which is why the
// blend amount of the engine node is checked at the end as a fixed value.
TEST(LensWrappersTest, BokehDeclaresItsSpritesAndDrivesTheEngine)
{
    Core::Ref<FwdBokehDepthOfField> wrapper = Core::MakeRefAdopted(new FwdBokehDepthOfField);
    EXPECT_EQ(
        Testing::Declared(*wrapper, kAttributes),
        (std::vector<std::string>{"Shader = 0", "Bokeh Texture = 0", "Blur Size = 20.0", "Difference Threshold = 0.05",
                                  "Luminance Threshold = 2.0", "Max Sprite Luminance = 10.0",
                                  "Apply To Opaque Objects Only = 1", "Apply To Particles Only = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Bokeh DOF");
    for (const char* toggle : {"Apply To Opaque Objects Only", "Apply To Particles Only"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, toggle).m_widget, 7) << toggle;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Bokeh Texture").m_resourceClassIds,
              std::vector<std::string>{FXBase::kImageResourceClassId});
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::BokehDepthOfFieldPostProcess& engine = wrapper->GetNode();
    EXPECT_TRUE(engine.m_opaqueOnly);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blur Size", 30.0f, &engine.m_blurSize},
                                        {"Difference Threshold", 0.1f, &engine.m_differenceThreshold},
                                        {"Luminance Threshold", 3.0f, &engine.m_luminanceThreshold},
                                        {"Max Sprite Luminance", 5.0f, &engine.m_maxSpriteLuminance}});
    // Apply To Particles Only is off by default and is switched on alone; the opaque-only switch
    // keeps its default of 1.
    Testing::Load(*wrapper, "Apply To Particles Only", "1");
    EXPECT_EQ(engine.m_particlesOnly, 1);
    // No property: the engine defaults stay.
    EXPECT_FLOAT_EQ(engine.m_spriteFeedback.m_currentValue, 0.1f);
    EXPECT_FLOAT_EQ(engine.m_blendAmount.m_currentValue, 1.0f);
    EXPECT_EQ(engine.m_bokehTexture, nullptr);
}

// Goes from the registry to the wrapper: each row must sit at its index, carry its texts, and
// create a node whose engine node is a post-process effect.
TEST(LensWrappersTest, RegistryRowsCreateTheWrappers)
{
    // The expected contents of one registry row, plus the type name the created wrapper reports.
    // The registry name and the type name may differ, as with "Motion Blur" and "Object Motion
    // Blur".
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
        const char* typeName;
    };
    // The order of these rows does not matter, since each one carries its own index. Inserting a
    // registry row in front of them shifts the later indices, and this table has to follow.
    for (const Row& row :
         {Row{379, "39E7A804-8F0C-4f5a-A5CA-C566E0F8DF22", "FXAA Antialiasing", "FXAA Post Process Antialiasing",
              "Post-FX::Antialiasing", "FXAA"},
          Row{375, "82BF9562-2379-4176-AFE0-9FE821042CD8", "Tilt Shift", "Tilt Shift", "Post-FX::Blur", "Tilt Shift"},
          Row{376, "768FF3BC-4991-4d41-A46D-7C7FDA9DA4F3", "Bokeh Depth of Field", "Bokeh Depth of Field", "Test",
              "Bokeh DOF"},
          Row{377, "3C1C6EDD-8C42-4e75-87BB-0B1FEB6FF5E8", "Motion Blur", "Object Motion Blur", "Post-FX::Blur",
              "Object Motion Blur"},
          Row{378, "E67C0421-2383-4DE1-A88D-61C3DB81FABB", "Depth of Field", "Depth of Field", "Post-FX::Blur",
              "Depth of Field"},
          Row{396, "AF779F19-A386-4CC1-8681-44D66108847A", "Sharpen", "Sharpen", "Post-FX::Stylisation", "Sharpen"}})
    {
        SCOPED_TRACE(row.name);
        // A wrong index stops the test here, before that index is used to fetch the row and
        // compare texts of a different node type.
        ASSERT_EQ(Testing::RowIndexOf(row.classId), row.index);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        // Creation goes through the class id and not the index, so this also ties the id to the
        // wrapper class that is checked below.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // Both pointers start as null and stay so if the node is of neither base class handled
        // below.
        Scenegraph::BaseNode* engine = nullptr;
        const char* typeName = nullptr;
        // The wrappers come from two different base classes, so both are tried. Each branch
        // collects the same two things, and the checks after it need not know which base it was.
        if (auto* video = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get()))
        {
            engine = video->GetEngineNode();
            typeName = video->GetNodeTypeName();
        }
        else if (auto* modifier = dynamic_cast<FwdBaseModifier*>(node.Get()))
        {
            engine = modifier->GetEngineNode();
            typeName = modifier->GetNodeTypeName();
        }
        // A null type name means that neither cast matched, so the rest would have nothing to
        // compare.
        ASSERT_NE(typeName, nullptr);
        EXPECT_STREQ(typeName, row.typeName);
        // Casting a null pointer gives null, so this fails for a missing engine node as well as
        // for one that is not a post-process node.
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(engine), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::LensWrapperTests
