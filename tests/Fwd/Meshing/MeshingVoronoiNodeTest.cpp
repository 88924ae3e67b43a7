#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The Voronoi cell node without a device: its type, inputs and defaults,
// the random table its shared volume is filled from, what it makes without
// a device, and the layout row of its kind.
namespace Halvenmark::Fwd {
namespace VoronoiNodeTesting {

std::vector<std::string> VoronoiInputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(inputs[i]->GetName());
    return names;
}

// The table's hash written out step by step, apart from the engine's.
uint32_t ReferenceVoronoiWord(uint32_t i)
{
    uint32_t h = (i ^ 0xBC602Fu) * 0x9E3779B9u;
    h = h ^ (h >> 26) ^ (h << 6);
    h = h * 0x9E3779B9u;
    return h + ((h >> 12) ^ (h << 5));
}

TEST(MeshingVoronoiNodeTest, TypeCodeInputsAndDefaults)
{
    MeshingVoronoiNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 807321u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_TRUE(node.IsAKindOf(MeshingVoronoiNode::m_nodeTypeId));
    EXPECT_EQ(node.m_csgMode, MeshingBaseNode::kReplace);
    EXPECT_EQ(node.m_particleIndex, 0u);
    EXPECT_EQ(node.m_pointVolume.Get(), nullptr);

    // Its own input first, then the family's (the node's and its envelopes').
    MeshingBaseNode base;
    std::vector<std::string> expected = {"Particle Node"};
    for (const std::string& name : VoronoiInputNames(base))
        expected.push_back(name);
    EXPECT_EQ(VoronoiInputNames(node), expected);
    // The node has no envelopes beyond the family's, "CSG Blend Weight" last.
    Core::Envelope* envelopes[32] = {};
    Core::Envelope* baseEnvelopes[32] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 32);
    ASSERT_EQ(envelopeCount, base.GetEnvelopes(baseEnvelopes, 32));
    ASSERT_GT(envelopeCount, 0);
    EXPECT_EQ(envelopes[envelopeCount - 1], &node.m_csgBlendWeight);

    // Up to 1000 links, of GPU particle systems only; the first is the
    // source.
    EXPECT_EQ(node.m_particleInput.m_connectionLimit, 1000);
    Scenegraph::Node plain;
    ParticleGPUNode first;
    ParticleGPUNode second;
    ParticleGPUPrimitiveEmitterNode emitter;
    EXPECT_TRUE(node.m_particleInput.AllowsNodeType(first.GetNodeTypeId()));
    EXPECT_FALSE(node.m_particleInput.AllowsNodeType(emitter.GetNodeTypeId()));
    EXPECT_FALSE(node.m_particleInput.AllowsNodeType(plain.GetNodeTypeId()));
    EXPECT_EQ(node.GetParticleSource(), nullptr);
    node.m_particleInput.AddNode(&first);
    node.m_particleInput.AddNode(&second);
    EXPECT_EQ(node.GetParticleSource(), &first);
    node.m_particleInput.ClearNodes();
}

TEST(MeshingVoronoiNodeTest, TheRandomTableIsTheHashOfEachTexelsIndex)
{
    const std::vector<uint32_t> table = MeshingVoronoiNode::RandomTable();
    ASSERT_EQ(table.size(), size_t(16777216));
    EXPECT_EQ(table[0], 0x09449553u);
    EXPECT_EQ(table[1], 0x20B1B623u);
    EXPECT_EQ(table[2], 0x71CABD6Fu);
    EXPECT_EQ(table[3], 0x0CF6A810u);
    // Spread over the whole table, the last word included.
    for (uint32_t i = 0; i < table.size(); i += 65537)
        ASSERT_EQ(table[i], ReferenceVoronoiWord(i)) << i;
    EXPECT_EQ(table.back(), ReferenceVoronoiWord(16777215u));
}

TEST(MeshingVoronoiNodeTest, WithoutADeviceNothingIsMadeAndPreparingDoesNothing)
{
    MeshingVoronoiNode node;
    EXPECT_EQ(node.GetRandomVolume(), nullptr);
    EXPECT_EQ(node.GetDefaultShader(), nullptr);
    RenderContext ctx;
    for (int i = 0; i < 2; ++i)
        node.PrepareGPUData(ctx, Core::Matrix(), 64, 64, 64, 0, 1);
    EXPECT_EQ(node.m_pointVolume.Get(), nullptr);
    EXPECT_EQ(node.m_shader, nullptr);
    node.ReleaseGPUData();
    EXPECT_EQ(node.m_pointVolume.Get(), nullptr);
}

// A real particle root with an emitter below it is the linked system.
struct VoronoiSystem
{
    VoronoiSystem() { system.AddChild(&emitter); }
    ~VoronoiSystem() { system.RemoveChild(&emitter); }
    ParticleGPUNode system;
    ParticleGPUPrimitiveEmitterNode emitter;
};

