/*
 * Checks the colour limiter, the two colour keys, the automatic key and the colour-grade
 * combination on their way from registry row to engine node. The tests create the wrapper by class
 * id, cast it to its class, compare the declared defaults, and after Initialise compare what loads
 * and edits leave in the engine. Number edits are read through envelopes, switches and colours
 * directly from members. The order in which the engine lists its envelopes is checked as well. The
 * keys share a helper that tests which tolerances can be edited.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdAutoKeyColourMaskPostProcessNode.h"
#include "FwdFX/PostProcess/FwdColourClampPostProcess.h"
#include "FwdFX/PostProcess/FwdColourKeyPostProcessNode.h"
#include "FwdFX/PostProcess/FwdCombineColourGradesPostProcess.h"
#include "FwdFX/PostProcess/FwdKeyColourMaskPostProcessNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the colour limiter, the colour-grade combination and
// the colour keys: what each wrapper declares and answers, and what its
// updates hand the engine node.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ColourLimiterKeyWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// A new limiter limits colour to 0..1 and leaves alpha: its minimum starts
// at zero (the engine's own envelopes start at 1), the alpha channel is
// not affected and both blends are "Blend".
TEST(ColourLimiterKeyWrappersTest, ColourLimiterDeclaresItsLimitsAndBindsTheEightChannels)
{
    // The Ref keeps the node alive; the cast pointer below only borrows it. Creating by class id
    // tests the registry row along with the wrapper.
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("CE105EDB-AA07-4F91-B1E1-0C92B074D02F");
    auto* wrapper = dynamic_cast<FwdColourClampPostProcess*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // The next step goes back two places from the end, which is undefined on a shorter vector, so
    // the size is checked first.
    ASSERT_GE(attributes.size(), 2u);
    // Just the last two entries are compared, since the inherited settings stand before the
    // wrapper's own.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 2, attributes.end()),
              (std::vector<std::string>{"Min Colour = 0,0,0,0", "Max Colour = 1,1,1,1"}));
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Shader"), nullptr);
    EXPECT_EQ(wrapper->GetName(), "Colour Limiter");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Colour Limiter");
    for (const char* colour : {"Min Colour", "Max Colour"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour)
            << colour;

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ColourClampPostProcess& engine = wrapper->GetNode();
    // The limits are envelopes, so they are evaluated once before they are read. A minimum of 0
    // then proves the document's default arrived, because the engine's own start is 1.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    // 7 is binary 0111: the bits of the three colour channels are set and the fourth, alpha, is
    // clear.
    EXPECT_EQ(engine.m_channelMask, 7u);
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_blendModeAlpha, Fwd::kBlendBlend);
    // The envelopes are lined up in the order red, green, blue, alpha, so that the channel number
    // can serve as the index in the loops below.
    Core::Envelope* const minimum[4] = {&engine.m_minColourR, &engine.m_minColourG, &engine.m_minColourB,
                                        &engine.m_minColourA};
    Core::Envelope* const maximum[4] = {&engine.m_maxColourR, &engine.m_maxColourG, &engine.m_maxColourB,
                                        &engine.m_maxColourA};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(minimum[c]->GetValue(), 0.0f) << c;
        EXPECT_FLOAT_EQ(maximum[c]->GetValue(), 1.0f) << c;
    }

    // The eight values all differ, so a swapped channel shows up, and so does a minimum bound to a
    // maximum. Green, for example, gets 0.2 and 0.7.
    const float low[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float high[4] = {0.6f, 0.7f, 0.8f, 0.9f};
    for (uint32_t c = 0; c < 4; ++c)
    {
        // The last argument selects the channel, so a colour is written in four edits and
        // evaluated once after the loop.
        Testing::Edit(*wrapper, kAttributes, "Min Colour", low[c], c);
        Testing::Edit(*wrapper, kAttributes, "Max Colour", high[c], c);
    }
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(minimum[c]->GetValue(), low[c]) << c;
        EXPECT_FLOAT_EQ(maximum[c]->GetValue(), high[c]) << c;
        // The engine's colour must point at the same envelope objects that the wrapper drives.
        // Equal values alone would not show that.
        EXPECT_EQ(engine.m_minColour.m_channelEnvelopes[c], minimum[c]);
        EXPECT_EQ(engine.m_maxColour.m_channelEnvelopes[c], maximum[c]);
    }
    Core::Envelope* envelopes[16] = {};
    // The array has room for 16 and the exact count is 12. This must stop the test on a mismatch,
    // because unfilled entries stay null and the positions below would mean nothing.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 16), 12);
    EXPECT_EQ(envelopes[6], &engine.m_minColour);
    EXPECT_EQ(envelopes[11], &engine.m_maxColour);

    // No "Shader" property: an effect left in the slot goes again.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

// Whether a property can be edited now.
bool Enabled(FXBase::PropertyManager& node, const char* name)
{
    // The wrapper is asked anew on each call, so the answer reflects the switch as last loaded.
    return Ask(node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag;
}

// The HSV switch decides which tolerances can be edited: the RGB one
// without it, the three HSV ones with it.
void ExpectTolerancesFollowTheHsvSwitch(FXBase::Effect& wrapper, const char* rgbTolerance)
{
    // These three move together; the RGB tolerance is passed in because its property name differs
    // from wrapper to wrapper.
    const char* const hsv[] = {"Hue Difference", "Saturation Difference", "Luminance Difference"};
    // The order leaves Process HSV at 1 when the helper returns, which matters to a caller that
    // goes on with the same wrapper.
    for (const char* value : {"0", "1"})
    {
        SCOPED_TRACE(value);
        Testing::Load(wrapper, "Process HSV", value);
        // With 0 loaded, on is false: the RGB tolerance must be editable and the three HSV ones
        // not. With 1 it is the other way round.
        const bool on = std::string(value) == "1";
        EXPECT_EQ(Enabled(wrapper, rgbTolerance), !on);
        for (const char* name : hsv)
            EXPECT_EQ(Enabled(wrapper, name), on) << name;
    }
}

TEST(ColourLimiterKeyWrappersTest, ReplaceColourDeclaresItsKeyAndHandsItToTheEngine)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("16431FD0-CB7E-427C-9B13-9DC72DEE67FA");
    auto* wrapper = dynamic_cast<FwdColourKeyPostProcessNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // The complete list is compared, so a blend or Shader property added to this wrapper would
    // fail here, as would a change of order.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Active = 1", "Colour = 0,0,0,1", "Replace Colour = 0,0,0,0", "Threshold = 0.05",
                                        "Falloff = 10", "Output Mask Only = 0", "Process HSV = 0",
                                        "Hue Difference = 1", "Saturation Difference = 1",
                                        "Luminance Difference = 1"}));
    EXPECT_EQ(wrapper->GetName(), "Replace Colour");
    for (const char* colour : {"Colour", "Replace Colour"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour);
    for (const char* flag : {"Output Mask Only", "Process HSV"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, flag).m_widget, 7) << flag;
    // Called before Initialise, so the answers must come from the properties and cannot depend on
    // a prepared engine node.
    ExpectTolerancesFollowTheHsvSwitch(*wrapper, "Threshold");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ColourKeyPostProcessNode& engine = wrapper->GetNode();
    // The text lists red, green, blue and alpha. The four numbers differ, so a swapped channel
    // would not match the colour expected below.
    Testing::Load(*wrapper, "Colour", "0.1,0.2,0.3,1");
    Testing::Load(*wrapper, "Replace Colour", "1,0.5,0,0.25");
    Testing::Load(*wrapper, "Output Mask Only", "1");
    Testing::Load(*wrapper, "Process HSV", "1");
    EXPECT_EQ(engine.m_keyColour, Core::Colour(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(engine.m_replaceColour, Core::Colour(1.0f, 0.5f, 0.0f, 0.25f));
    EXPECT_EQ(engine.m_outputMaskOnly, 1);
    EXPECT_EQ(engine.m_processHSV, 1);
    // The five values differ from each other and from the defaults: Threshold goes from 0.05 to
    // 0.2 and Falloff from 10 to 4.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Threshold", 0.2f, &engine.m_threshold},
                                        {"Falloff", 4.0f, &engine.m_falloff},
                                        {"Hue Difference", 0.3f, &engine.m_hueDifference},
                                        {"Saturation Difference", 0.4f, &engine.m_saturationDifference},
                                        {"Luminance Difference", 0.5f, &engine.m_luminanceDifference}});
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 7);
    // The engine lists falloff before threshold, the reverse of the property order, so an index
    // must not be derived from the declared list.
    EXPECT_EQ(envelopes[2], &engine.m_falloff);
    EXPECT_EQ(envelopes[3], &engine.m_threshold);
}

TEST(ColourLimiterKeyWrappersTest, KeyColourMaskDeclaresItsSwitchesAndHandsThemToTheEngine)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("DE630F41-CAD2-46D5-96BC-3F66CD3D852D");
    auto* wrapper = dynamic_cast<FwdKeyColourMaskPostProcessNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // Inversion is the one switch of this wrapper that starts at 1. The automatic key declares the
    // same property with 0.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Active = 1", "Key Colour = 0,0,0,0", "Output Mask Only = 0", "Invert Mask = 1",
                                        "Process HSV = 0", "Fix Edges = 0", "Hardness = 5", "Colour Difference = 0",
                                        "Hue Difference = 0.05", "Saturation Difference = 0.1",
                                        "Luminance Difference = 3"}));
    EXPECT_EQ(wrapper->GetName(), "Key Colour Mask");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Key Colour").m_widget, FXBase::kWidgetColour);
    for (const char* flag : {"Output Mask Only", "Invert Mask", "Process HSV", "Fix Edges"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, flag).m_widget, 7) << flag;
    ExpectTolerancesFollowTheHsvSwitch(*wrapper, "Colour Difference");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::KeyColourMaskPostProcessNode& engine = wrapper->GetNode();
    // A new node masks the foreground: the inversion is on.
    EXPECT_EQ(engine.m_invertMask, 1);
    // The colour and the four switches are all loaded with values other than their defaults; for
    // Invert Mask this means 0, for the other switches 1.
    Testing::Load(*wrapper, "Key Colour", "0,1,0,1");
    Testing::Load(*wrapper, "Output Mask Only", "1");
    Testing::Load(*wrapper, "Invert Mask", "0");
    Testing::Load(*wrapper, "Fix Edges", "1");
    EXPECT_EQ(engine.m_keyColour, Core::Colour(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(engine.m_outputMaskOnly, 1);
    EXPECT_EQ(engine.m_invertMask, 0);
    EXPECT_EQ(engine.m_fixEdges, 1);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Colour Difference", 0.2f, &engine.m_colourDifference},
                                        {"Hardness", 2.0f, &engine.m_hardness},
                                        {"Hue Difference", 0.3f, &engine.m_hueDifference},
                                        {"Saturation Difference", 0.4f, &engine.m_saturationDifference},
                                        {"Luminance Difference", 0.5f, &engine.m_luminanceDifference}});
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 7);
    // Here too the engine's order is its own: colour difference is at index 2, although Hardness
    // is declared before it.
    EXPECT_EQ(envelopes[2], &engine.m_colourDifference);
}

// A modifier wrapper: its own blend amount and no "Active" or blend-mode
// properties; the switches and the shader reach the engine node.
TEST(ColourLimiterKeyWrappersTest, CombineColourGradesDeclaresItsTableSettingsAndBindsItsEnvelopes)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("0C421198-AA7C-4855-B254-7B3789D148BC");
    auto* wrapper = dynamic_cast<FwdCombineColourGradesPostProcess*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // This helper lists the whole wrapper with the group in front of each name, so a property in
    // an unexpected group would also be noticed.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Blend Amount = 1", "Attributes / Max Range = 1",
                                        "Attributes / HDR = 0", "Attributes / Greyscale Input Only = 0",
                                        "Attributes / Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Combine Colour Grades");
    for (const char* flag : {"HDR", "Greyscale Input Only"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, flag).m_widget, 7) << flag;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::CombineColourGradesPostProcess& engine = wrapper->GetNode();
    // Both start at 1, so 0.5 and 4 show that a change arrived and which envelope took it.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blend Amount", 0.5f, &engine.m_blendAmount},
                                        {"Max Range", 4.0f, &engine.m_maxRange}});
    Testing::Load(*wrapper, "HDR", "1");
    Testing::Load(*wrapper, "Greyscale Input Only", "1");
    EXPECT_EQ(engine.m_hdr, 1);
    EXPECT_EQ(engine.m_greyscaleInputOnly, 1);
    // The Shader property was left at 0, which must give a null shader after the loads as well.
    EXPECT_EQ(engine.m_shader, nullptr);
    Core::Envelope* envelopes[4] = {};
    // The array is one longer than the expected count, so a fourth envelope would be reported by
    // the count instead of being cut off.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 4), 3);
    EXPECT_EQ(envelopes[2], &engine.m_maxRange);
}

// The automatic key has the blend and channel properties of image effects
// and is named "Key Colour Mask" when new; no shader resource leaves the
// engine node on its built-in effect.
TEST(ColourLimiterKeyWrappersTest, AutoKeyColourMaskDeclaresItsSettingsAndHandsThemToTheEngine)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("816C3D80-8FBE-4329-9DEB-97A745272E30");
    auto* wrapper = dynamic_cast<FwdAutoKeyColourMaskPostProcessNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // The twelve settings of the wrapper's own, in declared order. The inherited ones come before
    // them and are left out of the comparison.
    const std::vector<std::string> own = {
        "Output Mask Only = 0", "Invert Mask = 0",       "Blend Mode = 0",          "Process HSV = 0",
        "Show Colours = 0",     "Hardness = 5",          "Vignette Width = 0.3",    "Colour Difference = 0",
        "Hue Difference = 0.05", "Saturation Difference = 0.1", "Luminance Difference = 3", "Shader = 0"};
    ASSERT_GE(attributes.size(), own.size());
    // The size is unsigned, so it is made signed before it is used as an iterator distance. The
    // check above guarantees that the step back stays inside the vector.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - std::ptrdiff_t(own.size()), attributes.end()), own);
    // The inherited blend mode exists beside the wrapper's own Blend Mode; the two names differ
    // just by the suffix.
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Mode (RGB)"), nullptr);
    EXPECT_EQ(wrapper->GetName(), "Key Colour Mask");
    // The type name differs from the name a new node gets, so one cannot be used to look up the
    // other.
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Auto Key Colour Mask");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Blend Mode"), "0:Multiply|1:Add|2:Subtract|3:Max|4:Min");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* flag : {"Output Mask Only", "Invert Mask", "Process HSV", "Show Colours"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, flag).m_widget, 7) << flag;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ExpectTolerancesFollowTheHsvSwitch(*wrapper, "Colour Difference");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::AutoKeyColourMaskPostProcessNode& engine = wrapper->GetNode();
    // All four start at 0, so loading 1 changes each of them, and the members are then checked one
    // by one.
    for (const char* name : {"Output Mask Only", "Invert Mask", "Process HSV", "Show Colours"})
        Testing::Load(*wrapper, name, "1");
    // 3 is Max in the option list above and differs from the default 0, Multiply.
    Testing::Load(*wrapper, "Blend Mode", "3");
    EXPECT_EQ(engine.m_outputMaskOnly, 1);
    EXPECT_EQ(engine.m_invertMask, 1);
    EXPECT_EQ(engine.m_processHSV, 1);
    EXPECT_EQ(engine.m_showColours, 1);
    EXPECT_EQ(engine.m_blendMode, 3);
    EXPECT_EQ(engine.m_shader, nullptr);
    // No two of the six values are equal, so each envelope can be told from the others, Vignette
    // Width with 0.4 being the exception it shares with Saturation Difference.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Colour Difference", 0.2f, &engine.m_colourDifference},
                                        {"Hardness", 2.0f, &engine.m_hardness},
                                        {"Vignette Width", 0.4f, &engine.m_vignetteWidth},
                                        {"Hue Difference", 0.3f, &engine.m_hueDifference},
                                        {"Saturation Difference", 0.4f, &engine.m_saturationDifference},
                                        {"Luminance Difference", 0.5f, &engine.m_luminanceDifference}});
    Core::Envelope* envelopes[10] = {};
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 10), 8);
    // Vignette width comes last in the engine's list, although its property stands between
    // Hardness and Colour Difference.
    EXPECT_EQ(envelopes[7], &engine.m_vignetteWidth);
    Core::NodeInput* inputs[4] = {};
    // At least two inputs are required, which is what the next two lines need; unlike the
    // envelopes, the exact number is left open.
    ASSERT_GE(engine.GetInputs(inputs, 4), 2);
    // The key source comes before the vignette. The addresses are compared, so the inputs must be
    // the node's own members in this order.
    EXPECT_EQ(inputs[0], &engine.m_keySourceInput);
    EXPECT_EQ(inputs[1], &engine.m_vignetteInput);
}

} // namespace
} // namespace Halvenmark::FwdFX::ColourLimiterKeyWrapperTests
