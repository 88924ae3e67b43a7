#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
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

// Until the kind writes its code, the generator and the layout test pass a
// Voronoi node over as if it were absent, linked or not.
TEST(MeshingVoronoiNodeTest, TheGeneratorAndTheLayoutTestPassTheNodeOverForNow)
{
    EXPECT_FALSE(IsGenerated(&kVoronoiShapeCode));
    MeshingVoronoiNode node;
    node.SetEndTime(100000);
    VoronoiSystem particles;
    node.m_particleInput.AddNode(&particles.system);
    GeneratedProceduralShader generator;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&node);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    EXPECT_EQ(generator.GetParams().GetCount(), 0);
    EXPECT_EQ(text.find("Voronoi"), std::string::npos);
    int32_t cursor = 0;
    EXPECT_FALSE(generator.HasLayoutChanged(nodes, cursor, true));
    EXPECT_EQ(cursor, 0);
    node.m_particleInput.ClearNodes();
}

} // namespace VoronoiNodeTesting
} // namespace Halvenmark::Fwd
