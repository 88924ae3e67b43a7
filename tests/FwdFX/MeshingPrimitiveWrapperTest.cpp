/*
 * Follows a primitive shape from its document properties to the engine node and on to the shader
 * text generated from it. The wrapper is made either through its registry row or directly, and is
 * initialised before its engine node is examined. Edits and loaded text then go in on the document
 * side, and the tests compare envelopes, plain fields and generated code on the other. Stored
 * shape numbers outside the list are kept in the project while the engine gets a sphere. Queries
 * are asked of the wrapper and depend on the stored shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingPrimitiveNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the primitive shape: declared properties and
// defaults, what they drive, the shape the engine is given for a stored
// value, the queries and the registry row.
namespace Halvenmark::FwdFX::MeshingPrimitiveWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
using Shape = Fwd::MeshingPrimitiveNode;

// The class id by which a project file names this node; the project test writes the same id for
// its sphere.
constexpr const char* kPrimitiveRowId = "A09C00B7-A12F-46a4-8DD6-E14C74197E7B";

// The dimension names of the different shapes in one list. The relevance test collects its results
// by walking it, so the order here fixes the order of the names in that test's table, and a name
// left out would go unchecked.
const char* const kPrimitiveDimensions[] = {"Sphere Radius",    "Cylinder Radius",  "Cylinder Height",
                                            "Cone Base Radius", "Box Size X",       "Box Size Y",
                                            "Box Size Z",       "Box Bevel Radius", "Pyramid Size X",
                                            "Pyramid Size Z",   "Torus Inner Radius", "Torus Outer Radius"};

TEST(MeshingPrimitiveWrapperTest, ANewPrimitiveIsAUnitSphereInUnion)
{
    Core::Ref<FXBase::Node> created = Testing::CreateRowOf(kPrimitiveRowId);
    ASSERT_NE(created, nullptr);
    // The registry hands back a general node; the cast proves which wrapper the row makes.
    // Ownership stays with created, so node is valid only as long as that reference lives.
    auto* node = dynamic_cast<FwdMeshingPrimitiveNode*>(created.Get());
    ASSERT_NE(node, nullptr);
    // The comparison depends on order as well as values: the shape's own properties come first and
    // the CSG block follows. Type 2 is the sphere and CSG mode 1 is union.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{
                  "Primitive Type = 2", "Sphere Radius = 1", "Cylinder Radius = 1", "Cylinder Height = 1",
                  "Cone Base Radius = 1", "Box Size X = 1", "Box Size Y = 1", "Box Size Z = 1",
                  "Box Bevel Radius = 0", "Pyramid Size X = 1", "Pyramid Size Z = 1", "Torus Inner Radius = 0.25",
                  "Torus Outer Radius = 0.75", "Fill Mode = 0", "Shell Thickness = 0.05", "CSG Mode = 1",
                  "CSG Blend Weight = 1", "Affect Colour = 0", "Always Enabled (No Time Bars) = 0",
                  "Material Colour = 1,1,1,1", "Custom CSG Code = "}));
    EXPECT_EQ(node->GetName(), "Meshing Primitive");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing Primitive");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingPrimitiveNode& engine = node->GetNode();
    EXPECT_EQ(node->GetEngineNode(), &engine);
    EXPECT_EQ(engine.m_primitiveType, Shape::kSphere);
    // Union comes from the wrapper's default; a bare engine node starts at replace, as the
    // untouched node in the next test shows.
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    // Evaluates the envelopes at time 0, so that the value read next is the one the property
    // defines there.
    node->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(engine.m_sphereRadius.GetValue(), 1.0f);

    // Its code is the sphere's, sized by one float.
    Fwd::GeneratedProceduralShader generator;
    Fwd::GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&engine);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    // The radius enters the shader as a named input and not as the number 1, so a change of size
    // can be made without a change to this text.
    EXPECT_NE(generator.m_declarations.find("float PrimitiveSize0 : Primitive0SIZE;\n"), std::string::npos);
    // The distance is signed. With a size of 1, a point 1.5 from the centre gives 0.5 and lies
    // outside, while the centre itself gives -1.
    EXPECT_NE(text.find("\t\tfloat dist = length(localPos) - PrimitiveSize0;\n"), std::string::npos);
}

TEST(MeshingPrimitiveWrapperTest, PropertiesDriveTheEngineNode)
{
    Core::Ref<FwdMeshingPrimitiveNode> node = Core::MakeRefAdopted(new FwdMeshingPrimitiveNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingPrimitiveNode& engine = node->GetNode();
    // The edited values all differ from one another, so two properties wired to each other's
    // envelopes would be noticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Shell Thickness", 0.1f, &engine.m_shellThickness},
                                        {"Sphere Radius", 2.0f, &engine.m_sphereRadius},
                                        {"Cylinder Radius", 3.0f, &engine.m_cylinderRadius},
                                        {"Cylinder Height", 4.0f, &engine.m_cylinderHeight},
                                        {"Cone Base Radius", 5.0f, &engine.m_coneBaseRadius},
                                        {"Pyramid Size X", 6.0f, &engine.m_pyramidSizeX},
                                        {"Pyramid Size Z", 7.0f, &engine.m_pyramidSizeZ},
                                        {"Box Size X", 8.0f, &engine.m_boxSizeX},
                                        {"Box Size Y", 9.0f, &engine.m_boxSizeY},
                                        {"Box Size Z", 10.0f, &engine.m_boxSizeZ},
                                        {"Box Bevel Radius", 0.125f, &engine.m_boxBevelRadius},
                                        {"Torus Inner Radius", 0.375f, &engine.m_torusInnerRadius},
                                        {"Torus Outer Radius", 1.5f, &engine.m_torusOuterRadius}});
    // These settings are plain fields without envelopes. Loading the text must carry them to the
    // engine node by itself, as no update is called before the checks.
    Testing::Load(*node, "Primitive Type", "6");
    Testing::Load(*node, "Fill Mode", "1");
    Testing::Load(*node, "CSG Mode", "3");
    Testing::Load(*node, "Affect Colour", "1");
    EXPECT_EQ(engine.m_primitiveType, Shape::kTorus);
    EXPECT_EQ(engine.m_fillMode, Shape::kShell);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kSubtract);
    EXPECT_EQ(engine.m_affectColour, 1);

    // A node of the kind that another holder made is driven; a node of
    // another kind is not, and the wrapper's own node is driven instead.
    Fwd::MeshingPrimitiveNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_primitiveType, Shape::kTorus);
    EXPECT_EQ(copy.m_csgMode, Fwd::MeshingBaseNode::kSubtract);
    Fwd::MeshingBaseNode other;
    // The engine fields are set by hand to values the properties do not hold, so finding the
    // property values again proves that the wrapper's own node was written.
    engine.m_fillMode = Shape::kFilled;
    engine.m_csgMode = Fwd::MeshingBaseNode::kReplace;
    // This node does have a CSG mode, which the block alone could fill. The wrapper still leaves
    // it at replace, because the target is not a primitive node.
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_fillMode, Shape::kShell);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kSubtract);
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    engine.m_primitiveType = Shape::kBox;
    // A null target is treated like one of another kind: the box set just above turns back into
    // the loaded torus.
    node->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_primitiveType, Shape::kTorus);
}

TEST(MeshingPrimitiveWrapperTest, AStoredShapeOutsideTheListReachesTheEngineAsASphere)
{
    Core::Ref<FwdMeshingPrimitiveNode> node = Core::MakeRefAdopted(new FwdMeshingPrimitiveNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingPrimitiveNode& engine = node->GetNode();
    // The list runs from 0 to 6, so 7 and -1 lie just outside its two ends and 1000 far beyond.
    for (const char* stored : {"7", "-1", "1000"})
    {
        SCOPED_TRACE(stored);
        // Going back to the box first matters: the engine would otherwise still hold a sphere from
        // the default or the round before, and the check would pass without any conversion.
        Testing::Load(*node, "Primitive Type", "0");
        ASSERT_EQ(engine.m_primitiveType, Shape::kBox);
        Testing::Load(*node, "Primitive Type", stored);
        EXPECT_EQ(engine.m_primitiveType, Shape::kSphere);
        // The project keeps what it stored.
        EXPECT_EQ(node->FindProperty(kAttributes, "Primitive Type")->GetValueString(), stored);
        // So the graph has a distance to compile.
        Fwd::GeneratedProceduralShader generator;
        Fwd::GeneratedProceduralShader::NodeList nodes;
        nodes.Add(&engine);
        std::string text;
        generator.GenerateShaderCode(text, nodes, false, true);
        EXPECT_NE(text.find("\t\tfloat dist = length(localPos) - PrimitiveSize0;\n"), std::string::npos);
    }
    // Shapes within the list come through unchanged. The loop relies on the enum values being
    // consecutive from box to torus.
    for (int32_t shape = Shape::kBox; shape <= Shape::kTorus; ++shape)
        EXPECT_EQ(FwdMeshingPrimitiveNode::EngineShape(shape), shape);
}

TEST(MeshingPrimitiveWrapperTest, OnlyTheSelectedShapesDimensionsAreRelevant)
{
    Core::Ref<FwdMeshingPrimitiveNode> node = Core::MakeRefAdopted(new FwdMeshingPrimitiveNode);
    ASSERT_TRUE(node->Initialise());
    const struct
    {
        const char* shape;
        std::vector<std::string> relevant;
    } cases[] = {
        {"0", {"Box Size X", "Box Size Y", "Box Size Z", "Box Bevel Radius"}},
        {"1", {"Cylinder Radius", "Cylinder Height"}},
        {"2", {"Sphere Radius"}},
        {"3", {}},
        {"4", {"Cone Base Radius"}},
        {"5", {"Pyramid Size X", "Pyramid Size Z"}},
        {"6", {"Torus Inner Radius", "Torus Outer Radius"}},
        {"9", {}},
    };
    // Relevance follows the stored number, not the shape the engine ends up with. A stored 9
    // becomes a sphere in the engine, yet "Sphere Radius" is not relevant for it. The plane has no
    // dimensions, so its list is empty too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        Testing::Load(*node, "Primitive Type", c.shape);
        std::vector<std::string> relevant;
        for (const char* name : kPrimitiveDimensions)
            if (Ask(*node, FXBase::kQueryFlag14, kAttributes, name).m_kind14Flag)
                relevant.push_back(name);
        EXPECT_EQ(relevant, c.relevant);
        // The shell and the CSG block keep their own answers.
        EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag14, kAttributes, "Shell Thickness").m_kind14Flag);
    }

    EXPECT_EQ(Testing::Options(*node, kAttributes, "Primitive Type"),
              "0:Box|1:Cylinder|2:Sphere|3:Plane|4:Cone|5:Pyramid|6:Torus");
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Fill Mode"), "0:Filled|1:Shell");
    // The two literals join into one string, so the bar at the end of the first is the separator
    // between options 7 and 8.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|"
              "8:Smooth Subtract|9:Offset");
    for (const char* name : {"Primitive Type", "Fill Mode", "CSG Mode"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    // The wrapper has no step of its own for this property, so the answer is the base class's.
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, kAttributes, "Sphere Radius").m_step, FwdBaseNode::kPropertyStep);
}

} // namespace Halvenmark::FwdFX::MeshingPrimitiveWrapperTests
