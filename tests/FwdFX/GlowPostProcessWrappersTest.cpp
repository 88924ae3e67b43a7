/*
 * Covers the glow, streaks and radial blur wrappers, which share a post-process base. For each one
 * a test compares the declared properties, initialises the wrapper, edits its values and reads
 * them back from the engine node. The base contributes properties of its own, so the tests compare
 * just the tail of the "Attributes" group. A planted shader pointer shows that an update writes
 * null when no resource is chosen. The last test looks the three up in the node type registry and
 * creates them from there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdGlowPostProcess.h"
#include "FwdFX/PostProcess/FwdRadialBlurPostProcess.h"
#include "FwdFX/PostProcess/FwdStreaksPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::GlowWrapperTests {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(GlowPostProcessWrappersTest, GlowDeclaresItsPropertiesAndAddsByDefault)
{
    Core::Ref<FwdGlowPostProcess> wrapper = Core::MakeRefAdopted(new FwdGlowPostProcess);
    // Properties are listed by group, each group in declaration order.
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // The slice below starts seven entries before the end, which is only valid when the list has
    // at least seven.
    ASSERT_GE(attributes.size(), 7u);
    // The base puts properties such as "Blend Mode (Alpha)" into the same group ahead of these, so
    // only the last seven are compared. A new base property then leaves this check alone.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 7, attributes.end()),
              (std::vector<std::string>{"Intensity = 1", "Blur Scale = 1", "Softness = 1", "Threshold = 0",
                                        "Threshold Mode = 0", "Apply To Opaque Objects Only = 0", "Shader = 0"}));
    // The grouped properties do not show up under "Attributes" and are asked for by their own
    // group name.
    EXPECT_EQ(Testing::Declared(*wrapper, "Blur Shaping"),
              (std::vector<std::string>{"Blur Shaping X = 1", "Blur Shaping Y = 1"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Chromatic Shift"),
              (std::vector<std::string>{"Chromatic Shift Red = 0", "Chromatic Shift Green = 0",
                                        "Chromatic Shift Blue = 0"}));
    // These two come with the base; the glow needs them present because its default blend and
    // channel mask, checked below, go beyond colour.
    EXPECT_NE(wrapper->FindProperty("Attributes", "Blend Mode (Alpha)"), nullptr);
    EXPECT_NE(wrapper->FindProperty("Affected Channels", "Alpha"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Glow");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Glow");

    // "Additive" colour and alpha, alpha affected: the engine gets them on
    // the first update.
    ASSERT_TRUE(wrapper->Initialise());
    wrapper->UpdateEngineNode(nullptr);
    Fwd::GlowPostProcess& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendAdditive);
    EXPECT_EQ(engine.m_blendModeAlpha, Fwd::kBlendAdditive);
    EXPECT_EQ(engine.m_channelMask, Fwd::BasePostProcessNode::kAllChannels);

    // The number before the colon is what the engine's m_thresholdMode receives, so loading "1" in
    // the next test selects Luminance.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Threshold Mode"), "0:RGB|1:Luminance");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Threshold Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Opaque Objects Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, "Intensity").m_step, 0.01f);
}

TEST(GlowPostProcessWrappersTest, GlowUpdateDrivesTheEngineNode)
{
    Core::Ref<FwdGlowPostProcess> wrapper = Core::MakeRefAdopted(new FwdGlowPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::GlowPostProcess& engine = wrapper->GetNode();
    // An edit is addressed by group and name, hence one call per group. The values all differ from
    // the declared defaults, so a property that reached the wrong envelope or none would be
    // noticed.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 2.5f, &engine.m_intensity},
                                        {"Blur Scale", 3.0f, &engine.m_blurScale},
                                        {"Softness", 0.25f, &engine.m_softness},
                                        {"Threshold", 0.4f, &engine.m_threshold}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, FwdGlowPostProcess::kBlurShaping,
                                       {{"Blur Shaping X", 2.0f, &engine.m_blurShapingX},
                                        {"Blur Shaping Y", 0.5f, &engine.m_blurShapingY}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, FwdGlowPostProcess::kChromaticShift,
                                       {{"Chromatic Shift Red", 1.0f, &engine.m_chromaticShiftRed},
                                        {"Chromatic Shift Green", -0.5f, &engine.m_chromaticShiftGreen},
                                        {"Chromatic Shift Blue", 0.75f, &engine.m_chromaticShiftBlue}});
    Testing::Load(*wrapper, "Threshold Mode", "1");
    Testing::Load(*wrapper, "Apply To Opaque Objects Only", "1");
    // No UpdateEngineNode call stands between the loads and these checks: loading the text is
    // expected to bring both settings to the engine node by itself.
    EXPECT_EQ(engine.m_thresholdMode, 1);
    EXPECT_TRUE(engine.m_opaqueOnly);

    // A stale shader goes when no resource is chosen.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // The planted address belongs to no object. It only has to be non-null, so that the null found
    // afterwards must have been written by this update.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);

    // A glow handed in is written; another post effect keeps its own
    // settings, and the wrapper's node is written instead.
    Fwd::GlowPostProcess copy;
    wrapper->UpdateEngineNode(&copy);
    // The copy was never edited, so its mode of 1 can only have come from the value loaded into
    // the wrapper. The additive blend shows that the base's settings travel along with the glow's
    // own.
    EXPECT_EQ(copy.m_thresholdMode, 1);
    EXPECT_EQ(copy.m_blendModeColour, Fwd::kBlendAdditive);
}

TEST(GlowPostProcessWrappersTest, StreaksDeclaresItsPropertiesAndDrivesTheEngine)
{
    Core::Ref<FwdStreaksPostProcess> wrapper = Core::MakeRefAdopted(new FwdStreaksPostProcess);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    ASSERT_GE(attributes.size(), 7u);
    // Again the tail alone is compared, after the size check that keeps end() - 7 inside the list.
    // The defaults are matched as text, so "1.0" and "45" must keep their spelling.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 7, attributes.end()),
              (std::vector<std::string>{"Streak Length = 1.0", "Intensity = 1.0", "Num Streak Angles = 1.0",
                                        "Angle Offset = 45", "Angle Step = 90", "Threshold = 0", "Shader = 0"}));
    EXPECT_NE(wrapper->FindProperty("Affected Channels", "Alpha"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Streaks");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    // Fetched once after Initialise; the edits and the update below write into this same engine
    // node.
    Fwd::StreaksPostProcessNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Streak Length", 2.0f, &engine.m_streakLength},
                                        {"Intensity", 0.5f, &engine.m_intensity},
                                        {"Num Streak Angles", 3.0f, &engine.m_numStreakAngles},
                                        {"Angle Offset", 10.0f, &engine.m_angleOffset},
                                        {"Angle Step", 60.0f, &engine.m_angleStep},
                                        {"Threshold", 0.3f, &engine.m_threshold}});
    // The base's blend defaults: "Blend" colour, alpha left out.
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendBlend);
    // Differs from the glow, which starts with kAllChannels: here the three colour channels are
    // on, and a wrapper that took over the glow's defaults would fail.
    EXPECT_EQ(engine.m_channelMask, 7u);
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // Run with "Shader" still at 0, so the update has no effect to offer and must clear the
    // planted pointer.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(GlowPostProcessWrappersTest, RadialBlurDeclaresItsPropertiesAndDrivesTheEngine)
{
    Core::Ref<FwdRadialBlurPostProcess> wrapper = Core::MakeRefAdopted(new FwdRadialBlurPostProcess);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    ASSERT_GE(attributes.size(), 4u);
    // Four properties are the wrapper's own; whatever the base lists before them is left out of
    // the comparison.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 4, attributes.end()),
              (std::vector<std::string>{"Intensity = 1", "Blur Scale = 1", "Threshold = 0", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Radial Blur");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::RadialBlurPostProcess& engine = wrapper->GetNode();
    // "Blend Amount" is not among the four compared above, so this also shows that a property from
    // ahead of them reaches the engine. The blur scale is negative to show that its sign is kept.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 0.5f, &engine.m_intensity},
                                        {"Blur Scale", -2.0f, &engine.m_blurScale},
                                        {"Threshold", 0.2f, &engine.m_threshold},
                                        {"Blend Amount", 0.25f, &engine.m_blendAmount}});
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // The same null check as for the other two wrappers, since each has its own engine node to
    // clear.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

// Walks the registry from class id to live engine node for the three wrappers, so a row with the
// wrong text or the wrong factory fails under its own name in the trace.
TEST(GlowPostProcessWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
    };
    // For "Streaks" and "Radial Blur" the description differs from the name, so swapping those two
    // columns in the registry would be caught there.
    for (const Row& row : {Row{"8F1C8815-BAB2-4C13-A34A-71DCFB078C69", "Glow", "Glow", "Post-FX::Blur"},
                           Row{"50BCB75C-CB47-44BF-8AA2-1ECA6360DE36", "Streaks", "Streaks Node",
                               "Post-FX::Stylisation"},
                           Row{"3F40FE2A-F771-4C72-8478-718D819D4B6F", "Radial Blur",
                               "Radial Blur Post Process Node", "Post-FX::Blur"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // A negative index means the id has no row, and stopping here keeps it from being used for
        // the lookup below.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // The cast goes to the common base because the loop handles three classes; the type name
        // checked below tells them apart.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.name);
        // The wrapper must hold an engine node of the post-process family: the cast gives null for
        // a node of another family as well as for no node.
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::GlowWrapperTests
