/*
 * Checks three post-effect wrappers from the document side, without drawing. Each wrapper test
 * compares the declared properties first, then initialises the wrapper, edits its properties and
 * reads the engine node's fields to see that they arrived. The noise and RGB distortion tests also
 * call UpdateEngineNode by hand to show which node it writes to. The last test starts from the
 * registry and confirms that each class id leads to the right wrapper and engine node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdDistortion.h"
#include "FwdFX/PostProcess/FwdNoisePostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the noise effect, the RGB distortion and the
// distortion: what each wrapper declares and answers, what its update hands
// the engine node, and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::NoiseDistortionWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The last `count` properties of "Attributes", as "name = default".
std::vector<std::string> OwnAttributes(FXBase::Node& wrapper, size_t count)
{
    // A list shorter than count is returned whole. Stepping back 10 from the end of a list of 3
    // would leave the vector, while the short list just fails the caller's comparison and is
    // printed there.
    const std::vector<std::string> attributes = Testing::Declared(wrapper, kAttributes);
    if (attributes.size() < count)
        return attributes;
    // The signed cast keeps the step back from the end in the iterator's own difference type.
    return std::vector<std::string>(attributes.end() - ptrdiff_t(count), attributes.end());
}

TEST(NoiseDistortionWrappersTest, NoiseDeclaresItsGrainAndDrivesTheNoiseNode)
{
    Core::Ref<FwdNoisePostProcess> wrapper = Core::MakeRefAdopted(new FwdNoisePostProcess);
    // The ten come last in the group, behind what the base classes declare, so inherited
    // properties can change without breaking this list.
    EXPECT_EQ(OwnAttributes(*wrapper, 10),
              (std::vector<std::string>{"Intensity = 1", "Amount = 0.2", "Scale = 1", "Animation Rate = 1000",
                                        "Attack = 0.1", "Decay = 0.8", "RGB Noise = 0", "Mode = 0",
                                        "Interpolation = 0", "Shader = 0"}));
    // Inherited properties fall outside the last ten and are looked up by name instead.
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Blend Mode (Alpha)"), nullptr);
    EXPECT_NE(wrapper->FindProperty("Affected Channels", "Alpha"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    EXPECT_EQ(wrapper->GetName(), "Noise Post Process");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Noise Post Process");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Points|1:Lines|2:Time Filtered Points");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* toggle : {"RGB Noise", "Interpolation"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, toggle).m_widget, 7) << toggle;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::NoisePostProcess& engine = wrapper->GetNode();
    // Each row gives a property, the value to set and the envelope that has to show it. The values
    // differ from the declared defaults and from one another, so both a missing binding and two
    // swapped ones fail.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 0.5f, &engine.m_intensity},
                                        {"Amount", 0.3f, &engine.m_amount},
                                        {"Scale", 0.25f, &engine.m_scale},
                                        {"Animation Rate", 20.0f, &engine.m_animationRate},
                                        {"Attack", 0.2f, &engine.m_attack},
                                        {"Decay", 0.4f, &engine.m_decay}});
    // The fades can be edited only in the time-filtered mode.
    for (const char* mode : {"0", "1", "2"})
    {
        // Loading changes the wrapper's state, so the order counts: "2" comes last and leaves the
        // wrapper in time-filtered mode, which the checks on the engine mode below depend on.
        Testing::Load(*wrapper, "Mode", mode);
        for (const char* fade : {"Attack", "Decay"})
            EXPECT_EQ(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, fade).m_kind12Flag, std::string(mode) == "2")
                << mode << " " << fade;
    }
    EXPECT_EQ(engine.m_mode, Fwd::NoisePostProcess::kTimeFilteredPoints);
    Testing::Load(*wrapper, "RGB Noise", "1");
    Testing::Load(*wrapper, "Interpolation", "1");
    EXPECT_EQ(engine.m_rgbNoise, 1);
    EXPECT_EQ(engine.m_interpolation, 1);

    // Another node is driven only when it carries the noise prime.
    Fwd::NoisePostProcess other;
    // The other node starts with its own settings and takes over the wrapper's mode, which shows
    // that the argument is written and not just the wrapper's own node.
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mode, Fwd::NoisePostProcess::kTimeFilteredPoints);
    Fwd::RGBDistortPostProcess unrelated;
    // The own node's mode is spoiled first so that a write to it can be seen. The distortion node
    // isn't a noise node, so the update falls back to the wrapper's own node and puts the mode
    // back from Points to Time Filtered Points.
    engine.m_mode = Fwd::NoisePostProcess::kPoints;
    wrapper->UpdateEngineNode(&unrelated);
    EXPECT_EQ(engine.m_mode, Fwd::NoisePostProcess::kTimeFilteredPoints);
}

TEST(NoiseDistortionWrappersTest, RgbDistortionDeclaresItsChannelsAndBindsEveryFloat)
{
    Core::Ref<FwdRGBDistortion> wrapper = Core::MakeRefAdopted(new FwdRGBDistortion);
    // Property names are matched letter for letter, here and in the edits below, so "Disort Y
    // Scale" has to be spelled the same in all of them, although the field it drives is
    // m_distortYScale.
    EXPECT_EQ(OwnAttributes(*wrapper, 9),
              (std::vector<std::string>{"Amount = 1", "Red Distortion = 1.1", "Green Distortion = 1",
                                        "Blue Distortion = 1", "Disort Y Scale = 100", "Sine Scale = 0.05",
                                        "Noise Scale = 2", "Speed = 1", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "RGB Distortion");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::RGBDistortPostProcess& engine = wrapper->GetNode();
    // A new node shears the image at once.
    EXPECT_FLOAT_EQ(engine.m_redDistortion.GetValue(), 1.1f);
    EXPECT_FLOAT_EQ(engine.m_distortYScale.GetValue(), 100.0f);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.5f, &engine.m_amount},
                                        {"Red Distortion", 2.0f, &engine.m_redDistortion},
                                        {"Green Distortion", 3.0f, &engine.m_greenDistortion},
                                        {"Blue Distortion", 4.0f, &engine.m_blueDistortion},
                                        {"Disort Y Scale", 50.0f, &engine.m_distortYScale},
                                        {"Sine Scale", 0.1f, &engine.m_sineScale},
                                        {"Noise Scale", 1.5f, &engine.m_noiseScale},
                                        {"Speed", 2.5f, &engine.m_speed}});
    // The address is a marker that is only compared, never dereferenced; it makes the field
    // non-null. With null as argument the update writes the wrapper's own node, and since no
    // shader is chosen it clears the field.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(NoiseDistortionWrappersTest, DistortionDeclaresItsGlitchesAndBindsEveryFloat)
{
    Core::Ref<FwdDistortion> wrapper = Core::MakeRefAdopted(new FwdDistortion);
    // The last fifteen are the fourteen floats edited below and the shader.
    EXPECT_EQ(OwnAttributes(*wrapper, 15),
              (std::vector<std::string>{"Amount = 1", "Pixel Noise X = 0.1", "Pixel Noise Y = 0.1",
                                        "Pixel Noise Scale X = 1", "Pixel Noise Scale Y = 1",
                                        "Disort Y Scale = 100", "Sine Scale = 0.05", "Noise Scale = 2", "Speed = 1",
                                        "Blockiness = 0", "Frame Time Difference = 0.5", "Distortion Amount = 1",
                                        "Frame Glitch Amount = 1", "Time Glitch Amount = 1", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Distortion");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DistortPostProcess& engine = wrapper->GetNode();
    // As in the tests above, the fourteen values are distinct and none equals its default. That
    // matters most for the X and Y pairs: 0.2 against 0.3 and 2 against 3 would expose a swap.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.5f, &engine.m_amount},
                                        {"Pixel Noise X", 0.2f, &engine.m_pixelNoiseX},
                                        {"Pixel Noise Y", 0.3f, &engine.m_pixelNoiseY},
                                        {"Pixel Noise Scale X", 2.0f, &engine.m_pixelNoiseScaleX},
                                        {"Pixel Noise Scale Y", 3.0f, &engine.m_pixelNoiseScaleY},
                                        {"Disort Y Scale", 50.0f, &engine.m_distortYScale},
                                        {"Sine Scale", 0.1f, &engine.m_sineScale},
                                        {"Noise Scale", 1.5f, &engine.m_noiseScale},
                                        {"Speed", 2.5f, &engine.m_speed},
                                        {"Blockiness", 1.0f, &engine.m_blockiness},
                                        {"Frame Time Difference", 0.25f, &engine.m_frameTimeDifference},
                                        {"Distortion Amount", 0.75f, &engine.m_distortion},
                                        {"Frame Glitch Amount", 0.125f, &engine.m_frameGlitchAmount},
                                        {"Time Glitch Amount", 0.625f, &engine.m_timeGlitchAmount}});
}

TEST(NoiseDistortionWrappersTest, RegistryRowsCreateTheNoiseAndDistortionWrappers)
{
    // What one registry row should hold. The row's name and the wrapper's type name are separate
    // fields because they can differ: "Noise" in the registry is "Noise Post Process" on the node.
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* typeName;
        uint32_t prime;
    };
    // Each element names Row because a range-for can deduce the type of a braced list only from
    // typed elements.
    for (const Row& row :
         {Row{390, "E0E20C18-65FC-494D-BA75-67D95FCF63FB", "Noise", "Noise Post Process", 1697},
          Row{391, "41FE7316-7FA2-411A-884E-2F5B9F503F0A", "RGB Distortion", "RGB Distortion", 431},
          Row{392, "5955509D-B17D-4655-AE7E-9BC8AB46185C", "Distortion", "Distortion", 431}})
    {
        SCOPED_TRACE(row.name);
        // Asserted, not just expected, because the row is fetched by this index next and would
        // otherwise belong to another class.
        ASSERT_EQ(Testing::RowIndexOf(row.classId), row.index);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->category, "Post-FX::Distortion");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // The cast goes to the base that the three wrappers share, so one loop serves them all.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        Scenegraph::BaseNode* engine = wrapper->GetEngineNode();
        ASSERT_NE(engine, nullptr);
        // Both distortions carry 431, so this check can't tell them apart; the type name above
        // does.
        EXPECT_TRUE(engine->IsAKindOf(row.prime));
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::NoiseDistortionWrapperTests
