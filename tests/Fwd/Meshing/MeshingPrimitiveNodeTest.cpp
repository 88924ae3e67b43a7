/*
 * Checks the primitive node on the CPU, without a device: the sizes it packs for the shader, the
 * overlay draws it records, and the text and parameter entries the generator makes from it. The
 * generated text is compared as exact strings, so a change of spacing or statement order in the
 * generator shows up here. The generator also keeps a record of the graph it last generated from,
 * and the last test compares altered graphs with that record through ConfirmLayout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The primitive shape node: its type code and envelopes, the size its
// shapes are bound with, its bounds overlay, the code its shapes generate
// and which of its changes the layout test sees.

namespace Halvenmark::Fwd {
namespace {

using P = MeshingPrimitiveNode;

// The generated text of a graph of the given nodes, in order.
std::string GeneratePrimitives(GeneratedProceduralShader& generator, std::initializer_list<Scenegraph::BaseNode*> nodes)
{
    // Nodes are numbered from 0 in the order they are added, and those numbers appear in the
    // generated names such as PrimitiveSize0.
    GeneratedProceduralShader::NodeList list;
    for (Scenegraph::BaseNode* node : nodes)
        list.Add(node);
    std::string text;
    // The generator belongs to the caller, because this call also fills its declarations, its
    // parameter entries and the layout that the tests inspect afterwards.
    generator.GenerateShaderCode(text, list, false, true);
    return text;
}

TEST(MeshingPrimitiveNodeTest, TypeCodeEnvelopesAndDefaultsAreTheNodes)
{
    P node;
    EXPECT_EQ(node.GetNodeTypeId(), 630843u);
    EXPECT_TRUE(node.IsAKindOf(479));
    EXPECT_TRUE(node.IsAKindOf(439));
    // A bare engine node is a sharp unit box that replaces.
    EXPECT_EQ(node.m_primitiveType, P::kBox);
    EXPECT_EQ(node.m_fillMode, P::kFilled);
    EXPECT_EQ(node.m_csgMode, MeshingBaseNode::kReplace);

    Core::Envelope* envelopes[64] = {};
    // The return value is the number of envelopes written, the inherited ones first.
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> own = {
        "CSG Blend Weight", "Shell Thickness", "Sphere Radius",  "Box Size X",         "Box Size Y",
        "Box Size Z",       "Cylinder Radius", "Cylinder Height", "Cone Base Radius",  "Pyramid Size X",
        "Pyramid Size Z",   "Torus Inner Radius", "Torus Outer Radius", "Box Bevel Radius"};
    // Fatal, because a smaller count would make the first index below negative.
    ASSERT_GE(count, int32_t(own.size()));
    // The node's own 14 envelopes are the last ones, so their start is counted back from the end
    // and does not depend on how many the base class adds.
    const int32_t first = count - int32_t(own.size());
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(std::string(envelopes[first + int32_t(i)]->m_name), own[i]) << i;
    // The difference from a plain node is exactly the listed envelopes, so an unlisted one fails
    // here. This call writes over the array and so has to follow the name checks.
    EXPECT_EQ(count, Scenegraph::Node().GetEnvelopes(envelopes, 64) + int32_t(own.size()));
}

// The four components mean something different for each shape, and the distance formulas in the
// generated text read them in the same layout.
TEST(MeshingPrimitiveNodeTest, EachShapePacksItsDimensionsIntoTheSize)
{
    struct Case
    {
        const char* name;
        int32_t type;
        void (*set)(P&);
        Core::Vector4 size;
    };
    // Cone and pyramid pack unit vectors for their slanted sides, made from the base size and the
    // full height of 2. A base of 1 gives (1, -2) / sqrt(5) = (0.4472, -0.8944), and the pyramid's
    // z size of 2 gives (2, -2) / sqrt(8) = (0.7071, -0.7071). The torus packs its tube radius
    // first and its ring radius second. An unknown type falls back to the box: 1 - 0.5 leaves 0.5
    // on each axis.
    const Case cases[] = {
        {"box", P::kBox,
         [](P& n) {
             // The bevel is subtracted from each half size, here 1, 2 and 3 less 0.25, so that
             // rounding by the same radius brings the faces back to the requested size.
             n.m_boxSizeY.m_currentValue = 2.0f;
             n.m_boxSizeZ.m_currentValue = 3.0f;
             n.m_boxBevelRadius.m_currentValue = 0.25f;
         },
         {0.75f, 1.75f, 2.75f, 0.25f}},
        {"plane as the box", P::kPlane, [](P& n) { n.m_boxSizeX.m_currentValue = 4.0f; }, {4.0f, 1.0f, 1.0f, 0.0f}},
        {"sphere", P::kSphere, [](P& n) { n.m_sphereRadius.m_currentValue = 0.5f; }, {0.5f, 0.0f, 0.0f, 0.0f}},
        {"cylinder", P::kCylinder, [](P& n) { n.m_cylinderHeight.m_currentValue = 3.0f; }, {1.0f, 3.0f, 0.0f, 0.0f}},
        {"cone", P::kCone, [](P&) {}, {0.4472136f, -0.8944272f, 0.0f, 0.0f}},
        {"pyramid", P::kPyramid, [](P& n) { n.m_pyramidSizeZ.m_currentValue = 2.0f; },
         {0.4472136f, -0.8944272f, 0.7071068f, -0.7071068f}},
        {"torus", P::kTorus, [](P&) {}, {0.25f, 0.75f, 0.0f, 0.0f}},
        {"unknown shape as the box", 9, [](P& n) { n.m_boxBevelRadius.m_currentValue = 0.5f; },
         {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh node per case keeps one setter's values out of the next.
        P node;
        node.m_primitiveType = c.type;
        c.set(node);
        const Core::Vector4 size = node.ShapeSize();
        EXPECT_NEAR(size.x, c.size.x, 1e-6f);
        EXPECT_NEAR(size.y, c.size.y, 1e-6f);
        EXPECT_NEAR(size.z, c.size.z, 1e-6f);
        EXPECT_NEAR(size.w, c.size.w, 1e-6f);
    }
}

// Calls the overlay directly and reads the draw it records, so the placement can be checked
// without rendering anything.
TEST(MeshingPrimitiveNodeTest, TheBoundsOverlayCoversEachShape)
{
    struct Case
    {
        int32_t type;
        // The line cube spans -1 to 1, so this is twice the scale on the matrix diagonal. The
        // plane's 0.0002 is a scale of 0.0001 in y, and the torus's 1.5 is twice its outer radius,
        // while its height stays at the full 2.
        Core::Vector3 extent; // full width, height and depth of the box drawn
    };
    // The default dimensions; the torus's outer radius is 0.75.
    const Case cases[] = {{P::kBox, {2, 2, 2}},     {P::kCylinder, {2, 2, 2}},  {P::kSphere, {2, 2, 2}},
                          {P::kPlane, {2, 0.0002f, 2}}, {P::kCone, {2, 2, 2}},   {P::kPyramid, {2, 2, 2}},
                          {P::kTorus, {1.5f, 2, 1.5f}}, {7, {2, 2, 2}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        P node;
        node.m_primitiveType = c.type;
        node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        RenderContext ctx;
        node.RenderBoundingBox(ctx);
        const Core::Array<BoundingBoxRenderer::DrawRecord>& draws = node.m_boundsRenderer.GetDraws();
        // Fatal, as the first record is read next.
        ASSERT_EQ(draws.GetCount(), 1);
        const BoundingBoxRenderer::DrawRecord& draw = draws[0];
        EXPECT_EQ(draw.m_geometry, BoundingBoxRenderer::kBoxLines);
        // The cube -1..1 scaled, then placed by the node.
        EXPECT_FLOAT_EQ(2.0f * draw.m_world.m[0][0], c.extent.x);
        EXPECT_FLOAT_EQ(2.0f * draw.m_world.m[1][1], c.extent.y);
        EXPECT_FLOAT_EQ(2.0f * draw.m_world.m[2][2], c.extent.z);
        // The translation is unaffected by the shape's scale: y stays at the 2 set on the node.
        EXPECT_EQ(draw.m_world.m[3][1], 2.0f);
        EXPECT_EQ(draw.m_colour.x, 1.0f);
        EXPECT_EQ(draw.m_colour.w, 0.8f);
    }
    // The dimensions of the selected shape size it.
    P cylinder;
    cylinder.m_primitiveType = P::kCylinder;
    cylinder.m_cylinderRadius.m_currentValue = 0.5f;
    cylinder.m_cylinderHeight.m_currentValue = 3.0f;
    RenderContext ctx;
    cylinder.RenderBoundingBox(ctx);
    ASSERT_EQ(cylinder.m_boundsRenderer.GetDraws().GetCount(), 1);
    // Both dimensions go in as half extents. A height of 3 scales the cube to 6 units from bottom
    // to top, matching the generated cylinder, which is cut at plus and minus PrimitiveSize.y.
    EXPECT_FLOAT_EQ(cylinder.m_boundsRenderer.GetDraws()[0].m_world.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(cylinder.m_boundsRenderer.GetDraws()[0].m_world.m[1][1], 3.0f);
}

TEST(MeshingPrimitiveNodeTest, EachShapeWritesItsDeclarationsAndDistanceLines)
{
    // The opening of a block: the enabled value guards it at run time, and the point is moved into
    // the shape's local space before any formula uses it.
    const std::string head =
        "\tif(PrimitiveEnabled0) {\n\t\tfloat3 localPos = mul(float4(pos, 1.0f), Primitive0Transform);\n";
    // The formulas measure in local units; multiplying by the scale in w turns the result back
    // into world units.
    const std::string scale = "\t\tdist *= Primitive0TransformScale.w;\n";
    // The combining line for the default mode, replace, which overwrites the distance gathered so
    // far. Other modes write a different statement here.
    const std::string tail = "\t\tsdfValue = dist;\n\t}\n";
    struct Case
    {
        int32_t type;
        const char* sizeType;
        std::string lines;
    };
    // The box takes the largest per-axis excess: for half sizes of 1, y = -1.5 gives max(-2.5,
    // 0.5) = 0.5. Its rounded form counts only when the bevel is above 1e-3. The cone moves its
    // tip to the origin, tests the base at y = -2 below it and then the side against the packed
    // vector; the pyramid does so once for x and once for z and keeps the larger. The strings for
    // cone, pyramid and torus end without a line break, so the scaling statement follows on the
    // same line.
    const Case cases[] = {
        {P::kBox, "float4",
         "\t\tfloat3 dvec = max(localPos - PrimitiveSize0.xyz, -PrimitiveSize0.xyz - localPos);\n"
         "\t\tfloat dist = max(max(dvec.x,dvec.y),dvec.z);\n"
         "\t\t[flatten] if(PrimitiveSize0.w > 1e-3)\n"
         "\t\t\tdist = min(dist, length(max(dvec, 0.0f)) - PrimitiveSize0.w);\n"},
        {P::kCylinder, "float2",
         "\t\tfloat dh = max(localPos.y - PrimitiveSize0.y, -PrimitiveSize0.y - localPos.y);\n"
         "\t\tfloat dp = localPos.x*localPos.x + localPos.z*localPos.z;\n"
         "\t\tfloat dr = sqrt(dp) - PrimitiveSize0.x;\n\t\tfloat dist = max(dr,dh);\n"},
        {P::kSphere, "float", "\t\tfloat dist = length(localPos) - PrimitiveSize0;\n"},
        {P::kPlane, "float4", "\t\tfloat dist = dot(localPos, float3(0,1,0));\n"},
        {P::kCone, "float2",
         "\t\tfloat2 cp = float2(length(localPos.xz), localPos.y - 1.0f);\n\t\tfloat2 cp2 = PrimitiveSize0;\n"
         "\t\tfloat dist = max(-cp.y - 2.0f, max(-dot(cp2, cp), dot(float2(-cp2.y, cp2.x), cp)));"},
        {P::kPyramid, "float4",
         "\t\tfloat3 cp = float3(abs(localPos.x), localPos.y - 1.0f, abs(localPos.z));\n"
         "\t\tfloat4 cp2 = PrimitiveSize0;\n"
         "\t\tfloat dist0 = max(-cp.y - 2.0f, max(-dot(cp2.xy, cp.xy), dot(float2(-cp2.y, cp2.x), cp.xy)));"
         "\t\tfloat dist1 = max(-cp.y - 2.0f, max(-dot(cp2.zw, cp.zy), dot(float2(-cp2.w, cp2.z), cp.zy)));"
         "\t\tfloat dist = max(dist0, dist1);"},
        {P::kTorus, "float2",
         "\t\tfloat dist = length(float2(length(localPos.xz) - PrimitiveSize0.y, localPos.y)) - PrimitiveSize0.x;"},
        // A shape without a formula writes no distance at all.
        {-1, "float4", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        P node;
        node.m_primitiveType = c.type;
        GeneratedProceduralShader generator;
        const std::string text = GeneratePrimitives(generator, {&node});
        // Compared whole, so the order of the declarations counts too. The type of the size varies
        // with the shape: float for the sphere, float2 or float4 for the others.
        EXPECT_EQ(generator.m_declarations,
                  std::string("float4x4 Primitive0Transform : Primitive0TRANSFORM;\n"
                              "float4 Primitive0TransformScale : Primitive0TRANSFORMSCALE;\n"
                              "float Primitive0CSGBlendWeight : Primitive0BLENDWEIGHT;\n"
                              "float4 PrimitiveColour0 : Primitive0COLOUR;\n"
                              "float PrimitiveShellThickness0 : Primitive0SHELLTHICKNESS;\n") +
                      c.sizeType + " PrimitiveSize0 : Primitive0SIZE;\nuint PrimitiveEnabled0 : Primitive0ENABLED;\n");
        // The block is searched for as one piece, which also proves that nothing is written
        // between the formula, the scaling and the combining line.
        EXPECT_NE(text.find(head + c.lines + scale + tail), std::string::npos) << text;
        ASSERT_EQ(generator.m_params.GetCount(), 1);
        const ProceduralParamEntry& entry = generator.m_params[0];
        EXPECT_EQ(entry.m_kind, 1);
        // The entry records the fill mode and the shape type beside the parameter names, so what
        // the text was generated for can be read back from it.
        EXPECT_EQ(entry.m_optionA, P::kFilled);
        EXPECT_EQ(entry.m_optionB, c.type);
        EXPECT_EQ(entry.m_names[8], "PrimitiveShellThickness0");
        EXPECT_EQ(entry.m_names[9], "PrimitiveSize0");
    }
}

// Two spheres differ in fill mode, combining mode, colour and enabling, so each option can be seen
// to change its own node's block and not the other's.
TEST(MeshingPrimitiveNodeTest, ShellColourAndAlwaysEnabledShapeTheBlock)
{
    // A shell cuts after the scale, so its thickness is in world units; a
    // second node combines by its own mode and names by its own number.
    P first, shell;
    first.m_primitiveType = P::kSphere;
    shell.m_primitiveType = P::kSphere;
    shell.m_fillMode = P::kShell;
    shell.m_csgMode = MeshingBaseNode::kSubtract;
    shell.m_affectColour = 1;
    shell.m_alwaysEnabled = 1;
    GeneratedProceduralShader generator;
    // The place in the list gives the number: the plain sphere becomes 0 and the shell 1.
    const std::string text = GeneratePrimitives(generator, {&first, &shell});
    // The bare brace is what an always enabled node writes in place of its test. Taking abs(dist)
    // less the thickness keeps a band on both sides of the surface: with a thickness of 0.25, a
    // point 0.1 inside gives 0.1 - 0.25 = -0.15, still solid. The colour is decided by the shape's
    // own distance, before the subtraction combines -dist into the total.
    EXPECT_NE(text.find("\t{\n\t\tfloat3 localPos = mul(float4(pos, 1.0f), Primitive1Transform);\n"
                        "\t\tfloat dist = length(localPos) - PrimitiveSize1;\n"
                        "\t\tdist *= Primitive1TransformScale.w;\n"
                        "\t\tdist = abs(dist) - PrimitiveShellThickness1;\n"
                        "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = PrimitiveColour1; "
                        "closestObjectDistance = dist;\n }\n"
                        "\t\tsdfValue = max(sdfValue, -dist);\n\t}\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(generator.m_params.GetCount(), 2);
    EXPECT_EQ(generator.m_params[1].m_optionA, P::kShell);
    EXPECT_EQ(generator.m_params[1].m_affectsColour, 1);
    EXPECT_EQ(generator.m_params[1].m_alwaysEnabled, 1);
    // The first node's block keeps its enabled test and writes no colour.
    EXPECT_NE(text.find("\tif(PrimitiveEnabled0) {\n"), std::string::npos);
    // Colour is off by default, so the first node still declares its colour parameter but never
    // assigns it.
    EXPECT_EQ(text.find("closestObjectColour = PrimitiveColour0"), std::string::npos);
}

// Keeps one generated layout throughout and edits the graph around it. Each edit is undone, so the
// next check starts from the generated state again.
TEST(MeshingPrimitiveNodeTest, OnlyStructuralChangesRegenerateAPrimitiveGraph)
{
    Scenegraph::Node root;
    P a, b;
    for (P* node : {&a, &b})
    {
        node->SetEndTime(100000);
        node->m_primitiveType = P::kSphere;
        node->m_csgMode = MeshingBaseNode::kUnion;
        root.AddChild(node);
    }
    GeneratedProceduralShader generator;
    // The list has the same nodes in the same order as the children of root, which is what lets
    // the next line confirm the layout.
    GeneratePrimitives(generator, {&a, &b});
    // Fatal, since the later checks mean nothing if the untouched graph does not match.
    ASSERT_TRUE(generator.ConfirmLayout(&root));

    // Dimensions, blend weights and places travel as bound values.
    a.m_sphereRadius.SetValue(3.0f);
    // The current value is set by hand beside the stored one, as no envelope is evaluated in this
    // test.
    a.m_sphereRadius.m_currentValue = 3.0f;
    b.m_shellThickness.m_currentValue = 0.5f;
    b.m_csgBlendWeight.m_currentValue = 0.5f;
    b.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(generator.ConfirmLayout(&root));

    struct Change
    {
        const char* name;
        void (*apply)(P& a, P& b);
        void (*undo)(P& a, P& b);
    };
    // Each of these alters the generated text, be it the formula, the shell line, the combining
    // line, the colour line or the enabled test. The apply and undo pairs touch one property of
    // one node, so a failure names the property that went unnoticed.
    const Change changes[] = {
        {"shape", [](P&, P& b) { b.m_primitiveType = P::kTorus; }, [](P&, P& b) { b.m_primitiveType = P::kSphere; }},
        {"fill mode", [](P& a, P&) { a.m_fillMode = P::kShell; }, [](P& a, P&) { a.m_fillMode = P::kFilled; }},
        {"mode", [](P&, P& b) { b.m_csgMode = MeshingBaseNode::kSmoothUnion; },
         [](P&, P& b) { b.m_csgMode = MeshingBaseNode::kUnion; }},
        {"affect colour", [](P&, P& b) { b.m_affectColour = 1; }, [](P&, P& b) { b.m_affectColour = 0; }},
        {"always enabled", [](P& a, P&) { a.m_alwaysEnabled = 1; }, [](P& a, P&) { a.m_alwaysEnabled = 0; }},
        {"custom code", [](P&, P& b) { b.m_customCsgCode = "\t\tsdfValue = dist;\n"; },
         [](P&, P& b) { b.m_customCsgCode.clear(); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        change.apply(a, b);
        EXPECT_FALSE(generator.ConfirmLayout(&root));
        change.undo(a, b);
        // Matching again after the undo shows that a failed comparison does not adopt the changed
        // graph as the new layout.
        EXPECT_TRUE(generator.ConfirmLayout(&root));
    }

    // The siblings in the other order.
    root.RemoveChild(&a);
    // Adding puts the node last, so the children are now b, a. Since the mode of a node acts on
    // the distance gathered before it, order is part of the layout.
    root.AddChild(&a);
    EXPECT_FALSE(generator.ConfirmLayout(&root));
    root.RemoveChild(&b);
    // Moving b to the end as well restores a, b.
    root.AddChild(&b);
    EXPECT_TRUE(generator.ConfirmLayout(&root));

    // An equal node in the place of another is still another node.
    P twin;
    twin.SetEndTime(100000);
    twin.m_primitiveType = P::kSphere;
    twin.m_csgMode = MeshingBaseNode::kUnion;
    root.RemoveChild(&b);
    // The children are now a, twin. The twin has the same shape and mode as b, so the mismatch
    // comes from the node's identity and not from its settings.
    root.AddChild(&twin);
    EXPECT_FALSE(generator.ConfirmLayout(&root));
    root.RemoveChild(&twin);
    // With the original node back in its place, the layout matches without generating again.
    root.AddChild(&b);
    EXPECT_TRUE(generator.ConfirmLayout(&root));
    // The nodes were declared after root and are destroyed before it, so they are detached first.
    root.RemoveChild(&a);
    root.RemoveChild(&b);
}

} // namespace
} // namespace Halvenmark::Fwd
