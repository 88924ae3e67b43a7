/*
 * Exercises the property block shared by meshing shapes through a small wrapper template that can
 * be put around different engine nodes. The block declares its properties on the wrapper, gets the
 * first chance to answer queries, and copies its values when the engine node is updated. Edits
 * enter through the wrapper, and results are read either as query answers or, after Initialise,
 * from the engine node's own fields. An engine node of a foreign kind and a block that was never
 * declared show when nothing may be written.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "FwdFX/MeshingPrimitiveProperties.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// A meshing shape wrapper as the families build them: the block declared
// after the base, asked first and applied from the engine update.
template <typename Engine>
class MeshingShape : public Testing::TestWrapper<FwdBaseNode, Engine>
{
public:
    // The base class and m_csg are both fully constructed when this body runs, so the block can
    // add its properties to the wrapper here.
    MeshingShape() { m_csg.Declare(this); }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        // The base fills in its part first. The block then judges for itself whether the node is a
        // kind it can write to, so no type check is needed here.
        FwdBaseNode::UpdateEngineNode(engineNode);
        m_csg.ApplyToEngineNode(engineNode);
    }
    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        // The base is asked only when the block returns false, so it cannot overwrite an answer
        // the block has given.
        return m_csg.QueryProperty(query) || FwdBaseNode::QueryProperty(query);
    }

    MeshingPrimitiveProperties m_csg;
};

constexpr const char* kGroup = "Attributes";

// Goes through the query path instead of reading the block directly, so the wrapper's
// QueryProperty is tested along with the rule behind the flag.
bool Enabled(FXBase::PropertyManager& node, const char* name)
{
    return Ask(node, FXBase::kQueryFlag12, kGroup, name).m_kind12Flag;
}

TEST(MeshingPrimitivePropertiesTest, BlendWeightAndCustomCodeFollowTheMode)
{
    Core::Ref<MeshingShape<Fwd::MeshingBaseNode>> node = Core::MakeRefAdopted(new MeshingShape<Fwd::MeshingBaseNode>());
    EXPECT_EQ(node->m_csg.GetCsgMode(), MeshingPrimitiveProperties::kUnion);
    const struct
    {
        int32_t mode;
        bool blendWeight;
        bool customCode;
    } cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, false}, {4, true, false},
        {5, true, false},  {6, true, true},   {7, true, false},  {8, false, false}, {9, true, false},
    };
    // The same node runs through the modes in order, so a flag that is set but not cleared again
    // would be caught: custom code is off at 5, on at 6 and off at 7.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Edit(*node, kGroup, "CSG Mode", float(c.mode));
        EXPECT_EQ(Enabled(*node, "CSG Blend Weight"), c.blendWeight);
        EXPECT_EQ(Enabled(*node, "Custom CSG Code"), c.customCode);
    }
}

TEST(MeshingPrimitivePropertiesTest, MaterialColourWaitsForAffectColour)
{
    Core::Ref<MeshingShape<Fwd::MeshingBaseNode>> node = Core::MakeRefAdopted(new MeshingShape<Fwd::MeshingBaseNode>());
    EXPECT_FALSE(Enabled(*node, "Material Colour"));
    Edit(*node, kGroup, "Affect Colour", 1.0f);
    EXPECT_TRUE(Enabled(*node, "Material Colour"));

    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kGroup, "Material Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kGroup, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kGroup, "Always Enabled (No Time Bars)").m_widget, 7);
    const auto modes = Ask(*node, FXBase::kQueryOptions, kGroup, "CSG Mode").m_options;
    // Has to stop the test on failure, because entries 6 and 9 are indexed below.
    ASSERT_EQ(modes.size(), 10u);
    EXPECT_EQ(modes[6].value, 6);
    EXPECT_EQ(modes[6].label, "Custom Code");
    EXPECT_EQ(modes[9].label, "Offset");
    // Queries the block does not answer reach the base.
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, kGroup, "CSG Mode").m_step, 0.01f);
}

TEST(MeshingPrimitivePropertiesTest, MeshingEngineNodeReceivesTheBlock)
{
    Core::Ref<MeshingShape<Fwd::MeshingBaseNode>> node = Core::MakeRefAdopted(new MeshingShape<Fwd::MeshingBaseNode>());
    // These edits come before Initialise, so they test that values already set are delivered when
    // the engine node is first filled. The last argument of the colour edit picks channel 1, which
    // is why m_materialColour[1] is compared.
    Edit(*node, kGroup, "CSG Mode", 7.0f);
    Edit(*node, kGroup, "Affect Colour", 1.0f);
    Edit(*node, kGroup, "Material Colour", 0.5f, 1);
    node->FindProperty(kGroup, "Custom CSG Code")->SetValueText("d = min(a, b);");
    ASSERT_TRUE(node->Initialise());
    const Fwd::MeshingBaseNode& engine = node->m_engine;
    EXPECT_EQ(engine.m_csgMode, 7);
    EXPECT_EQ(engine.m_affectColour, 1);
    EXPECT_EQ(engine.m_materialColour[1], 0.5f);
    EXPECT_EQ(engine.m_customCsgCode, "d = min(a, b);");
    // The weight is bound: an edit moves the engine envelope at once.
    Edit(*node, kGroup, "CSG Blend Weight", 0.25f);
    EXPECT_EQ(engine.m_csgBlendWeight.GetValue(), 0.25f);
    // Comparing the keyframe pointers shows that both sides share one set of keyframes; an equal
    // value alone could also come from a copy.
    EXPECT_EQ(engine.m_csgBlendWeight.GetKeyframes(), Testing::Number(*node, kGroup, "CSG Blend Weight")->GetKeyframes());
}

TEST(MeshingPrimitivePropertiesTest, EngineNodeOfAnotherKindReceivesNothing)
{
    // A scene node that happens to carry an envelope of the same name.
    class NamedEnvelopeNode : public Scenegraph::Node
    {
    public:
        int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
        {
            int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_weight);
            return count;
        }
        // Starts at 1, unlike the 0.25 and 0.5 edited below, so a binding made by name alone would
        // change the value or the keyframe pointer.
        Scenegraph::Envelope m_weight{"CSG Blend Weight", 1.0f};
    };
    Core::Ref<MeshingShape<NamedEnvelopeNode>> node = Core::MakeRefAdopted(new MeshingShape<NamedEnvelopeNode>());
    // One edit before Initialise and one after cover both the first transfer and the later live
    // update.
    Edit(*node, kGroup, "CSG Blend Weight", 0.25f);
    ASSERT_TRUE(node->Initialise());
    Edit(*node, kGroup, "CSG Blend Weight", 0.5f);
    EXPECT_EQ(node->m_engine.m_weight.GetValue(), 1.0f);
    EXPECT_EQ(node->m_engine.m_weight.GetKeyframes(), nullptr);

    // Nor does a meshing node handed to the block of a node without one.
    Fwd::MeshingBaseNode other;
    // Declare was never called on this block, so it has no properties to read from. The target
    // must keep its 0; a block that wrote its usual union default would leave 1.
    MeshingPrimitiveProperties undeclared;
    undeclared.ApplyToEngineNode(&other);
    EXPECT_EQ(other.m_csgMode, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
