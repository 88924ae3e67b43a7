/*
 * Checks the HLSL text that shading subtrees generate, without drawing, by comparing it with text
 * written out by hand. The tests build small node trees on the stack and call GenerateCode on the
 * top node. Functions assembles the three stage functions and PixelBody cuts out the pixel one, so
 * a test can state just the lines it is about. Most comparisons are exact, so spacing and variable
 * order count. The last tests cover links to a distance graph, change reporting, and the order of
 * envelopes and inputs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Materials/FractalNoiseShadingNode.h"
#include "Fwd/Materials/GradientShadingNode.h"
#include "Fwd/Materials/GridShadingNode.h"
#include "Fwd/Materials/NoiseShadingNode.h"
#include "Fwd/Materials/NullShadingNode.h"
#include "Fwd/Materials/ProceduralShadingNode.h"
#include "Fwd/Materials/ShadingBaseNode.h"
#include "Fwd/Materials/TextureShadingNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"

// The text a shading subtree generates: declarations, the three stage
// functions, blends, variable names, each node's expression, and when the
// text counts as changed.

namespace Halvenmark::Fwd {
namespace {

// Ends with the opening brace and newline, so a body can be appended straight after it. The local
// and view positions have no inout, so a change to them would not reach the caller.
const std::string kParameters = "(inout float3 worldPosition, float3 localPosition, float3 viewPosition, inout "
                                "float2 uv, inout float3 worldNormal, inout float4 colour) {\n";

// The three stage functions around the given bodies.
std::string Functions(const std::string& vertex, const std::string& tessellation, const std::string& pixel)
{
    // A stage without lines still gets its function, and the order vertex, tessellation, pixel is
    // part of the exact text.
    return "void EvaluateVertexShadingNodes" + kParameters + vertex + "}\n" + "void EvaluateTessellationShadingNodes" +
           kParameters + tessellation + "}\n" + "void EvaluatePixelShadingNodes" + kParameters + pixel + "}\n";
}

// The pixel-stage body a node alone writes.
std::string PixelBody(ShadingBaseNode& node)
{
    node.GenerateCode();
    const std::string& text = node.m_generatedCode;
    const std::string opening = "void EvaluatePixelShadingNodes" + kParameters;
    const size_t start = text.find(opening);
    EXPECT_NE(start, std::string::npos);
    // Relies on the pixel function coming last: the 2 cut from the end is its closing brace and
    // newline. The node has to be in the pixel stage, or the body comes back empty.
    return text.substr(start + opening.size(), text.size() - start - opening.size() - 2);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty, as an empty one would match without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One running counter numbers the variables in declaration order, so their names cannot clash. A
// default grid uses world mapping, one axis, the pixel stage and the replacing blend, so the
// amount is declared but not used in the line.
TEST(ShadingNodesTest, AGridAloneDeclaresFiveVariablesAndFillsThePixelFunction)
{
    GridShadingNode grid;
    EXPECT_TRUE(grid.GenerateCode());
    const std::string expected =
        "float4x4 GridTransform0;\nfloat GridWidth1;\nfloat GridContrast2;\nfloat GridHardness3;\n"
        "float BlendAmount4;\n" +
        Functions("", "",
                  "\tcolour = EvaluateGrid1(mul(float4(worldPosition.xyz,1.0f),GridTransform0), GridWidth1, "
                  "GridContrast2, GridHardness3);\n");
    EXPECT_EQ(grid.m_generatedCode, expected);
    EXPECT_EQ(grid.m_transformName, "GridTransform0");
    EXPECT_EQ(grid.m_blendAmountName, "BlendAmount4");
    EXPECT_TRUE(grid.IsAKindOf(ShadingBaseNode::m_nodeTypeId));
    EXPECT_EQ(grid.GetNodeTypeId(), 3u * 1657u);
}

// A list index is the value stored in the node, so the order of both lists matters. Mode 8 lies
// past the known modes and adds no blend line.
TEST(ShadingNodesTest, WriteBlendCoversEveryModeOnEveryChannel)
{
    // T, V and A stand for the target, the value and the amount.
    const std::vector<std::string> modeLines = {
        "\tT = V;\n",
        "\tT += V * A;\n",
        "\tT -= V * A;\n",
        "\tT = lerp(T, T * V, A);\n",
        "\tT = lerp(T, V, A);\n",
        "\tT = lerp(T, max(T, V), A);\n",
        "\tT = lerp(T, min(T, V), A);\n",
        "\tT = 1.0f - (1.0f-T) * (1.0f-(V * A));\n",
        "",
    };
    // Two channels need more than a blend line: before opens a block that turns the height into an
    // offset vector, value names that vector, and after closes the block. For the others the value
    // is the expression itself.
    struct Channel
    {
        const char* target;
        std::string before;
        std::string value;
        std::string after;
    };
    const std::string bumpOpening = "{\n    float aaa = h;\n\tfloat3 nrmOffset = normalize(ddx_fine(worldPosition)) * "
                                    "ddx_fine(aaa)*10.0f + normalize(ddy_fine(worldPosition)) * ddy_fine(aaa)*10.0f;\n";
    const std::string displaceOpening = "{\n    float aaa = h;\n\tfloat3 posOffset = worldNormal * aaa;\n";
    const std::vector<Channel> channels = {
        {"colour", "", "h", ""},
        {"colour.xyz", "", "h", ""},
        {"colour.w", "", "h", ""},
        {"worldNormal.xyz", bumpOpening, "nrmOffset", "\tworldNormal = normalize(worldNormal); \n}\n"},
        {"uv.xy", "", "h", ""},
        {"worldPosition.xyz", displaceOpening, "posOffset", "}\n"},
    };
    GridShadingNode node;
    for (int32_t channel = 0; channel < int32_t(channels.size()); ++channel)
        for (int32_t mode = 0; mode < int32_t(modeLines.size()); ++mode)
        {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " mode " << mode);
            node.m_outputChannel = channel;
            node.m_blendMode = mode;
            const Channel& c = channels[size_t(channel)];
            // The three passes do not disturb each other, because the targets, values and amount
            // contain no capital T, V or A. For uv.xy in mode 1 the line becomes uv.xy += h * amt.
            std::string line = Replace(modeLines[size_t(mode)], "T", c.target);
            line = Replace(line, "V", c.value);
            line = Replace(line, "A", "amt");
            // The text already present shows that WriteBlend appends and does not overwrite.
            std::string out = "kept";
            node.WriteBlend(out, "h", "amt");
            EXPECT_EQ(out, "kept" + c.before + line + c.after);
        }
    // A channel outside the list blends into the whole colour.
    node.m_outputChannel = 9;
    node.m_blendMode = 0;
    std::string out;
    node.WriteBlend(out, "h", "amt");
    EXPECT_EQ(out, "\tcolour = h;\n");
}

// Names are numbered in tree order, parent 0 to 1, first 2 to 6, grandchild 7 to 8 and second 9 to
// a, while a line goes to the function of its node's own stage. The grandchild therefore lands in
// the pixel function although its parent is in the vertex one.
TEST(ShadingNodesTest, SubtreesAreWrittenInPreOrderSkippingNonShadingBranches)
{
    // parent (null, pixel) -> first (gradient, vertex) -> grandchild (null)
    //                      -> plain scene node -> hidden (grid)
    //                      -> second (null, tessellation)
    NullShadingNode parent;
    GradientShadingNode first;
    NullShadingNode grandchild;
    Scenegraph::Node plain;
    GridShadingNode hidden;
    NullShadingNode second;
    first.m_shaderStage = ShadingBaseNode::kVertexStage;
    second.m_shaderStage = ShadingBaseNode::kTessellationStage;
    grandchild.m_swizzle = NullShadingNode::kY;
    parent.AddChild(&first);
    first.AddChild(&grandchild);
    parent.AddChild(&plain);
    plain.AddChild(&hidden);
    parent.AddChild(&second);
    hidden.m_codeDirty = true;

    EXPECT_FALSE(parent.NeedsRebuild()) << "below a plain node nothing counts";
    grandchild.m_codeDirty = true;
    EXPECT_TRUE(parent.NeedsRebuild());
    EXPECT_TRUE(parent.GenerateCode());
    // Generation clears the flag on the nodes it walks, and NeedsRebuild stops at the same plain
    // node, so a skipped dirty node does not ask for a rebuild again and again.
    EXPECT_FALSE(parent.NeedsRebuild());
    EXPECT_TRUE(hidden.m_codeDirty) << "the skipped branch is not walked";

    const std::string world = "float4(worldPosition.xyz,1.0f)";
    const std::string expected =
        "float4x4 NullTransform0;\nfloat BlendAmount1;\n"
        "float4x4 GradientTransform2;\nfloat GradientMinPos3;\nfloat GradientMaxPos4;\nfloat GradientPower5;\n"
        "float BlendAmount6;\n"
        "float4x4 NullTransform7;\nfloat BlendAmount8;\n"
        "float4x4 NullTransform9;\nfloat BlendAmounta;\n" +
        Functions("\tcolour = EvaluateGradientFunc(mul(" + world +
                      ",GradientTransform2).x, GradientMinPos3, GradientMaxPos4, GradientPower5);\n",
                  "\tcolour = mul(" + world + ",NullTransform9).xyzw;\n",
                  "\tcolour = mul(" + world + ",NullTransform0).xyzw;\n" + "\tcolour = mul(" + world +
                      ",NullTransform7).yyyy;\n");
    EXPECT_EQ(parent.m_generatedCode, expected);
    // Names are handed out during the walk, so a node it did not reach keeps an empty one.
    EXPECT_TRUE(hidden.m_transformName.empty());
}

TEST(ShadingNodesTest, HexadecimalSuffixesRunOnAcrossTheSubtree)
{
    // 5 + 5 + 2 variables: the twelfth is the second null's amount; then
    // 2 more and the fractal node's third is the seventeenth.
    GridShadingNode grid;
    GradientShadingNode gradient;
    NullShadingNode null1;
    NullShadingNode null2;
    FractalNoiseShadingNode fractal;
    grid.AddChild(&gradient);
    gradient.AddChild(&null1);
    grid.AddChild(&null2);
    grid.AddChild(&fractal);
    grid.GenerateCode();
    // The counter is written in lowercase hexadecimal without padding: index 11 is b, 16 is 10 and
    // 19 is 13, so BlendAmount13 is the twentieth variable.
    EXPECT_EQ(null1.m_blendAmountName, "BlendAmountb");
    EXPECT_EQ(null2.m_transformName, "NullTransformc");
    EXPECT_EQ(fractal.m_transformName, "FractalNoiseTransforme");
    EXPECT_EQ(fractal.m_powerRampName, "FractalNoisePowerRamp10");
    EXPECT_EQ(fractal.m_blendAmountName, "BlendAmount13");
    EXPECT_NE(grid.m_generatedCode.find("float FractalNoisePowerRamp10;\n"), std::string::npos);
}

// An unknown mode writes no blend line, but the opened block still has to be closed, or the
// function's braces would not balance. The normal is then normalised without an offset.
TEST(ShadingNodesTest, UnknownBlendModesKeepTheBumpBlock)
{
    NoiseShadingNode noise;
    noise.m_outputChannel = ShadingBaseNode::kNormal;
    noise.m_blendMode = 8;
    EXPECT_EQ(PixelBody(noise),
              "{\n    float aaa = EvaluateNoiseFunc(mul(float4(worldPosition.xyz,1.0f),NoiseTransform0), "
              "NoiseAmount1, NoiseIntensity2, NoiseScale3);\n"
              "\tfloat3 nrmOffset = normalize(ddx_fine(worldPosition)) * ddx_fine(aaa)*10.0f + "
              "normalize(ddy_fine(worldPosition)) * ddy_fine(aaa)*10.0f;\n"
              "\tworldNormal = normalize(worldNormal); \n}\n");
}

// Over a position, a dimension of 1 or less gives one axis, 2 gives two and more gives three. Over
// the texture coordinate, mapping 3, just 1 gives one axis and the other tested values give two.
// So dimension 0 means one axis for mapping 0 but two for mapping 3.
TEST(ShadingNodesTest, GridFunctionFollowsDimensionAndMapping)
{
    struct Case
    {
        int32_t mapping;
        int32_t dimension;
        const char* function;
    };
    const Case cases[] = {
        {0, 0, "EvaluateGrid1"}, {0, 1, "EvaluateGrid1"}, {0, 2, "EvaluateGrid2"}, {0, 3, "EvaluateGrid3"},
        {1, 7, "EvaluateGrid3"}, {3, 1, "EvaluateGrid1"}, {3, 2, "EvaluateGrid2"}, {3, 3, "EvaluateGrid2"},
        {3, 0, "EvaluateGrid2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mapping " << c.mapping << " dimension " << c.dimension);
        GridShadingNode grid;
        grid.m_mappingType = c.mapping;
        grid.m_dimension = c.dimension;
        EXPECT_EQ(PixelBody(grid), std::string("\tcolour = ") + c.function + "(mul(" +
                                       ShadingBaseNode::MappingExpression(c.mapping) +
                                       ",GridTransform0), GridWidth1, GridContrast2, GridHardness3);\n");
    }
}

// Positions get w = 1 so that the transform's translation moves them; the normal gets w = 0, so
// translation leaves it alone. The texture coordinate is padded with z = 0. Types outside 0 to 4
// give an empty string, not null.
TEST(ShadingNodesTest, MappingExpressions)
{
    const char* expected[] = {"float4(worldPosition.xyz,1.0f)", "float4(localPosition.xyz,1.0f)",
                              "float4(viewPosition.xyz,1.0f)", "float4(uv.xy,0,1.0f)", "float4(worldNormal, 0.0f)",
                              ""};
    for (int32_t type = 0; type < 6; ++type)
        EXPECT_STREQ(ShadingBaseNode::MappingExpression(type), expected[type]) << type;
    EXPECT_STREQ(ShadingBaseNode::MappingExpression(-1), "");
}

// Octaves are held between 1 and 16 and written into the text as a literal, so 0 and -3 become 1
// and 40 becomes 16. Types 2 and 3 take the extra offset argument, and an unknown type such as 9
// falls back to fbm.
TEST(ShadingNodesTest, FractalNoiseClampsOctavesAndPassesTheOffsetToRidgedAndMarble)
{
    struct Case
    {
        int32_t type;
        int32_t octaves;
        std::string call;
    };
    const std::string args = "(mul(float4(worldPosition.xyz,1.0f),FractalNoiseTransform0), FractalNoiseThreshold1, "
                             "FractalNoisePowerRamp2, FractalNoiseScale3";
    const Case cases[] = {
        {0, 0, "EvaluateFractalNoiseFbm" + args + ", 1)"},
        {0, 1, "EvaluateFractalNoiseFbm" + args + ", 1)"},
        {0, 4, "EvaluateFractalNoiseFbm" + args + ", 4)"},
        {0, 40, "EvaluateFractalNoiseFbm" + args + ", 16)"},
        {0, -3, "EvaluateFractalNoiseFbm" + args + ", 1)"},
        {1, 16, "EvaluateFractalNoiseTurbulence" + args + ", 16)"},
        {2, 5, "EvaluateFractalNoiseRidgedMf" + args + ", FractalNoiseOffsetScale4, 5)"},
        {3, 17, "EvaluateFractalNoiseMarble" + args + ", FractalNoiseOffsetScale4, 16)"},
        {9, 2, "EvaluateFractalNoiseFbm" + args + ", 2)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " octaves " << c.octaves);
        FractalNoiseShadingNode fractal;
        fractal.m_noiseType = c.type;
        fractal.m_octaves = c.octaves;
        EXPECT_EQ(PixelBody(fractal), "\tcolour = " + c.call + ";\n");
    }
}

// The CPU helpers show why the limits matter. NoiseFunc does not snap at scale 0, so 1e-6 gives
// one huge block instead; a ramp power of 0 would make pow(0, 0) = 1 and light up what lies below
// the threshold. The block noise scale is also multiplied by 100, while the fractal scale passes
// as it is.
TEST(ShadingNodesTest, BoundValuesKeepTheirLowerLimits)
{
    EXPECT_FLOAT_EQ(NoiseShadingNode::BoundScale(0.5f), 50.0f);
    EXPECT_FLOAT_EQ(NoiseShadingNode::BoundScale(0.0f), 1e-6f);
    EXPECT_FLOAT_EQ(NoiseShadingNode::BoundScale(-2.0f), 1e-6f);
    EXPECT_FLOAT_EQ(FractalNoiseShadingNode::BoundPowerRamp(0.0f), 0.0001f);
    EXPECT_FLOAT_EQ(FractalNoiseShadingNode::BoundPowerRamp(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(FractalNoiseShadingNode::BoundScale(0.0f), 1e-6f);
    EXPECT_FLOAT_EQ(FractalNoiseShadingNode::BoundScale(3.0f), 3.0f);
}

TEST(ShadingNodesTest, EachNodeWritesItsOwnExpression)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ShadingBaseNode>()> make;
        std::string body;
    };
    const std::string uv = "float4(uv.xy,0,1.0f)";
    // Ends in a dot so that the swizzle can follow directly. SampleLevel with a fixed level needs
    // no screen-space derivatives, so the expression also works outside the pixel stage.
    const std::string sample = "(TextureNodeTexture3.SampleLevel(ProceduralShadingNodeLinearWrapSampler, mul(" + uv +
                               ",TextureNodeTransform0).xy * TextureNodeUVScale4 + TextureNodeUVOffset5, 0) * "
                               "TextureNodeIntensity1).";
    // The blend mode is set because a replacing blend would leave the amount's name out of the
    // line.
    auto texture = [](int32_t channel) {
        auto node = std::make_unique<TextureShadingNode>();
        node->m_mappingType = ShadingBaseNode::kUvMapping;
        node->m_textureChannel = channel;
        node->m_blendMode = ShadingBaseNode::kBlend;
        return node;
    };
    auto null = [](int32_t swizzle) {
        auto node = std::make_unique<NullShadingNode>();
        node->m_mappingType = ShadingBaseNode::kLocalPosition;
        node->m_swizzle = swizzle;
        return node;
    };
    auto gradient = [](int32_t axis) {
        auto node = std::make_unique<GradientShadingNode>();
        node->m_mappingType = ShadingBaseNode::kViewPosition;
        node->m_axis = axis;
        return node;
    };
    const std::string local = "mul(float4(localPosition.xyz,1.0f),NullTransform0)";
    const std::string blend = "\tcolour = lerp(colour, ";
    const std::string view = "EvaluateGradientFunc(mul(float4(viewPosition.xyz,1.0f),GradientTransform0).";
    const std::string bounds = ", GradientMinPos1, GradientMaxPos2, GradientPower3);\n";
    // Texture channel 5 adds an alpha of 1 and channel 6 weights the three components by 0.333333.
    // Reads without a wrapping call have a second space after the comma, which the exact
    // comparison needs. Null swizzles and gradient axes outside their lists fall back to x.
    const std::vector<Case> cases = {
        {"texture rgba", [&] { return texture(0); }, blend + " " + sample + "xyzw, TextureNodeAmount2);\n"},
        {"texture red", [&] { return texture(1); }, blend + " " + sample + "x, TextureNodeAmount2);\n"},
        {"texture alpha", [&] { return texture(4); }, blend + " " + sample + "w, TextureNodeAmount2);\n"},
        {"texture rgb", [&] { return texture(5); }, blend + "float4(" + sample + "xyz,1.0f), TextureNodeAmount2);\n"},
        {"texture luminance", [&] { return texture(6); },
         blend + "dot(" + sample + "xyz,0.333333f), TextureNodeAmount2);\n"},
        {"null xyzw", [&] { return null(0); }, "\tcolour = " + local + ".xyzw;\n"},
        {"null x", [&] { return null(1); }, "\tcolour = " + local + ".xxxx;\n"},
        {"null w", [&] { return null(4); }, "\tcolour = " + local + ".wwww;\n"},
        {"null biased", [&] { return null(5); },
         "\tcolour = " + local + ".xyzw * float4(0.5f,0.5f,0.5f,0) + float4(0.5f,0.5f,0.5f,1.0f);\n"},
        {"null normalised", [&] { return null(6); },
         "\tcolour = float4(normalize(" + local + ".xyz) * 0.5f + 0.5f, 1.0f);\n"},
        {"null outside the list", [&] { return null(12); }, "\tcolour = " + local + ".xxxx;\n"},
        {"gradient x", [&] { return gradient(0); }, "\tcolour = " + view + "x" + bounds},
        {"gradient y", [&] { return gradient(1); }, "\tcolour = " + view + "y" + bounds},
        {"gradient z", [&] { return gradient(2); }, "\tcolour = " + view + "z" + bounds},
        {"gradient other", [&] { return gradient(5); }, "\tcolour = " + view + "x" + bounds},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShadingBaseNode> node = c.make();
        EXPECT_EQ(PixelBody(*node), c.body);
    }
    TextureShadingNode declared;
    declared.GenerateCode();
    // The first void opens the first stage function, so the text ahead of it is the declarations.
    // This node's amount is TextureNodeAmount2, not a BlendAmount variable, and comes third
    // instead of last.
    EXPECT_EQ(declared.m_generatedCode.substr(0, declared.m_generatedCode.find("void ")),
              "float4x4 TextureNodeTransform0;\nfloat TextureNodeIntensity1;\nfloat TextureNodeAmount2;\n"
              "Texture2D <float4> TextureNodeTexture3;\nfloat2 TextureNodeUVScale4;\nfloat2 TextureNodeUVOffset5;\n");
}

// Without a usable root the node writes no line, declares nothing and takes no number, so its
// child starts at 0 and the text equals that of a lone grid.
TEST(ShadingNodesTest, AProceduralNodeWithoutAnActiveRootWritesOnlyItsChildren)
{
    GridShadingNode alone;
    alone.GenerateCode();

    ProceduralShadingNode procedural;
    GridShadingNode child;
    procedural.AddChild(&child);
    MeshingBaseRootNode root;
    Scenegraph::Node notARoot;
    struct Case
    {
        const char* name;
        std::function<void()> link;
    };
    // The cases share their objects: the root stays disabled after the second one, and clearing
    // the links at the top of each pass removes what the case before it linked.
    const Case cases[] = {
        {"nothing linked", [] {}},
        {"an inactive root", [&] { root.m_enabled = 0; procedural.m_proceduralRoot.AddNode(&root); }},
        {"a node of another kind", [&] { procedural.m_proceduralRoot.AddNode(&notARoot); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        procedural.m_proceduralRoot.ClearNodes();
        c.link();
        procedural.GenerateCode();
        EXPECT_EQ(procedural.m_generatedCode, alone.m_generatedCode);
        EXPECT_TRUE(procedural.m_transformName.empty());
        EXPECT_EQ(child.m_transformName, "GridTransform0");
    }
}

TEST(ShadingNodesTest, AProceduralNodeWritesTheDistanceCodeAheadOfTheStageFunctions)
{
    ProceduralShadingNode procedural;
    MeshingBaseRootNode inactive;
    inactive.m_enabled = 0;
    MeshingBaseRootNode root;
    Scenegraph::Node shape;
    root.AddChild(&shape);
    // The last linked root that counts is used.
    procedural.m_proceduralRoot.AddNode(&root);
    procedural.m_proceduralRoot.AddNode(&inactive);
    // The search passes over the disabled root although it was linked last, and settles on the
    // enabled one before it.
    EXPECT_EQ(procedural.FindRoot(), &root);
    procedural.m_shaderStage = ShadingBaseNode::kVertexStage;
    NullShadingNode child;
    procedural.AddChild(&child);
    EXPECT_TRUE(procedural.GenerateCode());
    const std::string& text = procedural.m_generatedCode;

    const std::string declarations =
        "float4x4 ProceduralTransform0;\nfloat ProceduralThreshold1;\nfloat ProceduralPowerRamp2;\n"
        "float ProceduralScale3;\nfloat ProceduralOffsetScale4;\nfloat BlendAmount5;\n"
        "float4x4 NullTransform6;\nfloat BlendAmount7;\n";
    EXPECT_EQ(text.substr(0, declarations.size()), declarations);
    // The full parameter list tells this form from the overload whose first parameter is
    // originalInputPos. HLSL needs a function declared before it is called, so it has to stand
    // ahead of the stage functions.
    const size_t distance = text.find("float EvaluateDistanceFieldLinear(float3 pos)\n");
    const size_t vertex = text.find("void EvaluateVertexShadingNodes");
    EXPECT_NE(distance, std::string::npos);
    EXPECT_LT(distance, vertex);
    // The generated source opens with its headers, then the main function.
    EXPECT_EQ(text.find("#include \"FastBicubicFilter.h\"\n"), declarations.size());
    EXPECT_LT(text.find("float EvaluateDistanceFieldLinear(float3 originalInputPos"), distance);
    // The distance is negated, so a point far from the graph gives a large negative value. The
    // closing brace in the pattern shows that this line is the whole body; the child's line goes
    // to the pixel function.
    EXPECT_NE(text.find(kParameters + "\tcolour = (-EvaluateDistanceFieldLinear(float4(worldPosition.xyz,1.0f)));\n}"),
              std::string::npos);
    // A plain node is no kind of the distance graph: it adds no entry.
    EXPECT_EQ(procedural.m_generatedShader.m_params.GetCount(), 0);
    EXPECT_TRUE(procedural.m_generatedShader.m_worldSpaceInput);
}

// Two signals are kept apart: m_codeDirty asks for the text to be generated again, and
// GenerateCode's result says whether it came out different. A set flag can therefore end in false,
// with the flag cleared and the text as before.
TEST(ShadingNodesTest, RegeneratingAnUnchangedSubtreeReportsNoChange)
{
    GridShadingNode grid;
    NoiseShadingNode child;
    grid.AddChild(&child);
    EXPECT_TRUE(grid.GenerateCode());
    const std::string first = grid.m_generatedCode;
    child.m_codeDirty = true;
    EXPECT_TRUE(grid.NeedsRebuild());
    EXPECT_FALSE(grid.GenerateCode()) << "an edit that leaves the text alone";
    EXPECT_FALSE(child.m_codeDirty);
    EXPECT_EQ(grid.m_generatedCode, first);
    // Animated values never enter the text.
    child.m_amount.m_currentValue = 0.25f;
    // Such values are bound as shader parameters when a node is drawn, so the text holds just
    // their variable names.
    grid.m_blendAmount.m_currentValue = 0.5f;
    EXPECT_FALSE(grid.GenerateCode());
    // The blend mode picks the line that is written, so it does change the text. The flag is not
    // set here: GenerateCode writes the text again without it.
    child.m_blendMode = ShadingBaseNode::kAdd;
    EXPECT_TRUE(grid.GenerateCode());
    EXPECT_NE(grid.m_generatedCode.find("\tcolour += EvaluateNoiseFunc("), std::string::npos);
}

TEST(ShadingNodesTest, EnvelopesAndInputsAreListedInOrder)
{
    auto names = [](Scenegraph::BaseNode& node) {
        Core::Envelope* list[64];
        const int32_t count = node.GetEnvelopes(list, 64);
        std::vector<std::string> out;
        // Starts behind the 9 + 3 = 12 envelopes the nodes have in common, so one added to a
        // shared base class would move this index.
        for (int32_t i = 12; i < count; ++i)
            out.push_back(list[i]->m_name);
        return out;
    };
    using Names = std::vector<std::string>;
    GridShadingNode grid;
    TextureShadingNode texture;
    ProceduralShadingNode procedural;
    NullShadingNode null;
    // Nine transform envelopes and three position outputs come first.
    EXPECT_EQ(names(grid), (Names{"Blend Amount", "Line Width", "Contrast", "Hardness"}));
    EXPECT_EQ(names(texture),
              (Names{"Blend Amount", "Intensity", "UV Scale X", "UV Scale Y", "UV Offset X", "UV Offset Y"}));
    EXPECT_EQ(names(procedural), (Names{"Blend Amount", "Threshold", "Ramp Power", "Noise Scale", "Offset Scale"}));
    EXPECT_EQ(names(null), (Names{"Blend Amount"}));

    Core::NodeInput* inputs[64];
    int32_t count = texture.GetInputs(inputs, 64);
    ASSERT_GE(count, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Transform Modifiers");
    // The texture input comes after the inherited ones, whereas the procedural root input below
    // comes before them, so the index of a shared input differs between the two nodes.
    EXPECT_STREQ(inputs[count - 1]->GetName(), "Texture");
    EXPECT_EQ(inputs[count - 1]->m_connectionLimit, 1000);
    count = procedural.GetInputs(inputs, 64);
    ASSERT_GE(count, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Procedural Root");
    EXPECT_STREQ(inputs[1]->GetName(), "Transform Modifiers");
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3 * 601));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(3 * 439));
    // The array size caps the result: with room for 1 input, 1 is returned although the node has
    // at least 4.
    EXPECT_EQ(procedural.GetInputs(inputs, 1), 1);
}

} // namespace
} // namespace Halvenmark::Fwd