ProceduralParamEntry StoredVoronoiEntry(MeshingVoronoiNode& node)
{
    ProceduralParamEntry entry;
    entry.m_kind = kProceduralVoronoi;
    entry.m_node = &node;
    entry.m_alwaysEnabled = node.m_alwaysEnabled;
    entry.m_names[ProceduralParamEntry::kCustomCodeSlot] = node.m_customCsgCode;
    kVoronoiShapeCode.store(node, entry);
    return entry;
}

TEST(MeshingVoronoiNodeTest, TheLayoutRowExpectsTheSiteSourceFlagAndTheCodeShapingMembers)
{
    ASSERT_EQ(FindShapeCode(kProceduralVoronoi), &kVoronoiShapeCode);
    ASSERT_NE(kVoronoiShapeCode.store, nullptr);
    ASSERT_NE(kVoronoiShapeCode.matches, nullptr);
    ASSERT_NE(kVoronoiShapeCode.bind, nullptr);

    MeshingVoronoiNode node;
    VoronoiSystem particles;
    const ProceduralParamEntry unlinked = StoredVoronoiEntry(node);
    EXPECT_EQ(unlinked.m_optionB, 0);
    EXPECT_EQ(unlinked.m_optionA, 0);
    EXPECT_EQ(unlinked.m_optionC, 0);
    EXPECT_TRUE(kVoronoiShapeCode.matches(node, unlinked));

    node.m_particleInput.AddNode(&particles.system);
    const ProceduralParamEntry linked = StoredVoronoiEntry(node);
    EXPECT_EQ(linked.m_optionB, 1);
    EXPECT_FALSE(kVoronoiShapeCode.matches(node, unlinked));
    EXPECT_TRUE(kVoronoiShapeCode.matches(node, linked));

    struct Change
    {
        const char* name;
        void (*apply)(MeshingVoronoiNode&);
        void (*undo)(MeshingVoronoiNode&);
    };
    const Change changes[] = {
        {"always enabled", [](MeshingVoronoiNode& n) { n.m_alwaysEnabled = 1; },
         [](MeshingVoronoiNode& n) { n.m_alwaysEnabled = 0; }},
        {"custom combine code", [](MeshingVoronoiNode& n) { n.m_customCsgCode = "\t\tsdfValue = dist;\n"; },
         [](MeshingVoronoiNode& n) { n.m_customCsgCode.clear(); }},
        {"system unlinked", [](MeshingVoronoiNode& n) { n.m_particleInput.ClearNodes(); }, nullptr},
    };
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.name);
        c.apply(node);
        EXPECT_FALSE(kVoronoiShapeCode.matches(node, linked));
        if (c.undo)
        {
            c.undo(node);
            EXPECT_TRUE(kVoronoiShapeCode.matches(node, linked));
        }
    }
    // A new index or blend weight shapes no code.
    node.m_particleIndex = 7;
    node.m_csgBlendWeight.SetValue(0.25f);
    EXPECT_TRUE(kVoronoiShapeCode.matches(node, unlinked));
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A node without linked particles and before its point volume exists has no
// sites: the generator and the layout test pass it over, frame after frame,
// until a system is linked.
TEST(MeshingVoronoiNodeTest, WithoutSitesTheNodeIsPassedOverUntilASystemIsLinked)
{
    MeshingVoronoiNode node;
    node.SetEndTime(100000);
    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&node);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    EXPECT_EQ(generator.GetParams().GetCount(), 0);
    EXPECT_EQ(text.find("Voronoi"), std::string::npos);
    for (int frame = 0; frame < 3; ++frame)
    {
        int32_t cursor = 0;
        EXPECT_FALSE(generator.HasLayoutChanged(nodes, cursor, true)) << frame;
        EXPECT_EQ(cursor, 0);
    }

    VoronoiSystem particles;
    node.m_particleInput.AddNode(&particles.system);
    int32_t cursor = 0;
    EXPECT_TRUE(generator.HasLayoutChanged(nodes, cursor, true));
    generator.GenerateShaderCode(text, nodes, false, true);
    ASSERT_EQ(generator.GetParams().GetCount(), 1);
    EXPECT_EQ(generator.GetParams()[0].m_optionB, 1);
    cursor = 0;
    EXPECT_FALSE(generator.HasLayoutChanged(nodes, cursor, true));
    node.m_particleInput.ClearNodes();
}

