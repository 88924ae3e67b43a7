/*
 * Covers the two noise texture generators: the properties their registry rows produce, the binding
 * of those properties to the engine node, and the answers to the editor's queries. Each binding
 * test also clones the engine node and passes the clone to UpdateEngineNode, because a wrapper has
 * to drive copies as well as its own node. Settings are loaded before the clone is updated, so the
 * values expected on it are those loaded earlier in the same test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/TextureGenerators/FwdFractalNoiseGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdNoiseGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::NoiseGeneratorWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The generator's own properties, after the wrapper base's.
std::vector<std::string> OwnAttributes(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> attributes = Testing::Declared(node, kAttributes);
    // This only records the failure and goes on, so the next line clamps the count: with 5
    // attributes and a count of 7 it steps back 5 and returns the whole list, not a range that
    // starts before the vector.
    EXPECT_GE(attributes.size(), count);
    return std::vector<std::string>(attributes.end() - std::min(count, attributes.size()), attributes.end());
}

TEST(NoiseGeneratorWrappersTest, RowsMakeTheGeneratorsWithTheirProperties)
{
    Core::Ref<FXBase::Node> fractal = Testing::CreateRowOf("27330175-4CC3-445A-AD7F-C7DFB59C251D");
    ASSERT_TRUE(fractal);
    // The row hands out the base node type, so the cast is what proves which generator was made.
    ASSERT_NE(dynamic_cast<FwdFractalNoiseGeneratorNode*>(fractal.Get()), nullptr);
    EXPECT_EQ(fractal->GetName(), "Fractal Noise");
    EXPECT_EQ(OwnAttributes(*fractal, 7),
              (std::vector<std::string>{"Amount = 1", "Noise Threshold = 0", "Noise Scale = 1", "Lacunarity = 2",
                                        "Gain = 0.5", "Animation Speed = 0.1", "Num Octaves = 4"}));

    Core::Ref<FXBase::Node> noise = Testing::CreateRowOf("7350573A-5B66-4580-94E0-6F463CCCFAC5");
    ASSERT_TRUE(noise);
    ASSERT_NE(dynamic_cast<FwdNoiseGeneratorNode*>(noise.Get()), nullptr);
    EXPECT_EQ(noise->GetName(), "Noise");
    // The same eight names and defaults as the noise post effect, but without its "Interpolation"
    // and "Shader", so the list ends at "Mode".
    EXPECT_EQ(OwnAttributes(*noise, 8),
              (std::vector<std::string>{"Intensity = 1", "Amount = 0.2", "Scale = 1", "Animation Rate = 1000",
                                        "Attack = 0.1", "Decay = 0.8", "RGB Noise = 0", "Mode = 0"}));
}

TEST(NoiseGeneratorWrappersTest, FractalNoiseBindsItsEnvelopesAndOctaves)
{
    Core::Ref<FwdFractalNoiseGeneratorNode> wrapper = Core::MakeRefAdopted(new FwdFractalNoiseGeneratorNode);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Fractal Noise");
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FractalNoiseGeneratorNode& engine = wrapper->GetNode();
    // The six values differ from the defaults and from each other, so a property bound to the
    // wrong envelope shows up.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.75f, &engine.m_amount},
                                        {"Noise Threshold", 0.6f, &engine.m_threshold},
                                        {"Noise Scale", 3.0f, &engine.m_noiseScale},
                                        {"Lacunarity", 2.5f, &engine.m_lacunarity},
                                        {"Gain", 0.4f, &engine.m_gain},
                                        {"Animation Speed", 0.2f, &engine.m_animationSpeed}});
    // The octave count is a plain integer and not an envelope, so it is loaded as text outside the
    // table above. After the load the node's changed flag has to be up as well.
    Testing::Load(*wrapper, "Num Octaves", "9");
    EXPECT_EQ(engine.m_numOctaves, 9);
    EXPECT_TRUE(engine.m_settingsChanged);

    // An instance's copy is of the class and is written when handed in.
    std::unique_ptr<Core::BaseNode> clone(engine.CreateClone());
    auto* copy = dynamic_cast<Fwd::FractalNoiseGeneratorNode*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone starts with the default count, not the 9 just loaded. Settings don't travel with
    // the clone, so the update below is what brings them over.
    EXPECT_EQ(copy->m_numOctaves, Fwd::FractalNoiseGeneratorNode::kDefaultOctaves);
    wrapper->UpdateEngineNode(copy);
    EXPECT_EQ(copy->m_numOctaves, 9);
}

TEST(NoiseGeneratorWrappersTest, NoiseBindsItsEnvelopesAndAnswersItsQueries)
{
    Core::Ref<FwdNoiseGeneratorNode> wrapper = Core::MakeRefAdopted(new FwdNoiseGeneratorNode);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Noise");
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::NoiseGeneratorNode& engine = wrapper->GetNode();
    // "Scale" drives m_noiseScale here, so the property and the field don't share a name.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 0.5f, &engine.m_intensity},
                                        {"Amount", 0.3f, &engine.m_amount},
                                        {"Scale", 0.25f, &engine.m_noiseScale},
                                        {"Animation Rate", 50.0f, &engine.m_animationRate},
                                        {"Attack", 0.2f, &engine.m_attack},
                                        {"Decay", 0.4f, &engine.m_decay}});
    Testing::Load(*wrapper, "RGB Noise", "1");
    Testing::Load(*wrapper, "Mode", "1");
    EXPECT_EQ(engine.m_rgbNoise, 1);
    EXPECT_EQ(engine.m_noiseMode, Fwd::NoiseGeneratorNode::kLines);
    std::unique_ptr<Core::BaseNode> clone(engine.CreateClone());
    auto* copy = dynamic_cast<Fwd::NoiseGeneratorNode*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone is handed in explicitly, and the mode expected on it is the "1" loaded into the
    // wrapper above.
    wrapper->UpdateEngineNode(copy);
    EXPECT_EQ(copy->m_noiseMode, Fwd::NoiseGeneratorNode::kLines);

    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "RGB Noise").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Points|1:Lines|2:Time Filtered Points");
    // The pulse's times matter only in time-filtered mode; the rest stay
    // the wrapper base's.
    for (const char* mode : {"0", "1", "2"})
    {
        // The flag is asked again after each load because the answer depends on the current mode:
        // for "0" and "1" both times answer false, for "2" true.
        SCOPED_TRACE(mode);
        Testing::Load(*wrapper, "Mode", mode);
        const bool filtered = std::string(mode) == "2";
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Attack").m_kind12Flag, filtered);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Decay").m_kind12Flag, filtered);
        // Amount is the control: it stays true in all three modes, so the mode test must not
        // spread to other properties.
        EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Amount").m_kind12Flag);
    }
    // This property isn't among the generator's own eight. The right answer shows that queries the
    // generator doesn't handle still reach the base.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Update Time Mode").m_widget, FXBase::kWidgetChoice);
}

} // namespace
} // namespace Halvenmark::FwdFX::NoiseGeneratorWrapperTests
