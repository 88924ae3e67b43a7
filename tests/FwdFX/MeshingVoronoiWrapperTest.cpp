#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingFieldNode.h"
#include "FwdFX/Meshing/FwdMeshingVoronoiNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the Voronoi cell node: its properties and defaults,
// the particle index that travels every frame, what an engine update writes,
// the queries and the registry row.
namespace Halvenmark::FwdFX::MeshingVoronoiWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

TEST(MeshingVoronoiWrapperTest, TheWrapperDeclaresItsIndexAndTwoCsgPropertiesAndStartsInUnion)
{
    Core::Ref<FwdMeshingVoronoiNode> node = Core::MakeRefAdopted(new FwdMeshingVoronoiNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Particle Index = 0", "CSG Mode = 1", "CSG Blend Weight = 1"}));
    EXPECT_EQ(node->GetName(), "Meshing Voronoi");
    EXPECT_STREQ(node->GetNodeTypeName(), "Meshing Voronoi");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    // The transform properties of a placed node come with the base.
    EXPECT_NE(node->FindProperty(FwdBaseNode::kTransformGroup, "Position X"), nullptr);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVoronoiNode& engine = node->GetNode();
    EXPECT_EQ(node->GetEngineNode(), &engine);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);

    Testing::ExpectEditsReachEnvelopes(*node, kAttributes, {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight}});
    Testing::Load(*node, "CSG Mode", "9");
    EXPECT_EQ(engine.m_csgMode, 9);
    // No CSG block: the members it would write keep the node's defaults.
    EXPECT_EQ(engine.m_affectColour, 0);
    EXPECT_EQ(engine.m_alwaysEnabled, 0);
    EXPECT_TRUE(engine.m_customCsgCode.empty());

    // A node of the kind handed in is written; one of another kind is not.
    Fwd::MeshingVoronoiNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_csgMode, 9);
    Fwd::MeshingFieldNode other;
    engine.m_csgMode = 0;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(engine.m_csgMode, 9);

    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|9:Offset");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "Particle Index").m_options.empty());
}

// The index is copied by the frame's update, not by the engine update, so
// a value that changes without an edit notice still reaches the node.
TEST(MeshingVoronoiWrapperTest, TheParticleIndexReachesTheNodeEveryFrame)
{
    Core::Ref<FwdMeshingVoronoiNode> node = Core::MakeRefAdopted(new FwdMeshingVoronoiNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVoronoiNode& engine = node->GetNode();
    Testing::Load(*node, "Particle Index", "4");
    EXPECT_EQ(engine.m_particleIndex, 0u);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_particleIndex, 4u);

    // Values set as a driver sets them, without an edit notice, one per
    // frame.
    FXBase::PropertyNumber* index = Testing::Number(*node, kAttributes, "Particle Index");
    ASSERT_NE(index, nullptr);
    for (uint32_t value : {9u, 0u, 31u})
    {
        SCOPED_TRACE(value);
        index->SetChannelValue(float(value), 0);
        FXBase::UpdateContext frame;
        frame.time = 10.0 * value;
        node->Update(frame);
        EXPECT_EQ(engine.m_particleIndex, value);
    }
}

TEST(MeshingVoronoiWrapperTest, TheVoronoiRowCreatesItsWrapper)
{
    const char* const classId = "77B67D84-4BC6-4bed-B2EF-DE001C8CCA5A";
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(classId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Voronoi Node");
    EXPECT_STREQ(row->description, "Meshing Voronoi Node");
    EXPECT_STREQ(row->category, "WIP");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(classId);
    ASSERT_NE(made, nullptr);
    auto* wrapper = dynamic_cast<FwdMeshingVoronoiNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Meshing Voronoi");
    EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::MeshingVoronoiNode::m_nodeTypeId));
}

} // namespace Halvenmark::FwdFX::MeshingVoronoiWrapperTests
