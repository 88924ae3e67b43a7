/*
 * Compares generated shader text and parameter entries with expected ones. Most tests set up nodes
 * on the stack, generate code for them and look for each block spelled out character by character,
 * so even a changed space in the generator has to be repeated here. One test instead asks whether
 * a changed graph still fits the code already generated, and the last checks the matrix that
 * carries a world position into the volume's 0..1 space. Leases and child links are undone by hand
 * before the stack objects go.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingObjectNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "Scenegraph/Graph/Node.h"

// The code the sampled distance volumes write: an object's volume, the
// reaction-diffusion state and the melted volume, each block as the
// generator emits it, and what of each node the layout test compares.

namespace Halvenmark::Fwd {
namespace {

// The declarations every sampled volume opens with, for prefix P and
// family number n.
std::string SampledVolumeHead(const std::string& p, int n)
{
    // The colour and the enable switch are named by the family number alone but bound by the
    // prefix: Melt1 and 1 give float4 SDFColour1 : Melt1COLOUR.
    const std::string c = std::to_string(n);
    return "float4x4 " + p + "Transform : " + p + "TRANSFORM;\n" + "float4x4 " + p + "InvTransform : " + p +
           "INVTRANSFORM;\n" + "float4 " + p + "TransformScale : " + p + "TRANSFORMSCALE;\n" + "float " + p +
           "CSGBlendWeight : " + p + "BLENDWEIGHT;\n" + "float " + p + "Thickness : " + p + "THICKNESS;\n" +
           "float " + p + "ShellThickness : " + p + "SHELLTHICKNESS;\n" + "float4 SDFColour" + c + " : " + p +
           "COLOUR;\n" + "uint SDFEnabled" + c + " : " + p + "ENABLED;\n";
}

std::string GenerateFor(GeneratedProceduralShader& generator, std::initializer_list<Scenegraph::BaseNode*> list)
{
    // The caller keeps the generator, since the declarations and parameter entries are read from
    // it after the text is returned.
    GeneratedProceduralShader::NodeList nodes;
    for (Scenegraph::BaseNode* node : list)
        nodes.Add(node);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return text;
}

// The combine step of the first node in a list: sdfValue is set to dist outright instead of being
// combined with an earlier value. The closest colour is still chosen by comparison.
const char* const kObjectCombine =
    "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = SDFColour0; "
    "closestObjectDistance = dist;\n }\n\t\tsdfValue = dist;\n";

TEST(SampledVolumeCodeTest, AnObjectWithoutColourOrUvVolumesDeclaresNeitherAndCombinesWithoutFactor)
{
    MeshingObjectNode object;
    // Volumes held without "Generate Colours" and "Generate UVs" declare
    // nothing.
    auto held = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    object.m_colourVolume = D3D11::VolumeTextureLease::Unpooled(held.Get());
    GeneratedProceduralShader generator;
    const std::string text = GenerateFor(generator, {&object});
    EXPECT_EQ(generator.m_declarations,
              SampledVolumeHead("SDF0", 0) + "Texture3D <float> SDF0Texture : SDF0TEXTURE;\n");
    // The order of the steps matters. The sample is taken at the position clamped to the box, then
    // the distance from the box is added, then the thickness, and only then is the sum scaled, so
    // the thickness is scaled too. With a point 0.5 outside the box, a sample of 0.2, no thickness
    // and a scale of 2, dist is (0.2 + 0.5) * 2 = 1.4.
    const std::string block = std::string("\tif(SDFEnabled0) {\n") +
                              "\t\tfloat3 localPos = mul(float4(pos, 1.0f), SDF0Transform);\n"
                              "\t\tfloat3 boxPos = saturate(localPos);\n"
                              "\t\tfloat dist = SDF0Texture.SampleLevel(LinearFilterSampler, "
                              "float3(boxPos.x,boxPos.y,boxPos.z), 0);\n"
                              "\t\tdist += length(boxPos-localPos);\n"
                              "\t\tdist += SDF0Thickness;\n"
                              "\t\tdist *= SDF0TransformScale.w;\n" +
                              kObjectCombine + "\t}\n";
    EXPECT_NE(text.find(block), std::string::npos) << text;
    ASSERT_EQ(generator.GetParams().GetCount(), 1);
    const ProceduralParamEntry& entry = generator.GetParams()[0];
    EXPECT_EQ(entry.m_kind, kProceduralObject);
    EXPECT_EQ(entry.m_names[2], "SDF0InvTransform");
    EXPECT_EQ(entry.m_names[3], "SDF0Texture");
    // No colour or UV texture is declared, so their names stay empty.
    EXPECT_TRUE(entry.m_names[4].empty());
    EXPECT_TRUE(entry.m_names[5].empty());
    EXPECT_EQ(entry.m_names[7], "SDF0Thickness");
    EXPECT_EQ(entry.m_names[8], "SDF0ShellThickness");
    // held was declared after object and so is destroyed first; the lease is emptied before that
    // happens.
    object.m_colourVolume.Reset();
}

TEST(SampledVolumeCodeTest, AnObjectShellAndItsColourAndUvVolumesWriteTheirLines)
{
    MeshingObjectNode object;
    object.m_fillMode = MeshingObjectNode::kShell;
    object.m_alwaysEnabled = 1;
    // The switches declare the textures before any volume is generated.
    object.m_generateColours = 1;
    object.m_generateUvs = 1;
    GeneratedProceduralShader generator;
    const std::string text = GenerateFor(generator, {&object});
    EXPECT_EQ(generator.m_declarations, SampledVolumeHead("SDF0", 0) +
                                            "Texture3D <float> SDF0Texture : SDF0TEXTURE;\n"
                                            "Texture3D <float4> SDF0ColourTexture : SDF0COLOURTEXTURE;\n"
                                            "Texture3D <float2> SDF0UvTexture : SDF0UVTEXTURE;\n");
    // Always enabled drops the SDFEnabled0 test and leaves a bare brace. The shell takes abs
    // twice: of the raw sample, before the distance outside the box is added, and of the scaled
    // result, from which the shell thickness is subtracted. That thickness is therefore not
    // scaled: inside the box, a sample of -0.1 with a scale of 2, no other thickness and a shell
    // of 0.05 gives 0.2 - 0.05 = 0.15.
    const std::string block =
        "\t{\n"
        "\t\tfloat3 localPos = mul(float4(pos, 1.0f), SDF0Transform);\n"
        "\t\tfloat3 boxPos = saturate(localPos);\n"
        "\t\tfloat dist = SDF0Texture.SampleLevel(LinearFilterSampler, float3(boxPos.x,boxPos.y,boxPos.z), 0);\n"
        "\t\tdist = abs(dist);\n"
        "\t\tdist += length(boxPos-localPos);\n"
        "\t\tdist += SDF0Thickness;\n"
        "\t\tdist *= SDF0TransformScale.w;\n"
        "\t\tdist = abs(dist) - SDF0ShellThickness;\n"
        "\t\tfloat2 sdfUv = SDF0UvTexture.SampleLevel(LinearFilterSampler, boxPos, 0);\n"
        "\tclosestObjectUv = sdfUv;\n"
        "\t\tfloat4 sdfCol = SDF0ColourTexture.SampleLevel(LinearFilterSampler, boxPos, 0);\n"
        "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = SDFColour0 * sdfCol; "
        "closestObjectDistance = dist;\n }\n\t\tsdfValue = dist;\n"
        "\t}\n";
    EXPECT_NE(text.find(block), std::string::npos) << text;
    // Turning either switch changes the layout, so the code is made again.
    ASSERT_EQ(generator.GetParams().GetCount(), 1);
    const ProceduralParamEntry& entry = generator.GetParams()[0];
    EXPECT_TRUE(kObjectShapeCode.matches(object, entry));
    // Each flag is set again before the next is cleared, so each mismatch comes from one flag
    // alone.
    for (int32_t* flag : {&object.m_generateColours, &object.m_generateUvs})
    {
        *flag = 0;
        EXPECT_FALSE(kObjectShapeCode.matches(object, entry));
        *flag = 1;
    }
}

TEST(SampledVolumeCodeTest, ReactionDiffusionSamplesOnceOrSmoothsOverSixNeighbours)
{
    const std::string head = "\t\tfloat3 localPos = mul(float4(pos, 1.0f), ReactionDiffusion0Transform);\n"
                             "\t\tfloat3 boxPos = saturate(localPos);\n"
                             "\t\tfloat dist = ReactionDiffusion0Texture.SampleLevel(LinearFilterWrapSampler, "
                             "float3(boxPos.x,boxPos.y,boxPos.z), 0).g;\n";
    // A green value above 0.25 counts as inside: 0.4 gives -0.15. Smoothing has to divide before
    // this line, or the 0.25 would be divided as well.
    const std::string tail = "\t\tdist = 0.25f - dist;\n"
                             "\t\tdist += length(boxPos-localPos);\n"
                             "\t\tdist += ReactionDiffusion0Thickness;\n"
                             "\t\tdist *= ReactionDiffusion0TransformScale.w;\n"
                             "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = SDFColour0; "
                             "closestObjectDistance = dist;\n }\n\t\tsdfValue = dist;\n\t}\n";
    // Six samples, each 1/128 of the volume away along one axis, join the centre sample, hence the
    // division by 7. A centre of 0.4 and six neighbours of 0.3 give 2.2 / 7, about 0.314. With the
    // wrapping sampler, a step past one face reads from the opposite one.
    std::string taps;
    for (const char* offset : {"float3(+1.0f,0.0,0.0f)", "float3(-1.0f,0.0,0.0f)", "float3(0.0f,+1.0,0.0f)",
                               "float3(0.0f,-1.0,0.0f)", "float3(0.0f,0.0,+1.0f)", "float3(0.0f,0.0,-1.0f)"})
        taps += std::string("\t\tdist += ReactionDiffusion0Texture.SampleLevel(LinearFilterWrapSampler, "
                            "float3(boxPos.x,boxPos.y,boxPos.z) + ") +
                offset + "/128.0f, 0).g;\n";
    for (int32_t smoothen : {0, 1})
    {
        SCOPED_TRACE(smoothen);
        MeshingReactionDiffusionNode rd;
        rd.m_smoothen = smoothen;
        GeneratedProceduralShader generator;
        const std::string text = GenerateFor(generator, {&rd});
        // The two textures share one semantic; the second is never read.
        EXPECT_EQ(generator.m_declarations,
                  SampledVolumeHead("ReactionDiffusion0", 0) +
                      "Texture3D <float2> ReactionDiffusion0Texture : ReactionDiffusion0TEXTURE;\n"
                      "Texture3D <float> ReactionDiffusion0ColourTexture : ReactionDiffusion0TEXTURE;\n");
        const std::string block =
            "\tif(SDFEnabled0) {\n" + head + (smoothen ? taps + "\t\tdist /= 7.0f;\n" : std::string()) + tail;
        EXPECT_NE(text.find(block), std::string::npos) << text;
        EXPECT_EQ(text.find("/= 7.0f") != std::string::npos, smoothen != 0);
        EXPECT_EQ(text.find("ReactionDiffusion0ColourTexture.Sample"), std::string::npos);
    }
}

TEST(SampledVolumeCodeTest, MeltSamplesItsVolumeAndSharesTheFamilyNumbers)
{
    // An object, a shell melt and a reaction-diffusion node count on in one
    // family.
    MeshingObjectNode object;
    MeshingMeltNode melt;
    melt.m_fillMode = 1;
    // As second in the list the melt keeps its mode, unlike a first node, whose mode is stored as
    // 0.
    melt.m_csgMode = MeshingBaseNode::kSubtract;
    MeshingReactionDiffusionNode rd;
    GeneratedProceduralShader generator;
    const std::string text = GenerateFor(generator, {&object, &melt, &rd});
    // Subtraction takes max(sdfValue, -dist): a point at -0.5 in the object and -0.2 in the melt
    // becomes 0.2, outside the result. The colour is still chosen by the plain dist.
    const std::string block =
        "\tif(SDFEnabled1) {\n"
        "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Melt1Transform);\n"
        "\t\tfloat3 boxPos = saturate(localPos);\n"
        "\t\tfloat dist = Melt1Texture.SampleLevel(LinearFilterWrapSampler, float3(boxPos.x,boxPos.y,boxPos.z), 0);\n"
        "\t\tdist = abs(dist);\n"
        "\t\tdist += length(boxPos-localPos);\n"
        "\t\tdist += Melt1Thickness;\n"
        "\t\tdist *= Melt1TransformScale.w;\n"
        "\t\tdist = abs(dist) - Melt1ShellThickness;\n"
        "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = SDFColour1; "
        "closestObjectDistance = dist;\n }\n\t\tsdfValue = max(sdfValue, -dist);\n"
        "\t}\n";
    EXPECT_NE(text.find(block), std::string::npos) << text;
    // Searched for rather than compared whole, because the declarations of all three nodes stand
    // in one string.
    EXPECT_NE(generator.m_declarations.find(SampledVolumeHead("Melt1", 1) +
                                            "Texture3D <float> Melt1Texture : Melt1TEXTURE;\n"
                                            "Texture3D <float> Melt1ColourTexture : Melt1TEXTURE;\n"),
              std::string::npos);
    EXPECT_NE(generator.m_declarations.find("uint SDFEnabled2 : ReactionDiffusion2ENABLED;\n"), std::string::npos);
    ASSERT_EQ(generator.GetParams().GetCount(), 3);
    EXPECT_EQ(generator.GetParams()[1].m_kind, kProceduralMelt);
    EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kSubtract);
    EXPECT_EQ(generator.GetParams()[2].m_kind, kProceduralReactionDiffusion);
}

TEST(SampledVolumeCodeTest, TheLayoutTestComparesEachVolumesStructuralChoices)
{
    Scenegraph::Node root;
    MeshingObjectNode object;
    MeshingReactionDiffusionNode rd;
    MeshingMeltNode melt;
    // Set here so that the change of rd to kSubtract in the table below is a real one.
    rd.m_csgMode = melt.m_csgMode = MeshingBaseNode::kUnion;
    root.AddChild(&object);
    root.AddChild(&rd);
    root.AddChild(&melt);
    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&object);
    nodes.Add(&rd);
    nodes.Add(&melt);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    // The baseline: the unchanged graph must match, or the mismatches expected below would prove
    // nothing.
    EXPECT_TRUE(generator.ConfirmLayout(&root));

    // Values that travel as parameters, and settings the code does not
    // read, change nothing.
    object.m_distanceOffset.SetValue(0.5f);
    object.m_volumeWidth = 32;
    object.m_animateVolume = 1;
    rd.m_shellThickness.SetValue(0.2f);
    EXPECT_TRUE(generator.ConfirmLayout(&root));

    struct Change
    {
        const char* name;
        int32_t* member;
        int32_t value;
    };
    // Apart from the object's mode, each value has to differ from the one the node holds, or the
    // layout would still match and the check in the loop would fail.
    const Change changes[] = {
        {"object fill mode", &object.m_fillMode, 1},
        {"object always enabled", &object.m_alwaysEnabled, 1},
        {"object mode", &object.m_csgMode, MeshingBaseNode::kUnion},
        {"reaction-diffusion smoothing", &rd.m_smoothen, 1},
        {"reaction-diffusion fill mode", &rd.m_fillMode, 1},
        {"reaction-diffusion mode", &rd.m_csgMode, MeshingBaseNode::kSubtract},
        {"melt fill mode", &melt.m_fillMode, 1},
        {"melt always enabled", &melt.m_alwaysEnabled, 1},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        const int32_t before = *change.member;
        *change.member = change.value;
        // The object is first in its list: its mode is stored as 0 whatever
        // it is, so only its own options count.
        const bool objectMode = change.member == &object.m_csgMode;
        EXPECT_EQ(generator.ConfirmLayout(&root), objectMode);
        *change.member = before;
        // With the value put back the layout matches again, so a failed comparison has left the
        // stored entries as they were.
        EXPECT_TRUE(generator.ConfirmLayout(&root));
    }
    // An edit of the custom combine code regenerates every kind.
    for (MeshingBaseNode* node : {static_cast<MeshingBaseNode*>(&object), static_cast<MeshingBaseNode*>(&rd),
                                  static_cast<MeshingBaseNode*>(&melt)})
    {
        // Custom code counts even for the object, whose mode does not.
        node->m_customCsgCode = "\t\tsdfValue = dist;\n";
        EXPECT_FALSE(generator.ConfirmLayout(&root));
        node->m_customCsgCode.clear();
        EXPECT_TRUE(generator.ConfirmLayout(&root));
    }
    // The nodes are declared after root and destroyed before it, so they are taken out of the
    // graph while all of them still exist.
    root.RemoveChild(&object);
    root.RemoveChild(&rd);
    root.RemoveChild(&melt);
}

TEST(SampledVolumeCodeTest, TheVolumeTransformMapsTheBoxOntoTextureSpaceAndRefusesASingularBox)
{
    MeshingObjectNode object;
    // A uniform scale s about the origin: (s, s, s) is the far corner.
    const float s = 0.73f;
    // The box runs from -s to s, and a coordinate x maps to (x / s + 1) / 2: 0.73 to 1, 0 to 0.5
    // and -0.73 to 0.
    object.m_volumeTransform.SetScaling(s, s, s);
    Core::Matrix toVolume;
    float scale = 0.0f;
    ASSERT_TRUE(object.GetVolumeTransform(toVolume, scale, Core::Matrix()));
    EXPECT_FLOAT_EQ(scale, s);
    const struct
    {
        Core::Vector3 world, volume;
    } points[] = {{{s, s, s}, {1, 1, 1}}, {{-s, -s, -s}, {0, 0, 0}}, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}},
                  {{s, 0, -s}, {1, 0.5f, 0}}};
    for (const auto& p : points)
    {
        Core::Vector3 got;
        Core::Vector3TransformPoint(got, p.world, toVolume);
        EXPECT_NEAR(got.x, p.volume.x, 1e-6f);
        EXPECT_NEAR(got.y, p.volume.y, 1e-6f);
        EXPECT_NEAR(got.z, p.volume.z, 1e-6f);
    }
    // A reference moves the box with it.
    Core::Matrix moved;
    // The reference's translation is undone before the box's scaling: 1.73 - 1 = 0.73, which maps
    // to 1 as before.
    moved.SetTranslation(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(object.GetVolumeTransform(toVolume, scale, moved));
    Core::Vector3 corner;
    Core::Vector3TransformPoint(corner, Core::Vector3(1.0f + s, 2.0f + s, 3.0f + s), toVolume);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.z, 1.0f, 1e-5f);

    // A box flattened to a plane has no inverse: nothing is written.
    object.m_volumeTransform.SetScaling(1.0f, 0.0f, 1.0f);
    // Marker values that a write would change: the 7 in the matrix and the -1 in scale must both
    // survive the refusal, so a caller still has its earlier values when the result is false.
    Core::Matrix untouched;
    untouched.SetTranslation(7.0f, 7.0f, 7.0f);
    scale = -1.0f;
    EXPECT_FALSE(object.GetVolumeTransform(untouched, scale, Core::Matrix()));
    // Row 3 holds the translation, which fits the row vectors of the generated mul(float4(pos,
    // 1.0f), ...).
    EXPECT_EQ(untouched.m[3][0], 7.0f);
    EXPECT_EQ(scale, -1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
