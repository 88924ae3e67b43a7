/*
 * Checks the generator's text, parameter table and layout test by comparing strings and fields,
 * with no shader compiled. GenerateShaderCode walks a list of nodes, appends shader text to the
 * caller's string and leaves the table, declarations and counters in the generator. ConfirmLayout
 * later walks the graph against that table, so it needs a generation before it. EmitCombine,
 * UniformScale, AxisScale and InRange are static and are tested by themselves with fixed inputs.
 * The exact strings matter: a changed space or tab in the generator fails the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using Test::MakePrimitive;

// The whole text of an empty graph with a world-space input.
const char* const kEmptyWorldSpaceText =
    "#include \"FastBicubicFilter.h\"\n"
    "#include \"FastPerlinShader.h\"\n"
    "#include \"SimplexNoise.h\"\n"
    "#include \"QuaternionFunctions.h\"\n"
    "#include \"ShaderRandom.h\"\n"
    "#include \"WorleyNoiseShader.h\"\n"
    "#define USE_GENERATED_SHADER\n"
    "float DistanceScale : DISTANCESCALE;\n"
    "uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;\n"
    "float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;\n"
    "float4x4 ParticleGridTransform : PARTICLEGRIDTRANSFORM;\n"
    "sampler PointFilterWrapSampler \n { \n    Filter = Min_Mag_Mip_Point;\n    AddressU = Wrap;\n"
    "    AddressV = Wrap;\n    AddressW = Wrap;\n    };\n"
    "sampler LinearFilterSampler \n { \n    Filter = Min_Mag_Linear_Mip_Point;\n    AddressU = Clamp;\n"
    "    AddressV = Clamp;\n    AddressW = Clamp;\n    };\n"
    "sampler LinearFilterWrapSampler \n { \n    Filter = Min_Mag_Linear_Mip_Point;\n    AddressU = Wrap;\n"
    "    AddressV = Wrap;\n    AddressW = Wrap;\n    };\n"
    "sampler TextureMapLinearWrapSampler \n { \n    Filter = Min_Mag_Mip_Linear;\n    AddressU = Wrap;\n"
    "    AddressV = Wrap;\n    AddressW = Clamp;\n    };\n"
    "sampler ParticleDistanceFieldSampler \n { \n    Filter = Min_Mag_Linear_Mip_Point;\n    AddressU = Clamp;\n"
    "    AddressV = Clamp;\n    AddressW = Clamp;\n    };\n"
    "sampler BorderLinearFilterSampler \n { \n    Filter = Min_Mag_Linear_Mip_Point;\n    AddressU = Border;\n"
    "    AddressV = Border;\n    AddressW = Border;\n"
    "  BorderColor = float4(1000.0f,1000.0f,1000.0f,1000.0f);  };\n"
    "float GLSLMod(float a, float b) {  return a - b * floor(a/b); }\n"
    "float2 GLSLMod(float2 a, float2 b) {  return a - b * floor(a/b); }\n"
    "float3 GLSLMod(float3 a, float3 b) {  return a - b * floor(a/b); }\n"
    "float4 GLSLMod(float4 a, float4 b) {  return a - b * floor(a/b); }\n"
    "float4 EvaluateParticleCellDensity(float4 posLife, float3 gridWorldPos, float invParticleSize)\n"
    " {\n"
    " \tif(posLife.w > 0)\n"
    " \t{\n"
    " \t\tfloat3 avgPos = posLife.xyz / posLife.w;\n"
    " \t\tfloat3 d = gridWorldPos - avgPos;\n"
    " \t\tfloat dsqr = dot(d,d);\n"
    " \t\tfloat density = saturate(1.0f - (dsqr * (invParticleSize*invParticleSize)));\n"
    " \t\tdensity = density*density*density;\n"
    " \t\tdensity *= posLife.w;\n"
    " \t\treturn float4(avgPos * density, density);\n"
    " \t}\n"
    " \telse\n"
    "  \t{\n"
    " \t\treturn 0.0f;\n"
    " \t}\n"
    " }\n"
    "float EvaluateDistanceFieldLinear(float3 originalInputPos, inout float4 closestObjectColour, "
    "inout float2 closestObjectUv)\n"
    "{\n"
    "\tfloat3 pos = originalInputPos.xyz;\n"
    "\tfloat3 particleSamplePos = mul(float4(originalInputPos.xyz,1.0f),ParticleGridTransform).xyz;\n"
    "\tfloat sdfValue = 1000000.0f;\n"
    "\tclosestObjectColour = float4(1.0f,1.0f,1.0f,1.0f);\n"
    "\tclosestObjectUv = float2(0.0f,0.0f);\n"
    "\tfloat closestObjectDistance = 10000.0f;\n"
    "\treturn sdfValue;\n"
    "}\n"
    "float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)\n"
    "{\n"
    "\t\tfloat2 uv;\n"
    "\t\treturn EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);\n"
    "}\n"
    "float EvaluateDistanceFieldLinear(float3 pos)\n"
    "{\n"
    "\t\tfloat4 col;\n"
    "\t\treturn EvaluateDistanceFieldLinear(pos, col);\n"
    "}\n";

// Changes the first occurrence only. If the wanted part is missing, the failure is reported and
// the text comes back unchanged, as std::string::replace would throw on npos. The expected text
// for a grid input can thus be stated as three edits of the world-space text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(GeneratedProceduralShaderTest, AnEmptyGraphWritesTheFixedTextOnly)
{
    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList none;
    // The prefix shows that the generator appends to the string and does not clear it, so a caller
    // can write its own declarations first.
    std::string text = "kept ";
    generator.GenerateShaderCode(text, none, false, true);
    EXPECT_EQ(text, std::string("kept ") + kEmptyWorldSpaceText);
    EXPECT_EQ(generator.m_params.GetCount(), 0);
    EXPECT_TRUE(generator.m_declarations.empty());
    EXPECT_EQ(generator.m_worldSpaceInput, 1);

    // A grid input is mapped to the world; the octree functions are asked for.
    std::string grid;
    generator.GenerateShaderCode(grid, none, true, false);
    std::string expected = Replace(kEmptyWorldSpaceText, "#define USE_GENERATED_SHADER\n",
                                   "#define USE_GENERATED_SHADER\n#define OCTREE_FUNCTIONS_ENABLED\n");
    // The input is scaled by 0.5 and shifted by 0.5 before GridToWorldTransform is applied, so -1
    // becomes 0, 0 becomes 0.5 and 1 stays 1.
    expected = Replace(expected, "\tfloat3 pos = originalInputPos.xyz;\n",
                       "\tfloat3 pos = mul(float4(originalInputPos.xyz* 0.5 + 0.5,1.0f),GridToWorldTransform).xyz;\n");
    expected = Replace(expected,
                       "\tfloat3 particleSamplePos = mul(float4(originalInputPos.xyz,1.0f),ParticleGridTransform).xyz;\n",
                       "\tfloat3 particleSamplePos = originalInputPos* 0.5 + 0.5; \n");
    EXPECT_EQ(grid, expected);
    EXPECT_EQ(generator.m_worldSpaceInput, 0);
}

// Pins the text itself, tabs and braces included. Modes 5 to 8 declare helper variables and so
// bring their own braces, which lets several nodes write the same mode into one function.
TEST(GeneratedProceduralShaderTest, EachCsgModeWritesItsCombineStatement)
{
    const std::string w = "Primitive0CSGBlendWeight";
    struct Case
    {
        int32_t mode;
        std::string statement;
    };
    // Mode 3 negates dist, which swaps the inside and outside of the shape, so max cuts it out:
    // sdfValue -0.5 and dist -0.2 give 0.2, a point outside. The values 10, 12 and -1 give an
    // empty statement, which leaves sdfValue as it was.
    const Case cases[] = {
        {0, "\t\tsdfValue = dist;\n"},
        {1, "\t\tsdfValue = min(sdfValue, dist);\n"},
        {2, "\t\tsdfValue = max(sdfValue, dist);\n"},
        {3, "\t\tsdfValue = max(sdfValue, -dist);\n"},
        {4, "\t\tsdfValue = lerp(sdfValue, dist, " + w + ");\n"},
        {5, "\t\t{\n\t\tfloat olds = sdfValue + " + w + " * 0.15f * max(-(dist-2.0f), 0.0f);\n" +
                "\t\tsdfValue += min(dist - " + w + " * 0.7f, 0.0f);\n" +
                "\t\tsdfValue = min(olds, lerp(sdfValue, dist, " + w + "));\n\t\t}\n"},
        {6, "\t\t{\n\t\tfloat blendWeight = " + w + ";\n\t\tsdfValue = dist * blendWeight;\n\t\t}\n"},
        {7, "{\n\t\tfloat b = " + w + " * 0.2f;\n\t\tfloat h = saturate( 0.5+0.5*(dist-sdfValue) / b );\n" +
                "\t\tsdfValue = lerp(dist, sdfValue, h) - b * h * (1.0f-h);\n}\n"},
        {8, "{\n\t\tfloat b = " + w + " * 0.2f;\n\t\tfloat h = saturate( 0.5+0.5*(dist+sdfValue) / b );\n" +
                "\t\tsdfValue = -(lerp(dist, -sdfValue, h) - b * h * (1.0f-h));\n}\n"},
        {9, "\t\tsdfValue = sdfValue + clamp(dist, -" + w + ", " + w + ");\n"},
        {10, ""},
        {12, ""},
        {-1, ""},
    };
    ProceduralParamEntry entry;
    entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = w;
    entry.m_names[ProceduralParamEntry::kColourSlot] = "PrimitiveColour0";
    entry.m_names[ProceduralParamEntry::kCustomCodeSlot] = "\t\tsdfValue = dist * blendWeight;\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        entry.m_csgMode = c.mode;
        EXPECT_EQ(GeneratedProceduralShader::EmitCombine(entry, nullptr, false), c.statement);
    }

    // The closest-object test comes first, whatever the mode.
    entry.m_csgMode = 1;
    // The comparison uses dist before the mode has changed sdfValue, and it is strict: at equal
    // distance the earlier object keeps its colour. A closer object also lowers
    // closestObjectDistance, which starts at 10000 in the generated function.
    EXPECT_EQ(GeneratedProceduralShader::EmitCombine(entry, nullptr, true),
              "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = PrimitiveColour0; "
              "closestObjectDistance = dist;\n }\n\t\tsdfValue = min(sdfValue, dist);\n");
    EXPECT_EQ(GeneratedProceduralShader::EmitCombine(entry, "texColour", true),
              "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = PrimitiveColour0 * "
              "texColour; closestObjectDistance = dist;\n }\n\t\tsdfValue = min(sdfValue, dist);\n");
    // An empty custom code leaves the block with its weight line only.
    entry.m_csgMode = 6;
    entry.m_names[ProceduralParamEntry::kCustomCodeSlot].clear();
    EXPECT_EQ(GeneratedProceduralShader::EmitCombine(entry, nullptr, false),
              "\t\t{\n\t\tfloat blendWeight = " + w + ";\n\t\t}\n");
}

// A root with a dummy that groups two shapes, then a third shape.
struct Graph
{
    // Two nodes are there to be passed over: inactive is disabled and stands ahead of first, and
    // plain is not a meshing node. The third argument of MakePrimitive is the CSG mode, so first
    // asks for 2, second for 3 and last for 1.
    Graph()
    {
        MakePrimitive(inactive, MeshingPrimitiveNode::kSphere);
        inactive.m_enabled = 0;
        MakePrimitive(first, MeshingPrimitiveNode::kSphere, 2);
        MakePrimitive(second, MeshingPrimitiveNode::kBox, 3);
        MakePrimitive(last, MeshingPrimitiveNode::kBox, 1);
        dummy.m_csgMode = 1;
        root.AddChild(&dummy);
        dummy.AddChild(&inactive);
        dummy.AddChild(&first);
        dummy.AddChild(&second);
        root.AddChild(&plain);
        root.AddChild(&last);
    }
    // Members are destroyed in reverse order of declaration, so the shapes would go before the
    // dummy and the root that link to them. Unlinking in the destructor's body happens while they
    // are all still alive.
    ~Graph()
    {
        dummy.RemoveChild(&inactive);
        dummy.RemoveChild(&first);
        dummy.RemoveChild(&second);
        root.RemoveChild(&dummy);
        root.RemoveChild(&plain);
        root.RemoveChild(&last);
    }
    Scenegraph::Node root;
    MeshingDummyNode dummy;
    MeshingPrimitiveNode inactive, first, second, last;
    Scenegraph::Node plain;
};

// Lists the active direct children only; the generator goes down into a dummy's children by
// itself. The flags select the world-space form, and the table stays in the generator for the
// caller to inspect.
std::string Generate(GeneratedProceduralShader& generator, Scenegraph::BaseNode& root)
{
    GeneratedProceduralShader::NodeList nodes;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        if (root.GetChild(i)->HasActiveFlag())
            nodes.Add(root.GetChild(i));
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return text;
}

// A parent's entry stands ahead of those of its children. Numbers run separately for each family,
// so Dummy0 and Primitive0 exist side by side, and skipped nodes use up no number: first is
// Primitive0 although inactive precedes it.
TEST(GeneratedProceduralShaderTest, TheTableIsInPreOrderWithFamilyNumbersAndFirstPlaceModes)
{
    Graph graph;
    GeneratedProceduralShader generator;
    const std::string text = Generate(generator, graph.root);
    const Core::Array<ProceduralParamEntry>& table = generator.m_params;
    ASSERT_EQ(table.GetCount(), 4);
    struct Expected
    {
        int32_t kind;
        Scenegraph::BaseNode* node;
        int32_t csgMode;
        const char* transform;
    };
    // The table stores the mode in use, not the one asked for. The node first asks for 2 but is
    // the first active one in the dummy's list, so it gets 0, while second keeps 3. In the top
    // list the dummy takes the first place and its 1 becomes 0, so last keeps its 1.
    const Expected expected[] = {
        // The first node of the top list and of the dummy's list replace.
        {kProceduralDummy, &graph.dummy, 0, "Dummy0Transform"},
        {kProceduralPrimitive, &graph.first, 0, "Primitive0Transform"},
        {kProceduralPrimitive, &graph.second, 3, "Primitive1Transform"},
        {kProceduralPrimitive, &graph.last, 1, "Primitive2Transform"},
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].m_kind, expected[i].kind);
        EXPECT_EQ(table[i].m_node, expected[i].node);
        EXPECT_EQ(table[i].m_csgMode, expected[i].csgMode);
        EXPECT_EQ(table[i].m_names[0], expected[i].transform);
        EXPECT_NE(generator.m_declarations.find(std::string("float4x4 ") + expected[i].transform + " : "),
                  std::string::npos);
    }
    EXPECT_EQ(table[0].m_names[ProceduralParamEntry::kColourSlot], "DummyColour0");
    EXPECT_EQ(generator.m_nodeCount, 1);
    EXPECT_EQ(generator.m_primitiveCount, 3);
    EXPECT_EQ(generator.m_declarations.rfind("float4x4 Dummy0Transform : Dummy0TRANSFORM;\n"
                                             "float Dummy0CSGBlendWeight : Dummy0BLENDWEIGHT;\n"
                                             "float4 DummyColour0 : Dummy0COLOUR;\nfloat4x4 Primitive0Transform",
                                             0),
              0u);
    // The dummy moves the point, evaluates its children and combines them
    // as one object; its own first place replaces the initial distance.
    EXPECT_NE(text.find("\tfloat closestObjectDistance = 10000.0f;\n\t{\n\t\tfloat oldSdfValue = sdfValue;\n"
                        "\t\tfloat3 oldPos = pos;\n\t\tpos = mul(float4(pos, 1.0f), Dummy0Transform);\n"),
              std::string::npos);
    // The order of these lines matters. The group's distance is saved in dist before sdfValue gets
    // back its value from outside the group, and pos is restored so that later nodes see the
    // unmoved point. Only then does the dummy's own mode combine the two.
    EXPECT_NE(text.find("\t\tfloat dist = sdfValue;\n\t\tsdfValue = oldSdfValue;\n\t\tpos = oldPos;\n"
                        "\t\tsdfValue = dist;\n\t}\n"),
              std::string::npos);

    // Generating again gives the same text and table.
    EXPECT_EQ(Generate(generator, graph.root), text);
    EXPECT_EQ(generator.m_params.GetCount(), 4);
}

TEST(GeneratedProceduralShaderTest, TheLayoutTestFindsEveryStructuralChange)
{
    Graph graph;
    GeneratedProceduralShader generator;
    (void)Generate(generator, graph.root);
    // A dummy first in its list: the test clears its first flag after it as
    // the generator does, so an unchanged graph stays unchanged.
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    int32_t cursor = 0;
    // The cursor goes through the table as the walk matches nodes, nested ones included. It starts
    // at 0 and must end at 4, the size of the table.
    EXPECT_FALSE(generator.HasLayoutChangedForInput(&graph.root, cursor, true));
    EXPECT_EQ(cursor, 4);

    // Values that only travel as parameters change nothing.
    graph.first.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    // Both values reach the shader through Primitive0Transform and Primitive0CSGBlendWeight;
    // neither is written into the text as a number.
    graph.first.m_csgBlendWeight.SetValue(0.25f);
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));

    struct Change
    {
        const char* name;
        void (*apply)(Graph&);
        void (*undo)(Graph&);
    };
    // Losing the last node is a special case: the entries of the dummy, first and second still
    // match, so only stopping at 3 of 4 entries shows it. Enabling inactive puts it in first
    // place, which also changes the mode that first would get. Undoing the loss with AddChild puts
    // last back at the end, where the table has it.
    const Change changes[] = {
        {"shape", [](Graph& g) { g.second.m_primitiveType = MeshingPrimitiveNode::kSphere; },
         [](Graph& g) { g.second.m_primitiveType = MeshingPrimitiveNode::kBox; }},
        {"mode", [](Graph& g) { g.last.m_csgMode = 2; }, [](Graph& g) { g.last.m_csgMode = 1; }},
        {"colour", [](Graph& g) { g.last.m_affectColour = 1; }, [](Graph& g) { g.last.m_affectColour = 0; }},
        {"always enabled", [](Graph& g) { g.first.m_alwaysEnabled = 1; },
         [](Graph& g) { g.first.m_alwaysEnabled = 0; }},
        {"custom code", [](Graph& g) { g.second.m_customCsgCode = "x"; },
         [](Graph& g) { g.second.m_customCsgCode.clear(); }},
        {"disabled", [](Graph& g) { g.second.m_enabled = 0; }, [](Graph& g) { g.second.m_enabled = 1; }},
        {"enabled", [](Graph& g) { g.inactive.m_enabled = 1; }, [](Graph& g) { g.inactive.m_enabled = 0; }},
        {"trailing node lost", [](Graph& g) { g.root.RemoveChild(&g.last); },
         [](Graph& g) { g.root.AddChild(&g.last); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        change.apply(graph);
        EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
        change.undo(graph);
        EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    }

    // Another node of the same kind and options in the same place counts.
    MeshingPrimitiveNode twin;
    // The twin would yield the same text, but the table stores node addresses, and binding takes
    // its values from them. Accepting the twin would go on binding the values of last.
    MakePrimitive(twin, MeshingPrimitiveNode::kBox, 1);
    graph.root.RemoveChild(&graph.last);
    graph.root.AddChild(&twin);
    EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
    graph.root.RemoveChild(&twin);
    graph.root.AddChild(&graph.last);
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
}

TEST(GeneratedProceduralShaderTest, ScalesAndTimeWindowsFollowTheirRules)
{
    Core::Matrix scale2;
    scale2.SetTranslation(5.0f, -3.0f, 1.0f);
    scale2.m[0][0] = scale2.m[1][1] = scale2.m[2][2] = 2.0f;
    // The translation must not count towards the scale. The expected value is one float step above
    // 2, so the exact comparison also pins the rounding of the calculation.
    EXPECT_EQ(GeneratedProceduralShader::UniformScale(scale2), 2.0000002f);
    Core::Matrix diagonal;
    diagonal.m[0][0] = 1.0f;
    diagonal.m[1][1] = 2.0f;
    diagonal.m[2][2] = 3.0f;
    const Core::Vector4 axes = GeneratedProceduralShader::AxisScale(diagonal);
    EXPECT_FLOAT_EQ(axes.x, 1.0f);
    EXPECT_FLOAT_EQ(axes.y, 2.0f);
    EXPECT_FLOAT_EQ(axes.z, 3.0f);
    // This is the root mean square of the three axes: sqrt((1 + 4 + 9) / 3) = 2.16025. With three
    // equal axes it would be their common scale.
    EXPECT_FLOAT_EQ(axes.w, 2.1602471f);

    // Start 1 s, end 3 s: in range for frame times 1 up to, not including, 3.
    Scenegraph::Node node;
    // Node times are in hundredths of a second, frame times in seconds. 2.999 s is 299.9
    // hundredths and still in range, so the time must not be rounded to 300 before it is compared
    // with the end.
    node.SetStartTime(100);
    node.SetEndTime(300);
    const struct
    {
        float time;
        bool in;
    } cases[] = {{0.99f, false}, {1.0f, true}, {2.5f, true}, {2.999f, true}, {3.0f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GeneratedProceduralShader::InRange(node, c.time), c.in) << c.time;
}

} // namespace
} // namespace Halvenmark::Fwd
