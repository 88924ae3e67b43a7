/*
 * Checks five colour post-process wrappers from their declared properties to the engine node they
 * drive. The declarations and query answers are read from a new wrapper; Initialise then comes
 * before the engine node is examined. Numeric edits are followed into the engine's envelopes, and
 * choices, switches and colours are loaded as stored text and read back from plain engine fields.
 * The last test starts from the registry instead, creating each wrapper by its class id and
 * checking that its engine node is a post-process node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdLocalContrastPostProcess.h"
#include "FwdFX/PostProcess/FwdTintInvertStrobePostProcess.h"
#include "FwdFX/PostProcess/FwdToneMapPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of tone mapping, local contrast, tint, invert and
// strobe: what each wrapper declares, what its update hands the engine
// node, and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ToneMapContrastTintWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The two defaults differ on purpose of the check: a bare engine node is in the direct mode, while
// the wrapper's declared value of 6 must have replaced it once Initialise has run.
TEST(ToneMapContrastTintWrappersTest, ToneMapDeclaresItsCameraAndDefaultsToTheAutomaticCamera)
{
    // An engine node made without a wrapper passes the image through.
    EXPECT_EQ(Fwd::ToneMapPostProcess().m_toneMapMode, Fwd::ToneMapPostProcess::kDirect);

    Core::Ref<FwdToneMapPostProcess> wrapper = Core::MakeRefAdopted(new FwdToneMapPostProcess);
    // Each string joins group, name and default value. The whole vector is compared, so a property
    // that is added, moved or given another default fails here.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Tone Map Mode = 6",
                                        "Attributes / Adaption Rate = 1", "Attributes / Exposure = 0.01",
                                        "Attributes / ISO (Sensitivity) = 100", "Attributes / F/stop = 2.8",
                                        "Attributes / Gamma = 2.2"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Tone Map");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Tone Map Mode"),
              "0:Direct (Pass Through Linear)|1:Linear To Gamma|2:Reinhard|3:Filmic|4:Max-White|5:Linear-Camera|"
              "6:AutoLinear-Camera|7:Preserve Contrast");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Tone Map Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ToneMapPostProcess& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_toneMapMode, Fwd::ToneMapPostProcess::kAutoLinearCamera);
    // No "Active" or blend properties: the engine's keep their defaults.
    EXPECT_FLOAT_EQ(engine.m_active.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(engine.m_blendAmount.m_currentValue, 1.0f);
    // Each row holds a property, a new value and the envelope it must reach. The values all differ
    // from the declared defaults, for instance 200 against an ISO of 100, so an envelope still at
    // its default is noticed.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Adaption Rate", 0.5f, &engine.m_adaptionRate},
                                        {"Exposure", 0.02f, &engine.m_exposure},
                                        {"ISO (Sensitivity)", 200.0f, &engine.m_iso},
                                        {"F/stop", 4.0f, &engine.m_fStop},
                                        {"Gamma", 1.8f, &engine.m_gamma}});
    // The value arrives as text, as in a stored property, and 3 is the number of "Filmic" in the
    // option list above.
    Testing::Load(*wrapper, "Tone Map Mode", "3");
    EXPECT_EQ(engine.m_toneMapMode, Fwd::ToneMapPostProcess::kFilmic);
    // The address is a mere marker and must not be dereferenced. The "Shader" property is still 0,
    // so the update has to overwrite the marker with null; a null that had been there from the
    // start would prove nothing. Passing nullptr to UpdateEngineNode makes the wrapper write to
    // its own engine node.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);

    Core::Envelope* envelopes[8] = {};
    // The count has to be asserted before the loop below, which dereferences the first seven
    // slots. The order matters too: the two shared envelopes come first, then the five camera
    // values in the order of their properties.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 7);
    const std::vector<std::string> names = {"Active",           "Blend Amount", "Adaption Rate", "Exposure",
                                            "ISO (Sensitivity)", "F/stop",       "Gamma"};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(envelopes[i]->m_name, names[i]);
}

TEST(ToneMapContrastTintWrappersTest, LocalContrastDeclaresItsAdjustmentAndDrivesTheEngine)
{
    Core::Ref<FwdLocalContrastPostProcess> wrapper = Core::MakeRefAdopted(new FwdLocalContrastPostProcess);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // The compare below steps back five places from the end, which is valid only when the list has
    // at least five entries. Only the tail is compared because the shared blend properties are
    // declared ahead of the node's own; two of the shared ones are looked up by name instead.
    ASSERT_GE(attributes.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 5, attributes.end()),
              (std::vector<std::string>{"Apply To Solid Geometry Only = 0", "Brightness = 1", "Contrast = 1",
                                        "Local Area Size = 1", "Shader = 0"}));
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Mode (Alpha)"), nullptr);
    EXPECT_NE(wrapper->FindProperty("Affected Channels", "Alpha"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Local Contrast");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Solid Geometry Only").m_widget, 7);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::LocalContrastPostProcessNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Brightness", 1.5f, &engine.m_brightness},
                                        {"Contrast", 0.5f, &engine.m_contrast},
                                        {"Local Area Size", 4.0f, &engine.m_localAreaSize}});
    // The switch is read as off before the load, so the change to true can come only from the
    // stored "1".
    EXPECT_FALSE(engine.m_opaqueOnly);
    Testing::Load(*wrapper, "Apply To Solid Geometry Only", "1");
    EXPECT_TRUE(engine.m_opaqueOnly);
    Core::Envelope* envelopes[4] = {};
    // The engine node lists two envelopes although three have just been driven by edits, so the
    // size of this list cannot be worked out from the number of bound properties.
    EXPECT_EQ(engine.GetEnvelopes(envelopes, 4), 2);
}

// A white tint in "Multiply" leaves a new node's image as it is; the
// colour's four channels drive the four engine envelopes.
TEST(ToneMapContrastTintWrappersTest, TintDefaultsToMultiplyAndBindsItsColourChannels)
{
    Core::Ref<FwdTintPostProcess> wrapper = Core::MakeRefAdopted(new FwdTintPostProcess);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // Guards the step back of two places from the end in the compare below.
    ASSERT_GE(attributes.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 2, attributes.end()),
              (std::vector<std::string>{"Colour = 1,1,1,1", "Shader = 0"}));
    // The declared blend value, 4, must arrive in the engine as kBlendMultiply, which is checked
    // after Initialise.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Blend Mode (RGB)")->GetValueString(), "4");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(wrapper->GetName(), "Tint");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::TintPostProcess& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendMultiply);
    // Seven is 111 in binary: the three lowest channel bits are set and the fourth is clear.
    EXPECT_EQ(engine.m_channelMask, 7u);
    // Four different values, so that two swapped channels cannot pass unnoticed.
    const float values[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    for (uint32_t c = 0; c < 4; ++c)
        Testing::Edit(*wrapper, kAttributes, "Colour", values[c], c);
    // The edits change the document's property; this call carries its channels into the engine's
    // envelopes.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    const Core::Envelope* channels[4] = {&engine.m_colourR, &engine.m_colourG, &engine.m_colourB,
                                         &engine.m_colourA};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(channels[c]->GetValue(), values[c]) << c;
        // The pointers themselves are compared: the colour envelope must refer to the node's four
        // channel envelopes, not to copies, or the values driven into them would not show in the
        // colour.
        EXPECT_EQ(engine.m_colour.m_channelEnvelopes[c], channels[c]);
    }
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 7);
    // Index 6 is the last of the seven listed slots, and it holds the combined colour envelope.
    EXPECT_EQ(envelopes[6], &engine.m_colour);
}

TEST(ToneMapContrastTintWrappersTest, InvertAlwaysTakesItsBuiltInEffect)
{
    Core::Ref<FwdInvertPostProcess> wrapper = Core::MakeRefAdopted(new FwdInvertPostProcess);
    // With no "Shader" property a document has no way to name another effect, and the update below
    // must set the engine's shader to null whatever it held.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Shader"), nullptr);
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Amount"), nullptr);
    EXPECT_EQ(wrapper->GetName(), "Invert");
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::InvertPostProcess& engine = wrapper->GetNode();
    // A marker that is never dereferenced; it makes the clearing visible.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(ToneMapContrastTintWrappersTest, StrobeDeclaresItsModesAndCopiesThemToTheEngine)
{
    Core::Ref<FwdStrobePostProcess> wrapper = Core::MakeRefAdopted(new FwdStrobePostProcess);
    // "Blend Mode" here is the strobe's own choice of two, not the "Blend Mode (RGB)" of the tint,
    // so its 0 means a constant colour.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Blend Amount = 1", "Attributes / Blend Mode = 0",
                                        "Attributes / Colour = 1,1,1,1", "Attributes / Rate = 1",
                                        "Attributes / Time Mode = 0", "Attributes / Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Strobe");
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Blend Mode"), "0:Constant Colour|1:Invert");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Time Mode"), "0:Frames Per Strobe|1:Strobes Per Second");
    for (const char* choice : {"Blend Mode", "Time Mode"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::StrobePostProcess& engine = wrapper->GetNode();
    // Both properties start at 1, so 3 and 0.5 show that the edits arrived.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Rate", 3.0f, &engine.m_rate}, {"Blend Amount", 0.5f, &engine.m_blendAmount}});
    // The three loads are read back with no update call in the test between them. Both modes go
    // from 0 to 1, which is "Invert" in one list and "Strobes Per Second" in the other.
    Testing::Load(*wrapper, "Blend Mode", "1");
    Testing::Load(*wrapper, "Time Mode", "1");
    Testing::Load(*wrapper, "Colour", "0.1,0.2,0.3,0.4");
    EXPECT_EQ(engine.m_strobeBlendMode, Fwd::StrobePostProcess::kInvert);
    EXPECT_EQ(engine.m_timeMode, Fwd::StrobePostProcess::kStrobesPerSecond);
    // The strobe holds its colour as one plain value, unlike the tint with its envelope for each
    // channel, so the text's four numbers must land together and in order.
    EXPECT_EQ(engine.m_strobeColour, Core::Colour(0.1f, 0.2f, 0.3f, 0.4f));
    // The strobe declares no "Active" property, so the engine's own default of 1 has to stay in
    // force.
    EXPECT_FLOAT_EQ(engine.m_active.m_currentValue, 1.0f);
}

TEST(ToneMapContrastTintWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        // The row's fixed place in the registry. Inserting or moving rows ahead of it changes this
        // number and fails the test.
        int32_t index;
        // The id by which a node is found and created. The project test names its effects by these
        // same ids, so an id must stay as it is even when the display name changes.
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    for (const Row& row :
         {Row{363, "7AE83B6F-4B36-4BE2-9BFB-5BBF8A9C4E70", "Tone Map", "Tone Map Post Process Node", "Tone Map"},
          Row{359, "FF87CF4F-1A13-4DBB-AAE3-26E071657012", "Local Contrast", "Local Contrast Node", "Local Contrast"},
          Row{362, "B575CA0F-EED6-4E95-B4D0-659C41B85713", "Tint", "Tint Post Process Node", "Tint"},
          Row{367, "00AF17FE-0CC4-4867-92BF-E5BA21C222D4", "Invert", "Invert", "Invert"},
          Row{364, "B3030729-95EE-44D5-961B-5EA51E0D439A", "Strobe", "Strobe Post Process Node", "Strobe"}})
    {
        SCOPED_TRACE(row.name);
        // Asserted first because the same index then fetches the row whose fields are read.
        ASSERT_EQ(Testing::RowIndexOf(row.classId), row.index);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Post-FX::Colour Processing");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // Creation returns the general node type, so the cast proves that the row makes a modifier
        // wrapper before its type name and engine node are asked for.
        auto* modifier = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(modifier, nullptr);
        EXPECT_STREQ(modifier->GetNodeTypeName(), row.typeName);
        // A dynamic_cast of a null pointer gives null, so this fails both for a missing engine
        // node and for one of another kind.
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(modifier->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ToneMapContrastTintWrapperTests
