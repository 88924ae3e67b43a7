/*
 * Walks a table of expected registry rows and, for each, looks up the row by class id, creates its
 * node and compares names, colours and types. The table holds a function pointer for the wrapper
 * type check and a type id for the engine node, so one loop serves wrappers of unrelated classes.
 * Row data and node data are compared separately because they differ for several entries. A new
 * wrapper of this kind needs one more table entry and no new test code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Node.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Fields/Fluid2DNode.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "Fwd/RigidBodies/RigidBodyRootNode.h"
#include "Fwd/Water/WaterHeightfieldNode.h"
#include "FwdFX/Fields/FwdFieldDeformerNodes.h"
#include "FwdFX/Fields/FwdFluidNodes.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/RigidBodies/FwdRigidBodyColliderNodes.h"
#include "FwdFX/RigidBodies/FwdRigidBodyMoEffectorNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodyNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodySolverNode.h"
#include "FwdFX/Water/FwdWaterHeightfieldNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The registry rows of the rigid-body, water, deformer and fluid wrappers:
// what each row shows and what the wrapper it makes is called.
namespace Halvenmark::FwdFX {
namespace {

namespace PhysicsRegistry {

// Turns a wrapper type into an ordinary function, whose address the table can store. A null node
// gives false, and a class derived from Wrapper would also be accepted.
template <typename Wrapper>
bool Makes(FXBase::Node* node)
{
    return dynamic_cast<Wrapper*>(node) != nullptr;
}

// The type name is reached through two wrapper bases, nodes and modifiers, so both are tried in
// turn. A node of neither kind gives an empty string, which fails the comparison in the test
// without passing it a null pointer.
const char* TypeName(FXBase::Node* node)
{
    if (auto* wrapper = dynamic_cast<FwdBaseNode*>(node))
        return wrapper->GetNodeTypeName();
    if (auto* modifier = dynamic_cast<FwdBaseModifier*>(node))
        return modifier->GetNodeTypeName();
    return "";
}

// The first five fields describe the registry row and the rest describe the node made from it.
struct Row
{
    const char* classId;
    const char* menuName;
    const char* description;
    const char* category;
    // Colour of the registry row, kept apart from nodeColour because the two can differ. "Rigid
    // Body Root" has 0xB06F7F in its row and 0xA86F7F on its node.
    uint32_t descriptorColour;
    bool (*makes)(FXBase::Node*);
    // Name a new node starts with, which need not match the menu or the type: the "Rigid Body
    // Force Affector" row makes a node named "Force Affector" whose type name is again the longer
    // one.
    const char* nodeName;
    const char* typeName;
    uint32_t nodeColour;
    // Type id the engine node must be a kind of. It may belong to a base class, so entries can
    // share one: the sine deformer and the fluid affector both give the id of FieldAffectorNode.
    uint32_t enginePrime;
};

// Rows are looked up by class id, so their order here is free and need not follow the registry.
// The strings are compared exactly, and the colours are written as 0xRRGGBB.
const Row kRows[] = {
    {"D2AA9CCA-17E3-410B-B499-2F692AFB6208", "Rigid Body Effector", "Rigid Body Effector", "Cloning::Effectors",
     0x7DAA78, &Makes<FwdRigidBodyMoEffectorNode>, "Rigid Body Effector", "Rigid Body Effector", 0x7DAA78,
     Fwd::RigidBodyMoEffectorNode::m_nodeTypeId},
    {"BB4DED8F-7B60-4589-9907-F1E9B39BBA9B", "Rigid Body Root", "Rigid Body Root Node", "Physics", 0xB06F7F,
     &Makes<FwdRigidBodySolverNode>, "Rigid Body Root", "Rigid Body Root", 0xA86F7F,
     Fwd::RigidBodyRootNode::m_nodeTypeId},
    {"3185EF90-B29D-4DF5-8C91-3B97C2A76D11", "Rigid Body Force Affector", "Rigid Body Force Affector", "Physics",
     0xB06F7F, &Makes<FwdRigidBodyForceAffectorNode>, "Force Affector", "Rigid Body Force Affector", 0x508AFF,
     Fwd::RigidBodyForceAffectorNode::m_nodeTypeId},
    {"6B0E0D4A-4B75-4094-9576-4B2F89606B95", "Rigid Body", "Rigid Body", "Physics", 0xB06F7F,
     &Makes<FwdRigidBodyNode>, "Rigid Body", "Rigid Body", 0x508AFF, Fwd::RigidBodyNode::m_nodeTypeId},
    {"A0473084-E198-412E-BEBF-241A3E083D9E", "Rigid Body Procedural", "Rigid Body Procedural", "Physics", 0xB06F7F,
     &Makes<FwdRigidBodyProceduralNode>, "Rigid Body Procedural", "Rigid Body Procedural", 0x508AFF,
     Fwd::RigidBodyProceduralNode::m_nodeTypeId},
    {"AA31BECA-FB9C-4DF7-B842-D2727D23BAA0", "Rigid Body Collision Mesh", "Rigid Body Collision Mesh", "Physics",
     0xB06F7F, &Makes<FwdRigidBodyMeshNode>, "Rigid Body Mesh", "Rigid Body Mesh", 0x508AFF,
     Fwd::RigidBodyMeshNode::m_nodeTypeId},
    {"B0F9332E-2DA8-4B30-8E28-B41038181060", "Water 2D Heightfield", "Water 2D Heightfield Simulation", "Test",
     0x808080, &Makes<FwdWaterHeightfieldNode>, "Water 2D Heightfield", "Water 2D Heightfield", 0x808080,
     Fwd::WaterHeightfieldNode::m_nodeTypeId},
    {"44C46CBD-8AFC-476A-AFB9-3C1E297757B8", "Water Ripple Deformer", "Water Ripple Deformer", "Deformers", 0x7733AA,
     &Makes<FwdWaterRippleAffectorNode>, "Field Ripple Affector", "Field Water Ripple Affector", 0x7733AA,
     Fwd::BaseObjectDeformerNode::m_nodeTypeId},
    {"55A40D38-66A9-4C28-8C0E-065C499AF914", "Position-Based Deformer", "Position-Based Deformer Node", "Test",
     0x7733AA, &Makes<FwdFieldPositionBasedDeformerNode>, "Field Position-Based Deformer",
     "Field Position-Based Deformer", 0x7733AA, Fwd::FieldPositionBasedDeformerNode::m_nodeTypeId},
    {"BBA9AA88-2B8B-4E94-8CC1-57E380700FAA", "Sine Deformer", "Sine Deformer", "Fields::Deformers", 0x7733AA,
     &Makes<FwdFieldSineDeformerNode>, "Field Sine Deformer", "Field Sine Deformer", 0x7733AA,
     Fwd::FieldAffectorNode::m_nodeTypeId},
    {"AAB64DC4-76AB-4EBD-8C3D-F5E5812F8E4C", "Fluid 2D", "Fluid 2D Simulation", "Test", 0x808080,
     &Makes<FwdFluid2DNode>, "Fluid 2D", "Fluid 2D", 0x7733AA, Fwd::Fluid2DNode::m_nodeTypeId},
    {"A6A9008F-ACF0-4C1F-894B-E1BA451BB21B", "Fluid Affector", "Field Fluid Affector Node", "Fields::Affectors",
     0x7733AA, &Makes<FwdFluidAffectorNode>, "Field Fluid Affector", "Field Fluid Affector", 0x7733AA,
     Fwd::FieldAffectorNode::m_nodeTypeId},
};

} // namespace PhysicsRegistry

TEST(PhysicsWrapperRegistryTest, EachRowMakesItsWrapperWithItsNamesAndColours)
{
    for (const PhysicsRegistry::Row& row : PhysicsRegistry::kRows)
    {
        // Adds the menu name to any failure below, since all rows run through the same lines.
        SCOPED_TRACE(row.menuName);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // The index is used for both the row and the node creation, so a missing class id ends the
        // test here, along with the rows that would follow.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.menuName);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        EXPECT_EQ(entry->colour, row.descriptorColour);

        // AdoptRef takes over the reference that the new node comes with, so the node is released
        // at the end of each pass.
        Core::Ref<FXBase::Node> node(CreateNodeType(index), Core::AdoptRef);
        ASSERT_NE(node, nullptr);
        // Asserted and not merely expected, because the names and colours below mean nothing on a
        // node of the wrong class.
        ASSERT_TRUE(row.makes(node.Get()));
        EXPECT_EQ(node->GetName(), row.nodeName);
        EXPECT_STREQ(PhysicsRegistry::TypeName(node.Get()), row.typeName);
        EXPECT_EQ(node->GetColour(), row.nodeColour);
        // The engine node is dereferenced on the next line, so a null one has to stop the test
        // first.
        ASSERT_NE(node->GetEngineNode(), nullptr);
        // Asks for kinship and not for an exact type, which is what lets the water ripple row name
        // the id of BaseObjectDeformerNode.
        EXPECT_TRUE(node->GetEngineNode()->IsAKindOf(row.enginePrime));
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
