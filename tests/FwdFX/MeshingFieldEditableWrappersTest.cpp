/*
 * Checks the wrappers for the procedural field and the editable code primitive, which both offer
 * CSG properties. Texts, modes and switches reach the engine node as soon as they are loaded,
 * float parameters go through envelopes, and the field's material colour waits for Update. The
 * field wrapper declares only part of the CSG properties, so the engine members without one are
 * expected to stay at zero. Creation from the registry rows is checked last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingEditableNode.h"
#include "FwdFX/Meshing/FwdMeshingFieldNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the level-set field and editable code primitives:
// declared properties and defaults, what they drive and when, the queries
// and the registry rows.
namespace Halvenmark::FwdFX::MeshingFieldEditableWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// Runs through the field wrapper's whole life on a single node, so later steps build on earlier
// loads; the CSG mode 9 set midway is what the target checks near the end rely on.
TEST(MeshingFieldEditableWrappersTest, TheFieldWrapperDeclaresItsOwnFourCsgPropertiesAndStartsInUnion)
{
    Core::Ref<FwdMeshingFieldNode> node = Core::MakeRefAdopted(new FwdMeshingFieldNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"CSG Mode = 1", "CSG Blend Weight = 1", "Material Colour = 1,1,1,1",
                                        "Custom CSG Code = "}));
    EXPECT_EQ(node->GetName(), "Procedural Field");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Field");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    // A bare engine node replaces; the wrapper's unites.
    EXPECT_EQ(Fwd::MeshingFieldNode().m_csgMode, Fwd::MeshingBaseNode::kReplace);
    // Initialise is what brings the declared CSG Mode of 1 to the engine, where it reads as
    // kUnion.
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFieldNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_EQ(node->GetEngineNode(), &engine);

    Testing::ExpectEditsReachEnvelopes(*node, kAttributes, {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight}});
    Testing::Load(*node, "CSG Mode", "9");
    // The code must arrive character for character, with its leading tabs and the line end.
    Testing::Load(*node, "Custom CSG Code", "\t\tsdfValue = dist;\n");
    EXPECT_EQ(engine.m_csgMode, 9);
    EXPECT_EQ(engine.m_customCsgCode, "\t\tsdfValue = dist;\n");
    // The field wrapper declares no property for this member or the next, so both must still be
    // zero after the loads above.
    EXPECT_EQ(engine.m_affectColour, 0);
    EXPECT_EQ(engine.m_alwaysEnabled, 0);

    // The colour travels by the frame, not by the engine update.
    Testing::Load(*node, "Material Colour", "0.5,0.25,1,1");
    // The load alone leaves the old 1 in place; only the Update below brings in 0.25. Channel 1 is
    // checked here because its old and new values differ.
    EXPECT_EQ(engine.m_materialColour[1], 1.0f);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_materialColour[0], 0.5f);
    EXPECT_EQ(engine.m_materialColour[1], 0.25f);

    // A node of the kind handed in is written; one of another kind is not.
    Fwd::MeshingFieldNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_csgMode, 9);
    Fwd::MeshingPrimitiveNode other;
    // Spoils the wrapper's own mode before the call. The foreign node keeps kReplace while this
    // one returns to 9, which shows that the wrapper fell back to its own node.
    engine.m_csgMode = 0;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(engine.m_csgMode, 9);

    // The values skip 8, so an entry's position is not its value: Offset is 9 but sits at index 8.
    // Code that stores the position instead of the value would pick the wrong mode.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|9:Offset");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
}

// Covers the four properties of the primitive itself and the CSG block that follows them.
TEST(MeshingFieldEditableWrappersTest, TheEditableWrapperDrivesItsCodeParametersAndCsgBlock)
{
    Core::Ref<FwdMeshingEditableNode> node = Core::MakeRefAdopted(new FwdMeshingEditableNode);
    // The node's own Code and Param entries come first and the six CSG entries after them; a
    // change in declaration order fails here.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Code = ", "Param 0 = 1", "Param 1 = 1", "Param 2 = 1", "CSG Mode = 1",
                                        "CSG Blend Weight = 1", "Affect Colour = 0",
                                        "Always Enabled (No Time Bars) = 0", "Material Colour = 1,1,1,1",
                                        "Custom CSG Code = "}));
    EXPECT_EQ(node->GetName(), "Meshing Editable");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingEditableNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_TRUE(engine.m_code.empty());

    // The test values differ from the default of 1 and from each other, so each has to reach its
    // own envelope. Param 2 also shows that a negative number passes through unclamped.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Param 0", 0.5f, &engine.m_param0},
                                        {"Param 1", 2.0f, &engine.m_param1},
                                        {"Param 2", -1.0f, &engine.m_param2},
                                        {"CSG Blend Weight", 0.25f, &engine.m_csgBlendWeight}});
    Testing::Load(*node, "Code", "\t\tsdfValue = min(sdfValue, length(localPos) - param0);\n");
    // The whole label is the property's name, including the part in brackets, so changing the
    // wording would break this lookup.
    Testing::Load(*node, "Always Enabled (No Time Bars)", "1");
    Testing::Load(*node, "CSG Mode", "3");
    EXPECT_EQ(engine.m_code, "\t\tsdfValue = min(sdfValue, length(localPos) - param0);\n");
    EXPECT_EQ(engine.m_alwaysEnabled, 1);
    EXPECT_EQ(engine.m_csgMode, 3);

    // The CSG block answers first; the code is a plain text field.
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_FALSE(Ask(*node, FXBase::kQueryOptions, kAttributes, "CSG Mode").m_options.empty());
    // Code must answer with an empty list, so the CSG block's options do not spill over to the
    // node's other properties.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "Code").m_options.empty());
}

// The null checks come first so that a missing row is reported as such and not as a wrong class.
TEST(MeshingFieldEditableWrappersTest, TheFieldAndEditableRowsCreateTheirWrappers)
{
    Core::Ref<FXBase::Node> field = Testing::CreateRowOf("58B78939-1E36-4D51-B047-63525C6DDB1B");
    ASSERT_NE(field, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingFieldNode*>(field.Get()), nullptr);
    Core::Ref<FXBase::Node> editable = Testing::CreateRowOf("4662B69B-53AB-4b92-A76E-CDC774997D4F");
    ASSERT_NE(editable, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingEditableNode*>(editable.Get()), nullptr);
}

} // namespace Halvenmark::FwdFX::MeshingFieldEditableWrapperTests
