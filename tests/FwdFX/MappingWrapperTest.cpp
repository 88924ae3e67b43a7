/*
 * Checks that the Mapping wrapper made from its class-table row has the right defaults, that edits
 * to its named properties reach its engine node, and that its option lists are complete. Plain
 * settings can be read from the engine node straight after an edit, while the UV values are
 * envelopes and are read only after an envelope update.
 */
#include "FwdFX/Geometry/FwdMappingNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Mapping wrapper: its row, its settings and UV envelopes reaching the
// engine node in table order, and its option lists.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(MappingWrapperTest, RowCreatesTheWrapperWithItsDefaults)
{
    // The row hands back the new node as a bare value, which the cast reinterprets without any
    // check; the dynamic_cast below is what confirms the type. Adopting means that this Ref
    // releases the node's initial reference.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 39)), Core::AdoptRef);
    auto* mapping = dynamic_cast<FwdMappingNode*>(node.Get());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->GetName(), "Mapping");
    ASSERT_TRUE(mapping->Initialise());
    const Scenegraph::MappingNode& engine = mapping->GetNode();
    EXPECT_EQ(engine.m_mappingType, Scenegraph::MappingNode::Planar);
    EXPECT_EQ(engine.m_sourceChannel, 1);
    EXPECT_EQ(engine.m_dimension, 3);
    EXPECT_EQ(engine.m_showGuides, 1);
}

TEST(MappingWrapperTest, SettingsAndUvTransformReachTheEngineNode)
{
    FwdMappingNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Mapping Type", 5);
    // Channel 6, dimension 2 and hidden guides all differ from the defaults of 1, 3 and 1, so an
    // edit that never arrived would show.
    Edit(wrapper, kAttributes, "Source Channel", 6);
    Edit(wrapper, kAttributes, "Dimension", 2);
    Edit(wrapper, kAttributes, "Generate Per Pixel", 1);
    Edit(wrapper, kAttributes, "Show Guides", 0);
    Edit(wrapper, "UV Transform", "UV Scale Y", 4.0f);
    Edit(wrapper, "UV Transform", "UV Offset X", 0.25f);
    Fwd::MappingNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_mappingType, 5);
    EXPECT_EQ(node.m_sourceChannel, 6);
    EXPECT_EQ(node.m_dimension, 2);
    EXPECT_EQ(node.m_generatePerPixel, 1);
    EXPECT_EQ(node.m_showGuides, 0);
    // The current values are filled in by evaluating the envelopes, here at time 0, so this has to
    // come before the two UV checks.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_uvScaleY.m_currentValue, 4.0f);
    EXPECT_FLOAT_EQ(node.m_uvOffsetX.m_currentValue, 0.25f);
}

TEST(MappingWrapperTest, OptionLists)
{
    FwdMappingNode wrapper;
    const FXBase::PropertyQuery types = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Mapping Type");
    ASSERT_EQ(types.m_options.size(), 7u);
    EXPECT_EQ(types.m_options[4].label, "Normal Face-Map");
    const FXBase::PropertyQuery channels = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Source Channel");
    ASSERT_EQ(channels.m_options.size(), 6u);
    // Colour (3) is not offered.
    EXPECT_EQ(channels.m_options[3].value, 4);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Dimension").m_options.size(), 3u);
}

} // namespace
} // namespace Halvenmark::FwdFX