// The linked system's particles are the sites: a structured buffer, looped
// over twice (nearest site, then every other site's plane). The blend
// weight is declared after the buffer so a blending mode compiles.
TEST(MeshingVoronoiNodeTest, ALinkedSystemIsReadAsAStructuredBufferLoopedOverTwice)
{
    MeshingPrimitiveNode sphere;
    Fwd::Test::MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    MeshingVoronoiNode node;
    node.SetEndTime(100000);
    node.m_csgMode = MeshingBaseNode::kSmoothUnion;
    VoronoiSystem particles;
    node.m_particleInput.AddNode(&particles.system);
    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&sphere);
    nodes.Add(&node);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    ASSERT_EQ(generator.GetParams().GetCount(), 2);
    EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kSmoothUnion);
    EXPECT_NE(generator.m_declarations.find("StructuredBuffer <float4> Voronoi0Buffer : Voronoi0BUFFER;\n"
                                            "float Voronoi0CSGBlendWeight : Voronoi0BLENDWEIGHT;\n"
                                            "float4x4 Voronoi0Transform : Voronoi0TRANSFORM;\n"
                                            "uint Voronoi0NumParticles : Voronoi0BUFFERSIZE;\n"
                                            "uint Voronoi0ParticleIndex : Voronoi0PARTICLEINDEX;\n"
                                            "float4 Voronoi0Colour : Voronoi0COLOUR;\n"
                                            "uint VoronoiEnabled0 : Voronoi0ENABLED;\n"),
              std::string::npos)
        << generator.m_declarations;
    const std::string& body = generator.m_functionText;
    EXPECT_NE(body.find("\tif(VoronoiEnabled0) {\n\t\t\tfloat dist=1e3,closestParticleDistance=1e3;\n"),
              std::string::npos);
    EXPECT_EQ(CountOf(body, "\t\tfor(uint i = 0; i < Voronoi0NumParticles; ++i) {\n"), 2u);
    EXPECT_EQ(CountOf(body, "float4 particlePos = Voronoi0Buffer[i];\n"), 2u);
    EXPECT_NE(body.find("\t\t\tfloat4 closestParticle=Voronoi0Buffer[closestParticleIndex];\n"
                        "\t\t\t\t\t\tbool solid = IRand(closestParticleIndex * 1000) < 0x40000000;\n"),
              std::string::npos);
    EXPECT_EQ(body.find("for(int z"), std::string::npos);
    EXPECT_EQ(body.find("Texture3D"), std::string::npos);
    EXPECT_NE(body.find("float b = Voronoi0CSGBlendWeight * 0.2f;"), std::string::npos);
    // The combine takes the material colour as it is and closes the block.
    EXPECT_NE(body.find("\t\t\t}\n\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = "
                        "Voronoi0Colour; closestObjectDistance = dist;\n }\n"),
              std::string::npos);
    node.m_particleInput.ClearNodes();
}

// Without a system the sites come from the point volume: one sample per
// cell of the 27 around the point, and the planes to the 26 neighbours of
// the closest one. The device test makes the volume; here the entry the
// generator would store is written out directly.
TEST(MeshingVoronoiNodeTest, ThePointVolumeIsReadAsATextureOverTwentySevenCells)
{
    MeshingVoronoiNode node;
    node.m_alwaysEnabled = 1;
    ProceduralParamEntry entry = StoredVoronoiEntry(node);
    ASSERT_EQ(entry.m_optionB, 0);
    std::string declarations;
    kVoronoiShapeCode.declare(node, entry, "Voronoi2", 2, declarations);
    EXPECT_EQ(declarations.find("Texture3D <float4> Voronoi2Buffer : Voronoi2BUFFER;\n"
                                "float Voronoi2CSGBlendWeight : Voronoi2BLENDWEIGHT;\n"),
              0u);
    EXPECT_EQ(declarations.find("StructuredBuffer"), std::string::npos);
    EXPECT_NE(declarations.find("uint VoronoiEnabled2 : Voronoi2ENABLED;\n"), std::string::npos);
    std::string code;
    kVoronoiShapeCode.emit(node, entry, code);
    EXPECT_EQ(code.find("\t{\n\t\tfloat3 localPos = mul(float4(pos, 1.0f), Voronoi2Transform);\n"), 0u);
    EXPECT_EQ(CountOf(code, "\t\tfor(int z = -1; z <= +1; ++z) {\n\t\t\tfor(int y = -1; y <= +1; ++y) {\n"
                            "\t\t\t\tfor(int x = -1; x <= +1; ++x) {\n"),
              2u);
    EXPECT_EQ(CountOf(code, "Voronoi2Buffer.SampleLevel(PointFilterWrapSampler, offsetCellPos / 256.0f, 0);\n"), 2u);
    EXPECT_NE(code.find("\t\t\t\t\t\t\t\t\tif(x!=0 || y!=0 || z!=0) {\n"), std::string::npos);
    EXPECT_NE(code.find("\t\t\t\t\t\tif(solid == otherSolid) continue;\n"), std::string::npos);
    EXPECT_EQ(code.find("for(uint i"), std::string::npos);
    EXPECT_EQ(CountOf(code, "{"), CountOf(code, "}"));
    EXPECT_EQ(code.substr(code.size() - 5), "\n\t\t}\n");
}

} // namespace VoronoiNodeTesting
} // namespace Halvenmark::Fwd
