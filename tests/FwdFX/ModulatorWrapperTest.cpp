/*
 * Checks the particle modulator wrapper together with the engine node it drives: creation through
 * the node table, the engine node's input and envelope, property edits, and the editor's option
 * lists. Edits are made by property name and then read back from the wrapper's own engine node.
 * UpdateEngineNode can also write the same settings to a modulator passed in from outside. Each
 * test builds its own nodes, so the tests share no state and may run in any order.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUModulatorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/System/Envelope.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(ModulatorWrapperTest, TheRowCreatesTheWrapper)
{
    bool found = false;
    // The row is looked up by class id, not by a fixed index, so it may move within the table.
    // Null rows are skipped before their class id is read.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != "2D3D9A0B-DA81-4594-9B4E-FE56CCF5BDAF")
            continue;
        found = true;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->category, "Test");
        EXPECT_EQ(row->colour, 0x466CFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* modulator = dynamic_cast<FwdParticleGPUModulatorNode*>(node.get());
        ASSERT_NE(modulator, nullptr);
        // The row's colour and the node's own colour are separate values, 0x466CFF against
        // 0x508AFF, so changing one does not change the other.
        EXPECT_EQ(modulator->GetName(), "Modulator");
        EXPECT_EQ(modulator->GetColour(), 0x508AFFu);
    }
    EXPECT_TRUE(found);
}

TEST(ModulatorWrapperTest, TheEngineNodeListsItsInputAndEnvelope)
{
    Fwd::ParticleGPUModulatorNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 2243u);
    EXPECT_TRUE(node.IsAKindOf(2243));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 1);
    EXPECT_EQ(inputs[0], &node.m_sourceImageInput);
    EXPECT_STREQ(node.m_sourceImageInput.GetName(), "Source Image");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 1);
    // The blend amount must come last, after whatever other envelopes the node lists, hence count
    // - 1. The check above keeps that index from being negative.
    EXPECT_EQ(envelopes[count - 1], &node.m_blendAmount);
    EXPECT_EQ(node.m_blendAmount.GetCurrentValue(), 1.0f);
    EXPECT_EQ(node.m_sourceType, 0u);
    EXPECT_EQ(node.m_mappingType, 0u);
}

TEST(ModulatorWrapperTest, PropertiesReachTheModulatorItIsGiven)
{
    FwdParticleGPUModulatorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Source Channel", 2.0f);
    Edit(wrapper, kAttributes, "Mapping Type", 1.0f);
    Edit(wrapper, kAttributes, "Blend Amount", 0.25f);
    // The two choices are plain integers, but the blend amount is an envelope, so the envelopes
    // are updated before its value is read.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_sourceType, 2u);
    EXPECT_EQ(wrapper.GetNode().m_mappingType, 1u);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_blendAmount.GetValue(), 0.25f);

    Fwd::ParticleGPUModulatorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_sourceType, 2u);
    EXPECT_EQ(other.m_mappingType, 1u);
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Source Channel", 3.0f);
    // A plain node is no modulator, so the new value 3 is found in the wrapper's own node, and the
    // modulator from the earlier call keeps its 2.
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(wrapper.GetNode().m_sourceType, 3u);
    EXPECT_EQ(other.m_sourceType, 2u);
}

TEST(ModulatorWrapperTest, BothChoicesAreListsOfTheirLabels)
{
    FwdParticleGPUModulatorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* property;
        std::vector<std::string> labels;
    };
    const Case cases[] = {{"Source Channel", {"Position", "Velocity", "Life", "Time"}},
                          {"Mapping Type", {"Planar XY", "Planar XZ", "Spherical"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice);
        const FXBase::PropertyQuery options = Ask(wrapper, FXBase::kQueryOptions, kAttributes, c.property);
        ASSERT_EQ(options.m_options.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i)
        {
            // An option's value is its position in the list: "Life" is the third label and has the
            // value 2. Reordering the labels would change what a stored number selects.
            EXPECT_EQ(options.m_options[i].value, int32_t(i));
            EXPECT_EQ(options.m_options[i].label, c.labels[i]);
        }
    }
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Blend Amount").m_options.empty());
}

} // namespace
} // namespace Halvenmark::FwdFX
