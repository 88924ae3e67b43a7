/*
 * Pins down, without a device, how the fbm and onion nodes become generated shader text and when
 * that text has to be made again. Node settings take one of two paths: words such as the octave
 * count or the mode are copied into a table entry by store, written into the code as literals and
 * compared by matches, while numbers and colours stay shader variables that do not count as a
 * change. The tests check the nodes alone, then the store and matches functions, and last the
 * whole generator. Much of the text is compared to the character, so tabs and line feeds matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Scenegraph/Graph/Node.h"

// The fbm displacement and onion operators: their engine nodes, what their
// layout rows compare and the code the generator writes for them.
namespace Halvenmark::Fwd {
namespace {

using Test::MakePrimitive;

// Keeps the order in which the node reports its envelopes, because the callers compare whole
// lists. At most 64 are asked for, the size of the array.
std::vector<std::string> DisplacementEnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(MeshingDisplacementOperatorsTest, TypeCodesEnvelopesAndDefaultsOfBareNodes)
{
    MeshingFbmNode fbm;
    MeshingOnionNode onion;
    Scenegraph::Node plain;
    // The ids are written as literals so that a changed id fails here.
    EXPECT_EQ(fbm.GetNodeTypeId(), 933753u);
    EXPECT_EQ(onion.GetNodeTypeId(), 3104169u);
    EXPECT_TRUE(fbm.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_TRUE(onion.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_FALSE(onion.IsAKindOf(MeshingFbmNode::m_nodeTypeId));
    EXPECT_FALSE(fbm.IsAKindOf(MeshingOnionNode::m_nodeTypeId));

    // The envelopes of a plain node serve as the expected beginning of both lists. The operators'
    // own names are appended after them, so the comparison checks order as well as presence and
    // needs no change when the plain node gains an envelope that the operators share.
    std::vector<std::string> fbmEnvelopes = DisplacementEnvelopeNames(plain);
    std::vector<std::string> onionEnvelopes = fbmEnvelopes;
    for (const char* name : {"CSG Blend Weight", "Noise Scale", "Amplitude", "Lacunarity", "Gain"})
        fbmEnvelopes.push_back(name);
    for (const char* name : {"CSG Blend Weight", "Scale"})
        onionEnvelopes.push_back(name);
    EXPECT_EQ(DisplacementEnvelopeNames(fbm), fbmEnvelopes);
    EXPECT_EQ(DisplacementEnvelopeNames(onion), onionEnvelopes);

    // An engine node made alone; wrapped nodes start from their properties.
    EXPECT_EQ(fbm.m_octaves, 4);
    EXPECT_EQ(fbm.m_applyMode, MeshingFbmNode::kAdd);
    EXPECT_EQ(fbm.m_noiseScale.GetCurrentValue(), 1.0f);
    EXPECT_EQ(fbm.m_amplitude.GetCurrentValue(), 1.0f);
    EXPECT_EQ(fbm.m_lacunarity.GetCurrentValue(), 2.0f);
    EXPECT_EQ(fbm.m_gain.GetCurrentValue(), 0.5f);
    // The four floats are copied into vectors so that one assertion compares them all and prints
    // them on failure.
    EXPECT_EQ(std::vector<float>(fbm.m_colour0, fbm.m_colour0 + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(fbm.m_colour1, fbm.m_colour1 + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(onion.m_scale.GetCurrentValue(), 2.0f);
    EXPECT_EQ(onion.m_mode, MeshingOnionNode::kInnerAndOuter);
    EXPECT_EQ(fbm.m_csgMode, MeshingBaseNode::kReplace);
}

TEST(MeshingDisplacementOperatorsTest, OnionScaleReachesTheCodeNeverBelowTheFloor)
{
    // 0.005 is raised to 0.01, and 0.01 itself is kept. The NaN row guards the order of the
    // comparison: NaN compares false with everything, so std::max(0.01f, x) yields 0.01 for it
    // while std::max(x, 0.01f) would hand the NaN on.
    const struct
    {
        float scale;
        float bound;
    } cases[] = {{0.0f, 0.01f},     {-2.0f, 0.01f}, {0.005f, 0.01f}, {std::nanf(""), 0.01f},
                 {0.01f, 0.01f},    {0.5f, 0.5f},   {3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        MeshingOnionNode onion;
        onion.m_scale.SetValue(c.scale);
        onion.m_scale.Update(0.0f);
        EXPECT_EQ(onion.BoundScale(), c.bound);
    }
}

TEST(MeshingDisplacementOperatorsTest, ShapeCodeTablesAreFoundAndWriteTheirCode)
{
    // Compares addresses: the lookup has to return the table object itself, not an equal copy.
    EXPECT_EQ(FindShapeCode(kProceduralFbm), &kFbmShapeCode);
    EXPECT_EQ(FindShapeCode(kProceduralOnion), &kOnionShapeCode);
    for (const ProceduralShapeCode* code : {&kFbmShapeCode, &kOnionShapeCode})
    {
        // The layout test below calls store and matches through these pointers with no null check.
        EXPECT_NE(code->store, nullptr);
        EXPECT_NE(code->matches, nullptr);
        EXPECT_NE(code->bind, nullptr);
        // Their combine step does not exist: no mode of their own.
        EXPECT_EQ(code->csgMode, nullptr);
        EXPECT_TRUE(IsGenerated(code));
    }
}

// What a change of the node does to the entry made from it before: the
// words written into the code make the row report a change, bound numbers
// and colours do not.
TEST(MeshingDisplacementOperatorsTest, LayoutRowsSeeCodeWordsAndIgnoreBoundValues)
{
    // The flag fbm picks which node and code table the row is about, and changed is the expected
    // opposite of matches. Each function receives both nodes so that one signature serves either
    // kind.
    struct Case
    {
        const char* what;
        bool fbm;
        std::function<void(MeshingFbmNode&, MeshingOnionNode&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"octaves", true, [](MeshingFbmNode& f, MeshingOnionNode&) { f.m_octaves = 7; }, true},
        {"apply mode", true, [](MeshingFbmNode& f, MeshingOnionNode&) { f.m_applyMode = MeshingFbmNode::kAddSigned; },
         true},
        {"fbm always enabled", true, [](MeshingFbmNode& f, MeshingOnionNode&) { f.m_alwaysEnabled = 1; }, true},
        {"noise scale", true,
         [](MeshingFbmNode& f, MeshingOnionNode&) {
             f.m_noiseScale.SetValue(9.0f);
             f.m_noiseScale.Update(0.0f);
         },
         false},
        {"amplitude, lacunarity, gain", true,
         [](MeshingFbmNode& f, MeshingOnionNode&) {
             f.m_amplitude.SetValue(0.3f);
             f.m_lacunarity.SetValue(3.0f);
             f.m_gain.SetValue(0.25f);
         },
         false},
        {"colours", true,
         [](MeshingFbmNode& f, MeshingOnionNode&) {
             f.m_colour0[0] = 0.5f;
             f.m_colour1[2] = 0.25f;
         },
         false},
        {"fbm csg mode", true, [](MeshingFbmNode& f, MeshingOnionNode&) { f.m_csgMode = MeshingBaseNode::kUnion; },
         false},
        {"onion mode", false, [](MeshingFbmNode&, MeshingOnionNode& o) { o.m_mode = MeshingOnionNode::kInnerOnly; },
         true},
        {"onion always enabled", false, [](MeshingFbmNode&, MeshingOnionNode& o) { o.m_alwaysEnabled = 1; }, true},
        {"onion scale", false,
         [](MeshingFbmNode&, MeshingOnionNode& o) {
             // The bound scale drops from the default 2 to the floor of 0.01 here, and the layout
             // still counts as unchanged.
             o.m_scale.SetValue(0.0f);
             o.m_scale.Update(0.0f);
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MeshingFbmNode fbm;
        MeshingOnionNode onion;
        // Neither value is the node's default (4 and kAdd), and both differ from what the rows
        // above set, so the octaves and apply mode rows are real changes: 5 to 7, and kSubtract to
        // kAddSigned.
        fbm.m_octaves = 5;
        fbm.m_applyMode = MeshingFbmNode::kSubtract;
        const ProceduralShapeCode& code = c.fbm ? kFbmShapeCode : kOnionShapeCode;
        // The cast gives the conditional a common type. Two sibling node classes have none, while
        // the onion converts to the base once the other side is a base reference.
        MeshingBaseNode& node = c.fbm ? static_cast<MeshingBaseNode&>(fbm) : onion;
        ProceduralParamEntry entry;
        // The flag is copied here by hand, so the test does not depend on store doing it. The two
        // always enabled rows show that matches compares it.
        entry.m_alwaysEnabled = node.m_alwaysEnabled;
        code.store(node, entry);
        // The entry has to match before the change; otherwise a mismatch afterwards would say
        // nothing about the change.
        EXPECT_TRUE(code.matches(node, entry));
        c.change(fbm, onion);
        EXPECT_EQ(!code.matches(node, entry), c.changed);
    }

    // The words land in the option slots the code reads.
    MeshingFbmNode fbm;
    fbm.m_octaves = 12;
    fbm.m_applyMode = MeshingFbmNode::kSubtract;
    ProceduralParamEntry fbmEntry;
    kFbmShapeCode.store(fbm, fbmEntry);
    // Octaves go to option B and the apply mode to option C, while option A and the colour flag
    // stay 0.
    EXPECT_EQ(fbmEntry.m_optionA, 0);
    EXPECT_EQ(fbmEntry.m_optionB, 12);
    EXPECT_EQ(fbmEntry.m_optionC, MeshingFbmNode::kSubtract);
    EXPECT_EQ(fbmEntry.m_affectsColour, 0);
    MeshingOnionNode onion;
    onion.m_mode = MeshingOnionNode::kInnerOnly;
    ProceduralParamEntry onionEntry;
    kOnionShapeCode.store(onion, onionEntry);
    // The onion puts its mode into option B, the slot that holds the octave count for an fbm, so
    // an option has a meaning only together with the entry's kind.
    EXPECT_EQ(onionEntry.m_optionB, MeshingOnionNode::kInnerOnly);
    EXPECT_EQ(onionEntry.m_optionC, 0);
}

// Both operators act on the running distance in list order: their blocks
// stand where they are listed, before and after the sphere they displace,
// and neither takes the first-child place from the shape.
TEST(MeshingDisplacementOperatorsTest, DisplacementBlocksStandInListOrderAroundTheShapes)
{
    MeshingFbmNode fbm;
    MeshingOnionNode onion;
    MeshingPrimitiveNode sphere;
    MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    GeneratedProceduralShader::NodeList withOperators;
    withOperators.Add(&fbm);
    withOperators.Add(&sphere);
    withOperators.Add(&onion);

    GeneratedProceduralShader generator;
    std::string text;
    generator.GenerateShaderCode(text, withOperators, false, true);
    ASSERT_EQ(generator.GetParams().GetCount(), 3);
    EXPECT_EQ(generator.GetParams()[0].m_node, &fbm);
    EXPECT_EQ(generator.GetParams()[1].m_node, &sphere);
    EXPECT_EQ(generator.GetParams()[2].m_node, &onion);
    for (int32_t i : {0, 2})
        EXPECT_EQ(generator.GetParams()[i].m_csgMode, 0) << i;
    // The fbm and onion share the node counter.
    const std::string& body = generator.m_functionText;
    // The fbm takes number 0 of the shared counter and the onion number 1. The sphere counts
    // separately, which is why it is Primitive0 although it is second in the list.
    const size_t fbmAt = body.find("FbmTexture(localPos * Fbm0NoiseScale");
    const size_t sphereAt = body.find("Primitive0");
    const size_t onionAt = body.find("sdfValue * Onion1NoiseScale");
    // These come before the order checks because npos is the largest size_t: a missing onion block
    // would otherwise pass as standing after the sphere.
    ASSERT_NE(fbmAt, std::string::npos);
    ASSERT_NE(sphereAt, std::string::npos);
    ASSERT_NE(onionAt, std::string::npos);
    EXPECT_LT(fbmAt, sphereAt);
    EXPECT_LT(sphereAt, onionAt);
    EXPECT_TRUE(generator.ConfirmListLayout(withOperators));
    // Asked a second time to show that a confirmation leaves the table in a state that still
    // matches.
    EXPECT_TRUE(generator.ConfirmListLayout(withOperators));
    // The octave count is a literal in the generated code, so going from 4 to 9 needs new text.
    fbm.m_octaves = 9;
    EXPECT_FALSE(generator.ConfirmListLayout(withOperators));
}

std::string FbmBlockOf(const MeshingFbmNode& fbm, float band = 1.0f)
{
    // A new generator for each call makes the counter start again, so the names begin with Fbm0.
    // The band has to be set before GenerateShaderCode, which writes it into the text as a number.
    GeneratedProceduralShader generator;
    generator.m_surfaceBand = band;
    GeneratedProceduralShader::NodeList nodes;
    // The list holds non-const pointers, hence the cast.
    nodes.Add(const_cast<MeshingFbmNode*>(&fbm));
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return generator.m_functionText;
}

TEST(MeshingDisplacementOperatorsTest, FbmOpensNearTheSurfaceAndItsApplyModePicksTheSignLine)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        int32_t alwaysEnabled;
        const char* opening;
        const char* modeLines;
    };
    // The sign decides whether the surface grows or shrinks. With an fbm value of 0.3 and an
    // amplitude of 0.5, add turns the value into -0.3 and lowers the distance by 0.15, which moves
    // the surface outwards; subtract raises it by 0.15. Add signed writes no line, so the noise
    // can do either. The always enabled flag replaces the distance test with a bare brace.
    const Case cases[] = {
        {"add, near the surface", MeshingFbmNode::kAdd, 0, "\tif(abs(sdfValue) < 1.000000) {\n",
         "\t\tfbmValue = -abs(fbmValue);"},
        {"subtract, everywhere", MeshingFbmNode::kSubtract, 1, "\t{\n", "\t\tfbmValue = abs(fbmValue);"},
        {"add signed", MeshingFbmNode::kAddSigned, 0, "\tif(abs(sdfValue) < 1.000000) {\n", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MeshingFbmNode fbm;
        fbm.m_octaves = 6;
        fbm.m_applyMode = c.mode;
        fbm.m_alwaysEnabled = c.alwaysEnabled;
        // The octave count stands in the call as the literal 6, while lacunarity and gain are
        // variables. In the colour line a value of 0 gives a blend of 0.3, -1 gives 1 and so
        // Colour1, and 0.5 gives -0.05, which saturate lifts to 0 and so Colour0.
        const std::string block = std::string(c.opening) +
                                  "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Fbm0Transform);\n"
                                  "\t\tfloat fbmValue = FbmTexture(localPos * Fbm0NoiseScale, 6, Fbm0Lacunarity, "
                                  "Fbm0Gain);\n" +
                                  c.modeLines +
                                  // The mode line has no line feed of its own.
                                  "\t\tsdfValue += fbmValue * Fbm0Amplitude;\n"
                                  "\t\tclosestObjectColour.xyz *= lerp(Fbm0Colour0, Fbm0Colour1, "
                                  "saturate(-fbmValue * 0.7f + 0.3f));\n"
                                  "\t}\n";
        const std::string text = FbmBlockOf(fbm);
        EXPECT_NE(text.find(block), std::string::npos) << text;
    }
    // The band is the generator's own setting.
    MeshingFbmNode fbm;
    // The band is printed with six decimals, so 0.125 appears as 0.125000.
    EXPECT_NE(FbmBlockOf(fbm, 0.125f).find("\tif(abs(sdfValue) < 0.125000) {\n"), std::string::npos);

    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&fbm);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    // Each semantic is the prefix followed by the word in capitals. The variable names are those
    // that the entries have to carry for binding.
    EXPECT_NE(generator.m_declarations.find("float4x4 Fbm0Transform : Fbm0TRANSFORM;\n"
                                            "float Fbm0NoiseScale : Fbm0NOISESCALE;\n"
                                            "float Fbm0Amplitude : Fbm0AMPLITUDE;\n"
                                            "float Fbm0Lacunarity : Fbm0LACUNARITY;\n"
                                            "float Fbm0Gain : Fbm0GAIN;\n"
                                            "float4 Fbm0Colour0 : Fbm0COLOUR0;\n"
                                            "float4 Fbm0Colour1 : Fbm0COLOUR1;\n"),
              std::string::npos)
        << generator.m_declarations;
}

TEST(MeshingDisplacementOperatorsTest, OnionFoldsTheDistanceAndInnerOnlyKeepsTheOutside)
{
    // Folds the distance into a triangle wave. With a scale of 2, a distance of 0 gives frac 0.25
    // and a result of 0; 0.125 gives frac 0.5 and (0.5 - 0.25) / 2 = 0.125; 0.25 gives frac 0.75
    // and 0 again. Surfaces therefore repeat every 0.25, half the inverse of the scale, and the
    // final division keeps the slope at one.
    const std::string shells = "(min(frac(sdfValue * Onion0NoiseScale + 0.25f), 1.0f - frac(sdfValue * "
                               "Onion0NoiseScale + 0.25f)) - 0.25f) / Onion0NoiseScale";
    // The max drops the shells outside the shape. With a scale of 2, a distance of 0.375 folds to
    // -0.125, inside a shell, but max keeps 0.375. At -0.375 the fold gives 0.125, which wins and
    // leaves a hollow.
    const std::pair<int32_t, std::string> cases[] = {
        {MeshingOnionNode::kInnerAndOuter, "\t\tsdfValue = " + shells + ";\n"},
        {MeshingOnionNode::kInnerOnly, "\t\tsdfValue = max(sdfValue, " + shells + ");\n"},
    };
    for (const auto& [mode, line] : cases)
    {
        SCOPED_TRACE(mode);
        MeshingOnionNode onion;
        onion.m_mode = mode;
        GeneratedProceduralShader generator;
        GeneratedProceduralShader::NodeList nodes;
        nodes.Add(&onion);
        std::string text;
        generator.GenerateShaderCode(text, nodes, false, true);
        // The block opens with a bare brace although the always enabled flag is left alone: unlike
        // the fbm, the fold has no distance test.
        const std::string block =
            "\t{\n\t\tfloat3 localPos = mul(float4(pos, 1.0f), Onion0Transform);\n" + line + "\t}\n";
        EXPECT_NE(generator.m_functionText.find(block), std::string::npos) << generator.m_functionText;
        // Compared as a whole, so a further variable declared for the onion would fail here.
        EXPECT_EQ(generator.m_declarations,
                  "float4x4 Onion0Transform : Onion0TRANSFORM;\nfloat Onion0NoiseScale : Onion0NOISESCALE;\n");
    }
}

} // namespace
} // namespace Halvenmark::Fwd
