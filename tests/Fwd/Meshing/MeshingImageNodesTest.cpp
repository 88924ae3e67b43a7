/*
 * Checks the shader text generated for the image nodes, and the node data behind it, without a
 * device. Generate feeds a root's children to the generator, which leaves its declarations,
 * function text and parameter entries behind for the tests to compare with literal strings.
 * ConfirmLayout is then asked whether a graph still matches the text last generated: edits to
 * parameter values must keep the text, while edits to anything written into it must not. The
 * remaining tests cover type codes, the order of inputs and envelopes, and the UV transform.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingHeightMapNode.h"
#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "Scenegraph/Graph/Node.h"

// The image heightmap and the texture map without a device: their type
// codes, inputs and envelopes, the heightmap's generated text and what of it
// the layout test compares.
namespace Halvenmark::Fwd::ImageNodesTesting {

// The block of a heightmap first in its list (it replaces), with the wrap
// lines between the UV and the samples.
std::string HeightmapBlock(const std::string& wrapLines)
{
    // The comparison is literal, so tabs, spaces and line breaks count. In the text, local x from
    // -1 to 1 maps to u from 0 to 1, and y is negated first, so y = 1 lands on v = 0. The wrap
    // lines have to stand before the first sample, since both samples read the same huv.
    return "\t{\n"
           "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Heightmap0Transform);\n"
           "\t\tfloat2 huv = float2(localPos.x,-localPos.y)* 0.5 + 0.5;\n" +
           wrapLines +
           "\t\tfloat4 heightmapVal = SampleBicubic2D(Heightmap0Texture, huv);\n"
           "\t\tfloat4 heightmapColVal = SampleBicubic2D(Heightmap0ColourTexture, huv);\n"
           "\t\theightmapColVal.w = 1.0f;\n"
           "\t\theightmapColVal.xyz = lerp(heightmapColVal.xyz, 1.0f, HeightmapColour0.w);\n"
           "\t\tfloat height = pow(dot(heightmapVal.xyz,0.3333f) * heightmapVal.w,Heightmap0Power) * "
           "Heightmap0Thickness;\n"
           "\t\tfloat dh = abs(localPos.z) - height;\n"
           "\t\tfloat dist = dh + Heightmap0ShellThickness;\n"
           "\t\tif((dist) < (closestObjectDistance)) { \n"
           "\t\t\t\tclosestObjectColour = HeightmapColour0 * heightmapColVal; closestObjectDistance = dist;\n }\n"
           "\t\tsdfValue = dist;\n"
           "\t}\n";
}

// Passes the children on in their order under root, which sets both the order of the parameter
// entries and the numbers in the generated names. Callers that drop the returned text still use
// the call for what it leaves in the generator.
std::string Generate(GeneratedProceduralShader& generator, Scenegraph::Node& root)
{
    GeneratedProceduralShader::NodeList nodes;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        nodes.Add(root.GetChild(i));
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return text;
}

TEST(MeshingImageNodesTest, HeightmapDeclaresItsParametersAndClampsOnlyTheAxesSetToClamp)
{
    const struct
    {
        // Each axis adds its own saturate line, and repeat adds none. For example, u = 1.25
        // becomes 1 under clamp and stays 1.25 under repeat, where the wrapping is left to the
        // sampling.
        int32_t u, v;
        const char* lines;
    } cases[] = {{MeshingHeightMapNode::kRepeat, MeshingHeightMapNode::kRepeat, ""},
                 {MeshingHeightMapNode::kClamp, MeshingHeightMapNode::kRepeat, "\t\thuv.x = saturate(huv.x);\n"},
                 {MeshingHeightMapNode::kRepeat, MeshingHeightMapNode::kClamp, "\t\thuv.y = saturate(huv.y);\n"},
                 {MeshingHeightMapNode::kClamp, MeshingHeightMapNode::kClamp,
                  "\t\thuv.x = saturate(huv.x);\n\t\thuv.y = saturate(huv.y);\n"}};
    for (const auto& c : cases)
    {
        // Two digits, U and then V, so each combination has its own label.
        SCOPED_TRACE(c.u * 10 + c.v);
        Scenegraph::Node root;
        MeshingHeightMapNode heightMap;
        heightMap.m_wrapModeU = c.u;
        heightMap.m_wrapModeV = c.v;
        root.AddChild(&heightMap);
        GeneratedProceduralShader generator;
        (void)Generate(generator, root);
        // Whole-string equality also catches an extra, missing or reordered declaration, and shows
        // that the wrap modes do not affect the declarations.
        EXPECT_EQ(generator.m_declarations,
                  "Texture2D <float4> Heightmap0Texture : Heightmap0TEXTURE;\n"
                  "Texture2D <float4> Heightmap0ColourTexture : Heightmap0COLOURTEXTURE;\n"
                  "float4x4 Heightmap0Transform : Heightmap0TRANSFORM;\n"
                  "float4 Heightmap0TransformScale : Heightmap0TRANSFORMSCALE;\n"
                  "float Heightmap0CSGBlendWeight : Heightmap0BLENDWEIGHT;\n"
                  "float Heightmap0Thickness : Heightmap0THICKNESS;\n"
                  "float Heightmap0ShellThickness : Heightmap0SHELLTHICKNESS;\n"
                  "float Heightmap0Power : Heightmap0POWER;\n"
                  "float4 HeightmapColour0 : Heightmap0COLOUR;\n"
                  "uint HeightmapEnabled0 : Heightmap0ENABLED;\n");
        // The block never tests its enabled flag.
        EXPECT_NE(generator.m_functionText.find(HeightmapBlock(c.lines)), std::string::npos)
            << generator.m_functionText;
        // A fatal check, because the lines below index the first entry.
        ASSERT_EQ(generator.GetParams().GetCount(), 1);
        EXPECT_EQ(generator.GetParams()[0].m_kind, kProceduralHeightMap);
        // The flag still has a declaration and a named slot, although the block does not read it.
        EXPECT_EQ(generator.GetParams()[0].m_names[15], "HeightmapEnabled0");
        root.RemoveChild(&heightMap);
    }
}

// Two heightmaps: the second combines by its own mode, the base class's
// mode (which nothing drives) is not read by the generator or the test.
struct HeightmapPair
{
    // The two modes on the second node differ on purpose. If the generator read the base class's
    // mode, the text would show an intersection where the test expects a subtraction.
    HeightmapPair()
    {
        root.AddChild(&first);
        root.AddChild(&second);
        second.m_heightmapCsgMode = MeshingBaseNode::kSubtract;
        second.m_csgMode = MeshingBaseNode::kIntersection;
    }
    // Members are destroyed in reverse order, so both heightmaps go before root. They are unlinked
    // here while all three still exist.
    ~HeightmapPair()
    {
        root.RemoveChild(&first);
        root.RemoveChild(&second);
    }
    Scenegraph::Node root;
    MeshingHeightMapNode first;
    MeshingHeightMapNode second;
};

TEST(MeshingImageNodesTest, HeightmapCombinesByItsOwnCsgModeAndTheLayoutTestComparesIt)
{
    HeightmapPair graph;
    GeneratedProceduralShader generator;
    (void)Generate(generator, graph.root);
    ASSERT_EQ(generator.GetParams().GetCount(), 2);
    // The entry records the node's own mode, not the intersection set on the base class.
    EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kSubtract);
    // Subtraction keeps the larger of the running distance and the negated new one. A point at
    // -0.3 in the first shape and -0.1 in the second gives max(-0.3, 0.1) = 0.1, so it ends up
    // outside.
    EXPECT_NE(generator.m_functionText.find("closestObjectColour = HeightmapColour1 * heightmapColVal; "
                                            "closestObjectDistance = dist;\n }\n\t\tsdfValue = max(sdfValue, -dist);\n"),
              std::string::npos);
    // The unchanged graph has to match first, otherwise the mismatches expected further down would
    // prove nothing.
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));

    // Values that travel as parameters, and the base class's unused mode,
    // keep the code.
    graph.second.m_csgMode = MeshingBaseNode::kUnion;
    // None of these numbers appears in the text, which refers to them by parameter name, so the
    // layout still matches after all of them have changed.
    graph.second.m_heightScale.SetValue(0.25f);
    graph.second.m_heightmapCsgBlendWeight.SetValue(0.5f);
    graph.second.m_distanceOffset.SetValue(2.0f);
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));

    // Everything written into the text regenerates it.
    const struct
    {
        // Each row makes one edit and takes it back. The undo has to restore exactly the state the
        // text was generated from, because all rows share one graph and one generator.
        const char* name;
        std::function<void(HeightmapPair&)> apply, undo;
    } changes[] = {
        {"own CSG mode", [](HeightmapPair& g) { g.second.m_heightmapCsgMode = MeshingBaseNode::kUnion; },
         [](HeightmapPair& g) { g.second.m_heightmapCsgMode = MeshingBaseNode::kSubtract; }},
        {"wrap U", [](HeightmapPair& g) { g.first.m_wrapModeU = MeshingHeightMapNode::kClamp; },
         [](HeightmapPair& g) { g.first.m_wrapModeU = MeshingHeightMapNode::kRepeat; }},
        {"wrap V", [](HeightmapPair& g) { g.second.m_wrapModeV = MeshingHeightMapNode::kClamp; },
         [](HeightmapPair& g) { g.second.m_wrapModeV = MeshingHeightMapNode::kRepeat; }},
        {"custom code", [](HeightmapPair& g) { g.second.m_customCsgCode = "\t\tsdfValue = dist;\n"; },
         [](HeightmapPair& g) { g.second.m_customCsgCode.clear(); }},
        {"always enabled", [](HeightmapPair& g) { g.first.m_alwaysEnabled = 1; },
         [](HeightmapPair& g) { g.first.m_alwaysEnabled = 0; }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        change.apply(graph);
        // ConfirmLayout only compares here. It returns true again after the undo without a new
        // Generate, so a mismatch does not replace the recorded layout.
        EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
        change.undo(graph);
        EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    }
    // A clamp edit regenerates into the clamp line.
    graph.first.m_wrapModeU = MeshingHeightMapNode::kClamp;
    (void)Generate(generator, graph.root);
    // The line carries no node number, but only the first heightmap clamps U, so it can only come
    // from that block.
    EXPECT_NE(generator.m_functionText.find("\t\thuv.x = saturate(huv.x);\n"), std::string::npos);
    // Generating again has made the clamped graph the new reference.
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
}

// The texture map takes the running distance of what came before it as the
// point's height and adds its image on top of the colour; it replaces
// nothing, so the heightmap after it is still the first that combines.
TEST(MeshingImageNodesTest, TheTextureMapLaysItsImageOverTheRunningDistance)
{
    Scenegraph::Node root;
    MeshingTextureMapNode textureMap;
    MeshingHeightMapNode heightMap;
    // Set explicitly because a heightmap's own mode starts as replace. The entry checked below
    // must show union, so the heightmap's mode survives having a texture map in front of it.
    heightMap.m_heightmapCsgMode = MeshingBaseNode::kUnion;
    root.AddChild(&textureMap);
    root.AddChild(&heightMap);
    GeneratedProceduralShader generator;
    const std::string text = Generate(generator, root);
    ASSERT_EQ(generator.GetParams().GetCount(), 2);
    EXPECT_EQ(generator.GetParams()[0].m_node, &textureMap);
    // The texture map has no combine mode of its own to record, and its entry holds 0.
    EXPECT_EQ(generator.GetParams()[0].m_csgMode, 0);
    EXPECT_EQ(generator.GetParams()[1].m_node, &heightMap);
    EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kUnion);
    for (const char* line : {
             "Texture2D <float4> TextureNode0ColourTexture : TextureNode0COLOURTEXTURE;\n",
             "uint TextureNodeEnabled0 : TextureNode0ENABLED;\n",
         })
        EXPECT_NE(generator.m_declarations.find(line), std::string::npos) << line;
    // The falloff is a box around the local origin. With falloff 2, blend weight 0.25 and power 3,
    // the local point (0.5, 0, 0) gives dvec (-1.5, -2, -2), tdist -1.5 and weight 0.375, so the
    // image is added at 0.375^3, about 0.053. At x = 3 tdist is 1, the weight saturates to 0 and
    // nothing is added. The running distance is only read, never written.
    const std::string block =
        "\t{\n"
        "\t\tfloat3 localPos = mul(float4(pos.x,sdfValue,pos.z, 1.0f), TextureNode0Transform);\n"
        "\t\tfloat3 texturePos = mul(float4(pos.x,sdfValue,pos.z, 1.0f), TextureNode0UvTransform);\n"
        "\t\tfloat4 textureValue = TextureNode0ColourTexture.SampleLevel(TextureMapLinearWrapSampler,"
        "float2(texturePos.x,texturePos.z)*0.5f+0.5f,0);\n"
        "\t\tfloat3 dvec = max(localPos - TextureNode0Falloff, -TextureNode0Falloff - localPos);\n"
        "\t\tfloat tdist = max(max(dvec.x,dvec.y),dvec.z);\n"
        "\t\tfloat weight = saturate(-tdist * TextureNode0BlendWeight);\n"
        "\t\ttextureValue *= TextureNode0Colour;\n"
        "\t\tclosestObjectColour += float4(textureValue.xyz,1.0f) * saturate(pow(weight, TextureNode0Power));\n"
        "\t}\n";
    // Searches the complete text returned by Generate, where the other tests look in the
    // generator's function text.
    EXPECT_NE(text.find(block), std::string::npos);
    // The map and the heightmap share one counter.
    EXPECT_NE(text.find("Heightmap1"), std::string::npos);
    EXPECT_TRUE(generator.ConfirmLayout(&root));
    // The always-enabled switch changes the text for the texture map as it does for the heightmap,
    // so the layout no longer matches.
    textureMap.m_alwaysEnabled = 1;
    EXPECT_FALSE(generator.ConfirmLayout(&root));
    // Both nodes are destroyed before root, so they are taken out first.
    root.RemoveChild(&textureMap);
    root.RemoveChild(&heightMap);
}

TEST(MeshingImageNodesTest, ImageNodesHaveTheirTypeCodesInputsAndEnvelopes)
{
    MeshingHeightMapNode heightMap;
    // The code is spelled out as a number so that changing the node's type code fails here.
    EXPECT_EQ(heightMap.GetNodeTypeId(), 607137u);
    Core::NodeInput* inputs[64] = {};
    ASSERT_GE(heightMap.GetInputs(inputs, 64), 1);
    EXPECT_EQ(inputs[0], &heightMap.m_imageInput);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Image");
    Core::Envelope* envelopes[64] = {};
    int32_t count = heightMap.GetEnvelopes(envelopes, 64);
    // Has to be fatal: with fewer than five envelopes, count - 5 below would index before the
    // array.
    ASSERT_GE(count, 5);
    // The base class's "CSG Blend Weight", then the node's own of that name.
    const Core::Envelope* heightTail[] = {&heightMap.m_csgBlendWeight, &heightMap.m_heightmapCsgBlendWeight,
                                          &heightMap.m_heightScale, &heightMap.m_distanceOffset, &heightMap.m_power};
    // Only the tail is compared, so the base classes may have any number of envelopes in front.
    // With a count of 12, for example, entries 7 to 11 are checked.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(envelopes[count - 5 + i], heightTail[i]) << i;
    // Two envelopes share one name, so the name alone cannot tell them apart and their order has
    // to.
    EXPECT_STREQ(heightMap.m_heightmapCsgBlendWeight.m_name, heightMap.m_csgBlendWeight.m_name);
    // Both modes start as replace, the inherited one and the node's own.
    EXPECT_EQ(heightMap.m_csgMode, MeshingBaseNode::kReplace);
    EXPECT_EQ(heightMap.m_heightmapCsgMode, MeshingBaseNode::kReplace);
    EXPECT_EQ(heightMap.m_distanceOffset.GetValue(), 0.0f);

    MeshingTextureMapNode textureMap;
    EXPECT_EQ(textureMap.GetNodeTypeId(), 957459u);
    // The array is used again. The call overwrites the first entry, which is the one read next.
    ASSERT_GE(textureMap.GetInputs(inputs, 64), 1);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Uv Transform");
    Scenegraph::Node placer;
    // A plain scenegraph node is accepted as the source of the transform, while an unrelated type
    // code is refused.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(placer.GetNodeTypeId()));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(7u));
    count = textureMap.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 4);
    const Core::Envelope* mapTail[] = {&textureMap.m_csgBlendWeight, &textureMap.m_blendWeight,
                                       &textureMap.m_falloffRadius, &textureMap.m_falloffPower};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(envelopes[count - 4 + i], mapTail[i]) << i;
}

TEST(MeshingImageNodesTest, TheUvTransformIsTheLinkedNodesWorldMatrixElseTheIdentity)
{
    MeshingTextureMapNode textureMap;
    // With nothing linked, the result equals a default-constructed matrix.
    EXPECT_EQ(textureMap.GetUvTransform(), Core::Matrix());
    Scenegraph::Node placer;
    Core::MatrixScaling(placer.m_worldMatrix, 2.0f, 3.0f, 4.0f);
    // Unequal scales and an off-diagonal element make the matrix differ from both its transpose
    // and its inverse. The comparison below therefore shows that the getter returns the world
    // matrix as it stands; the inversion happens later, when the value is bound.
    placer.m_worldMatrix.m[3][1] = 5.0f;
    textureMap.m_uvTransformInput.AddNode(&placer);
    EXPECT_EQ(textureMap.GetUvTransform(), placer.m_worldMatrix);
    textureMap.m_uvTransformInput.ClearNodes();
    // Clearing the input restores the identity at once, so the getter keeps nothing from the
    // earlier link. It also unlinks placer before it is destroyed.
    EXPECT_EQ(textureMap.GetUvTransform(), Core::Matrix());
}

} // namespace Halvenmark::Fwd::ImageNodesTesting
