/*
 * Pins how a pyroclastic node's settings reach the generated shader, with nodes built on the
 * stack. The octave count and the always-enabled flag shape the shader text, so the layout row
 * compares them; scale, amplitude, colours and CSG mode can change without a mismatch. The last
 * two tests cover both halves of that: the stored entry notices a change of either setting, and
 * the generator writes different text for them. The hash test fixes the numbers of the CPU
 * reference functions. Each test builds what it needs, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "Fwd/Meshing/PyroclasticReference.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The pyroclastic displacement without a device: its type code, envelopes
// and defaults, the octave range, the cell hash, and the layout row that
// decides when its code must be written again.

namespace Halvenmark::Fwd {
namespace {

// Names keep the order in which GetEnvelopes lists them, so comparing two results checks order and
// count as well as spelling.
std::vector<std::string> PyroclasticEnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[64] = {};
    // The limit passed must equal the array's size; only the first count slots are read
    // afterwards.
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(MeshingPyroclasticNodeTest, TypeCodeEnvelopesAndDefaultsOfABareNode)
{
    MeshingPyroclasticNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 2353479u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_TRUE(node.IsAKindOf(1787));

    Scenegraph::Node plain;
    // The inherited names come from a plain node instead of being written out, so a change to the
    // base list does not break this test. The node's own five must follow them in exactly this
    // order.
    std::vector<std::string> expected = PyroclasticEnvelopeNames(plain);
    for (const char* name : {"CSG Blend Weight", "Noise Scale", "Amplitude", "Animation Rate", "Blob Size"})
        expected.push_back(name);
    EXPECT_EQ(PyroclasticEnvelopeNames(node), expected);

    // An engine node alone samples four octaves; a new document node one.
    EXPECT_EQ(node.m_numOctaves, 4);
    EXPECT_FLOAT_EQ(node.m_noiseScale.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_amplitude.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_animationRate.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(node.m_blobSize.GetValue(), 3.0f);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(node.m_colour0[c], black[c]);
        EXPECT_EQ(node.m_colour1[c], white[c]);
    }
    EXPECT_EQ(node.m_csgMode, MeshingBaseNode::kReplace);
    // Without a device there is no effect and nothing to prepare with.
    EXPECT_EQ(node.GetBuiltInShader(), nullptr);
    EXPECT_EQ(node.SelectedShader(), nullptr);
    RenderContext ctx;
    // The call must leave the cell volume empty, and the release after it must cope with having
    // nothing to free.
    node.PrepareGPUData(ctx, Core::Matrix(), 16, 16, 16, 0, 0);
    EXPECT_FALSE(node.m_cellVolume);
    node.ReleaseGPUData();
    EXPECT_FALSE(node.m_cellVolume);
}

TEST(MeshingPyroclasticNodeTest, OctaveCountsClampToZeroThroughSixteen)
{
    // Both edges, 0 and 16, are kept as given; one step outside, -1 and 17, already lands on the
    // nearer edge.
    const struct
    {
        int32_t given, stored;
    } cases[] = {{-1, 0}, {-500, 0}, {0, 0}, {1, 1}, {16, 16}, {17, 16}, {20, 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(MeshingPyroclasticNode::ClampOctaves(c.given), c.stored);
    }
}

TEST(MeshingPyroclasticNodeTest, CellHashPlacesTheFirstPointOfTheFirstCell)
{
    const uint32_t hashes[] = {1376312589u, 1316808037u, 758455919u, 1349892317u};
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(Fwd::Test::PyroclasticHash(n), hashes[n]) << n;
    // Wrap-around arithmetic keeps every value in 0..2^31-1.
    for (uint32_t n : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 12345678u})
        EXPECT_LE(Fwd::Test::PyroclasticHash(n), 0x7FFFFFFFu) << n;

    // The first point of cell 0 takes the four hashes above in turn as x, y, z and phase.
    // 1376312589 / 2^31 is 0.6408955, times the cell width of 4 gives 2.563582. The fourth,
    // 1349892317, is scaled by 0.5 instead, giving 0.3142963.
    const Fwd::Test::PyroclasticPoint p = Fwd::Test::PyroclasticFeaturePoint(0, 0, 0, 0);
    EXPECT_NEAR(p.q[0], 2.5635820f, 1e-6f);
    EXPECT_NEAR(p.q[1], 2.4527461f, 1e-6f);
    EXPECT_NEAR(p.q[2], 1.4127342f, 1e-6f);
    EXPECT_NEAR(p.phase, 0.3142963f, 1e-7f);
    // Every point lies inside its cell, every phase in 0..0.5.
    for (int32_t cell : {0, 1, 15, 100, 4095})
        for (int32_t k = 0; k < 3; ++k)
        {
            // Cell indices run along x first, 16 to a row and 256 to a slice: 100 becomes (4, 6,
            // 0) and 4095 the last cell, (15, 15, 15).
            const int32_t x = cell % 16, y = (cell / 16) % 16, z = cell / 256;
            const Fwd::Test::PyroclasticPoint point = Fwd::Test::PyroclasticFeaturePoint(x, y, z, k);
            const int32_t corner[3] = {4 * x, 4 * y, 4 * z};
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_GE(point.q[a], float(corner[a]));
                EXPECT_LE(point.q[a], float(corner[a] + 4));
            }
            EXPECT_GE(point.phase, 0.0f);
            EXPECT_LT(point.phase, 0.5f);
        }
}

TEST(MeshingPyroclasticNodeTest, LayoutRowSeesOctavesAndAlwaysEnabledButNotNumbers)
{
    const ProceduralShapeCode* code = FindShapeCode(kProceduralPyroclastic);
    // These checks are fatal because the pointers are called or dereferenced below; a null one
    // ends the test here.
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->store, nullptr);
    ASSERT_NE(code->matches, nullptr);
    ASSERT_NE(code->bind, nullptr);
    EXPECT_TRUE(IsGenerated(code));

    MeshingPyroclasticNode node;
    node.m_numOctaves = 3;
    ProceduralParamEntry entry;
    entry.m_kind = kProceduralPyroclastic;
    entry.m_node = &node;
    // The flag is copied into the entry by hand, before store runs; matches later compares the
    // node against it.
    entry.m_alwaysEnabled = node.m_alwaysEnabled;
    code->store(node, entry);
    EXPECT_EQ(entry.m_optionB, 3);
    EXPECT_TRUE(code->matches(node, entry));

    // Numbers travel as parameters and never change the code.
    node.m_noiseScale.SetValue(4.0f);
    node.m_amplitude.SetValue(0.5f);
    node.m_blobSize.SetValue(9.0f);
    node.m_animationRate.SetValue(0.0f);
    node.m_colour0[1] = 0.25f;
    node.m_colour1[2] = 0.75f;
    // The CSG mode is a choice rather than a number, yet changing it must not cause a mismatch
    // either.
    node.m_csgMode = MeshingBaseNode::kSubtract;
    EXPECT_TRUE(code->matches(node, entry));

    const struct
    {
        const char* what;
        int32_t octaves, alwaysEnabled;
        bool matches;
    } cases[] = {{"same", 3, 0, true}, {"octaves", 4, 0, false}, {"no octaves", 0, 0, false},
                 {"always enabled", 3, 1, false}, {"both", 5, 1, false}};
    // The entry stays at 3 octaves and flag 0 throughout. Every case sets both fields on the node,
    // so none depends on the one before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        node.m_numOctaves = c.octaves;
        node.m_alwaysEnabled = c.alwaysEnabled;
        EXPECT_EQ(code->matches(node, entry), c.matches);
    }
}

// One octave is one sample and no loop; more run the same sample in a loop
// whose count is a literal of the text.
TEST(MeshingPyroclasticNodeTest, OctavesLoopOnlyWhenThereIsMoreThanOne)
{
    struct Case
    {
        int32_t octaves;
        int32_t alwaysEnabled;
        std::string middle;
        const char* opening;
    };
    // Each sample is added at full weight and then scales the position by 1.7, so four octaves
    // read at 1, 1.7, 2.89 and 4.913 times the base frequency.
    const std::string sample = "\t\tpyroValue += Pyro0Texture.SampleLevel(LinearFilterWrapSampler, localPos * "
                               "Pyro0NoiseScale, 0);\n\t\tlocalPos *= 1.7f;\n";
    // The opening follows the flag, not the octaves: at 0 the block runs only where the distance
    // is within 1 of the surface, at 1 it is a bare scope that runs everywhere.
    const Case cases[] = {
        {1, 0, sample, "\tif(abs(sdfValue) < 1.000000) {\n"},
        {4, 1, "\t\tfor(uint pi = 0; pi < 4; ++pi) { \n" + sample + "\t}\n", "\t{\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.octaves);
        MeshingPyroclasticNode node;
        node.m_numOctaves = c.octaves;
        node.m_alwaysEnabled = c.alwaysEnabled;
        GeneratedProceduralShader generator;
        GeneratedProceduralShader::NodeList nodes;
        nodes.Add(&node);
        std::string text;
        generator.GenerateShaderCode(text, nodes, false, true);
        // The text must match to the last tab and space. The colour blend is 0.3 where pyroValue
        // is 0, reaches Colour1 at -1 and is wholly Colour0 from about 0.43 upward.
        const std::string block = std::string(c.opening) +
                                  "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Pyro0Transform);\n"
                                  "\t\tfloat pyroValue = 0;\n" +
                                  c.middle +
                                  "\t\tsdfValue += pyroValue * Pyro0Amplitude;\n"
                                  "\t\tclosestObjectColour.xyz *= lerp(Pyro0Colour0, Pyro0Colour1, "
                                  "saturate(-pyroValue * 0.7f + 0.3f));\n"
                                  "\t}\n";
        EXPECT_NE(generator.m_functionText.find(block), std::string::npos) << generator.m_functionText;
        // Equal first and last positions mean the sample is written once, even for four octaves.
        // Two failed searches would also be equal, so it is the block check above that proves the
        // sample is there.
        EXPECT_EQ(generator.m_functionText.find("SampleLevel(LinearFilterWrapSampler"),
                  generator.m_functionText.rfind("SampleLevel(LinearFilterWrapSampler"));
        // The whole string is compared, and it is the same for both cases: the octave count gets
        // no parameter of its own, so a new count needs new text.
        EXPECT_EQ(generator.m_declarations, "float4x4 Pyro0Transform : Pyro0TRANSFORM;\n"
                                            "float Pyro0NoiseScale : Pyro0NOISESCALE;\n"
                                            "float Pyro0Amplitude : Pyro0AMPLITUDE;\n"
                                            "Texture3D <float> Pyro0Texture : Pyro0TEXTURE;\n"
                                            "float4 Pyro0Colour0 : Pyro0COLOUR0;\n"
                                            "float4 Pyro0Colour1 : Pyro0COLOUR1;\n");
    }
}

} // namespace
} // namespace Halvenmark::Fwd
