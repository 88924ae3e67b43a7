/*
 * Checks the values a particle blob node computes and the text, declarations and parameter table
 * the generator makes from it, with no device created. The graph tests hang nodes under a root,
 * give a particle system its simulation job or withhold it, and then generate. What comes out is
 * compared with literals or searched for names. The same generator is then asked whether its table
 * still fits the graph, so generation has to come before that question.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Scenegraph/Graph/Node.h"

// The particle blob volume without a device: its type code, inputs and
// envelopes, the thresholds it derives from its envelopes, its generated
// text, and how the generator and the layout test pass over a node whose
// system has no particle state.
namespace Halvenmark::Fwd::ParticleBlobTesting {

constexpr int32_t kBlobTestEndTime = 100000;

// Hands over the root's direct children; nodes inside a group are left for the generator to reach.
// Besides returning the text, this refills the generator's declarations and parameter table, which
// is why some callers discard the result.
std::string GenerateBlobGraph(GeneratedProceduralShader& generator, Scenegraph::Node& root)
{
    GeneratedProceduralShader::NodeList nodes;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        nodes.Add(root.GetChild(i));
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return text;
}

// Whether the layout test finds the table unlike the graph, as a holder
// asks it every frame.
bool BlobLayoutChanged(GeneratedProceduralShader& generator, Scenegraph::Node& root)
{
    int32_t cursor = 0;
    // The call moves the cursor past the entries it matches, so it must run before the comparison,
    // an order that || guarantees. The comparison catches entries left over at the end: with one
    // entry in the table and no node to match it, the cursor stays 0, and 0 != 1 reports a change
    // even if the walk itself found none.
    return generator.HasLayoutChangedForInput(&root, cursor, true) || cursor != generator.GetParams().GetCount();
}

// Update has to follow SetValue, so that the amounts and thresholds asked for next are computed
// from the new value.
void SetBlobEnvelope(Core::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// A system whose simulation job exists, as after its first frame.
void GiveParticleState(ParticleGPUNode& system)
{
    system.m_endTime = kBlobTestEndTime;
    // The new job has no buffers made for it here; its existence is enough for GetParticleSystem
    // to answer with the system. The system's reference owns it, so assigning nullptr later takes
    // the state away again.
    system.m_preRenderJob = Core::MakeRefAdopted(new ParticleGPUPreRender);
}

TEST(MeshingParticleNode2Test, TypeCodeInputsAndEnvelopesFollowTheNodeOrder)
{
    MeshingParticleNode2 node;
    EXPECT_EQ(node.GetNodeTypeId(), 615039u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseNode::m_nodeTypeId));

    Core::NodeInput* inputs[8] = {};
    const int32_t inputCount = node.GetInputs(inputs, 8);
    // Fatal, because the next two lines dereference the first two slots, which stay null if fewer
    // inputs are written.
    ASSERT_GE(inputCount, 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Particle Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Bounding Box");

    Core::Envelope* envelopes[32] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 32);
    // The names are checked from the end of the list, so envelopes listed ahead of these five do
    // not matter: with 12 of them, indices 7 to 11 are read. Fewer than five would make the start
    // index negative, hence the fatal check.
    ASSERT_GE(envelopeCount, 5);
    std::vector<std::string> last;
    for (int32_t i = envelopeCount - 5; i < envelopeCount; ++i)
        last.push_back(envelopes[i]->m_name);
    EXPECT_EQ(last, (std::vector<std::string>{"CSG Blend Weight", "Particle Size", "Blob Softness", "Error Distance",
                                              "Size Randomness"}));
    EXPECT_FLOAT_EQ(node.m_particleSize.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_blobSoftness.GetCurrentValue(), 0.5f);
}

TEST(MeshingParticleNode2Test, EnvelopesSetTheBlobAmountAndTheLevelThresholds)
{
    MeshingParticleNode2 node;
    const struct
    {
        // The rows agree with a softness held to 0.001..0.9 and then divided by 0.9: 0.45 gives
        // 0.5, 2.0 is cut to 0.9 and gives 1, and zero or a negative value still leaves a small
        // positive amount.
        float softness, amount;
    } amounts[] = {{0.45f, 0.5f}, {0.9f, 1.0f}, {2.0f, 1.0f}, {0.0f, 0.001f / 0.9f}, {-1.0f, 0.001f / 0.9f}};
    for (const auto& c : amounts)
    {
        SCOPED_TRACE(c.softness);
        SetBlobEnvelope(node.m_blobSoftness, c.softness);
        EXPECT_FLOAT_EQ(node.BlobAmount(), c.amount);
    }

    // The error distance sets a floor of a tenth of it, within 0..0.1:
    // 5 and 1 give the same.
    const struct
    {
        float error, floor;
    } floors[] = {{5.0f, 0.1f}, {1.0f, 0.1f}, {0.5f, 0.05f}, {0.0f, 0.0f}, {-3.0f, 0.0f}};
    for (const auto& c : floors)
    {
        SCOPED_TRACE(c.error);
        SetBlobEnvelope(node.m_errorDistance, c.error);
        EXPECT_FLOAT_EQ(node.MinimumThreshold(), c.floor);
    }

    // A level's band is 1.2 cell diagonals; blobs widen it to the size times
    // the blob amount, the floor raises it.
    SetBlobEnvelope(node.m_errorDistance, 0.0f);
    SetBlobEnvelope(node.m_particleSize, 0.2f);
    SetBlobEnvelope(node.m_blobSoftness, 0.45f);
    // Over axes of unit length a cell's diagonal is sqrt(3) / s.
    const Core::Vector3 kUnitAxes(1.0f, 1.0f, 1.0f);
    const float diagonal64 = std::sqrt(3.0f) / 64.0f;
    node.m_fieldMode = MeshingParticleNode2::kSpheres;
    // Spheres leave the size out of the band: 1.732 / 64 * 1.2 is about 0.032, although size times
    // blob amount would be 0.2 * 0.5 = 0.1.
    EXPECT_FLOAT_EQ(node.LevelThreshold(64, kUnitAxes), diagonal64 * 1.2f);
    EXPECT_FLOAT_EQ(node.LevelThreshold(4, kUnitAxes), std::sqrt(3.0f) / 4.0f * 1.2f);
    node.m_fieldMode = MeshingParticleNode2::kBlobs;
    // For blobs the larger term wins. At 64 cells that is 0.1 from the size, against 0.032 from
    // the cell; at 4 cells the cell's 0.52 exceeds 0.1, so the result equals that of the spheres.
    EXPECT_FLOAT_EQ(node.LevelThreshold(64, kUnitAxes), 0.1f);
    EXPECT_FLOAT_EQ(node.LevelThreshold(4, kUnitAxes), std::sqrt(3.0f) / 4.0f * 1.2f);
    SetBlobEnvelope(node.m_errorDistance, 5.0f);
    SetBlobEnvelope(node.m_particleSize, 0.01f);
    // The same 0.1 as before, but now from the floor: the size term has shrunk to 0.01 * 0.5 =
    // 0.005 and the cell term is still about 0.032.
    EXPECT_FLOAT_EQ(node.LevelThreshold(64, kUnitAxes), 0.1f);
}

TEST(MeshingParticleNode2Test, ParticleSystemAnswersOnlyWithItsSimulationJob)
{
    MeshingParticleNode2 node;
    EXPECT_EQ(node.GetParticleSystem(), nullptr);
    // A node of another kind is no system.
    Scenegraph::Node plain;
    node.m_particleInput.AddNode(&plain);
    EXPECT_EQ(node.GetParticleSystem(), nullptr);
    // Unlinked first, so that the following answers depend on the system alone.
    node.m_particleInput.RemoveNode(&plain);
    ParticleGPUNode system;
    node.m_particleInput.AddNode(&system);
    // The kind is right but there is no job yet. The same link answers once the job exists, so the
    // state is looked up on each call and not when the node is added.
    EXPECT_EQ(node.GetParticleSystem(), nullptr);
    GiveParticleState(system);
    EXPECT_EQ(node.GetParticleSystem(), &system);
}

TEST(MeshingParticleNode2Test, ParticleBlockSamplesTheVolumeThroughTheBorderSampler)
{
    for (const int32_t alwaysEnabled : {0, 1})
    {
        SCOPED_TRACE(alwaysEnabled);
        Scenegraph::Node root;
        MeshingParticleNode2 node;
        node.SetEndTime(kBlobTestEndTime);
        node.m_alwaysEnabled = alwaysEnabled;
        node.m_fieldMode = MeshingParticleNode2::kBlobs;
        ParticleGPUNode system;
        GiveParticleState(system);
        node.m_particleInput.AddNode(&system);
        root.AddChild(&node);
        GeneratedProceduralShader generator;
        const std::string text = GenerateBlobGraph(generator, root);
        // Compared whole, so an added, missing or reordered declaration fails. The enabled
        // constant is declared in both variants, although the always enabled block opens with a
        // bare brace and never tests it.
        EXPECT_EQ(generator.m_declarations, "float Particle0CSGBlendWeight : Particle0BLENDWEIGHT;\n"
                                            "Texture3D <float> Particle0Buffer : Particle0DISTANCETEXTURE;\n"
                                            "float4x4 Particle0Transform : Particle0TRANSFORM;\n"
                                            "float4 ParticleColour0 : Particle0COLOUR;\n"
                                            "int3 Particle0GridSize : Particle0BUFFERSIZE;\n"
                                            "float Particle0PotentialCutoff : Particle0POTENTIALCUTOFF;\n"
                                            "float Particle0ParticleSize : Particle0PARTICLESIZE;\n"
                                            "uint ParticleEnabled0 : Particle0ENABLED;\n");
        const std::string block =
            std::string(alwaysEnabled ? "\t{\n" : "\tif(ParticleEnabled0) {\n") +
            "\t\tfloat3 gridWorldPos = mul(float4(pos,1.0f), Particle0Transform).xyz;\n"
            "\t\tfloat dist = Particle0Buffer.SampleLevel(BorderLinearFilterSampler, gridWorldPos, 0);\n"
            "\t\tfloat4 particleCol = 1.0f;\n"
            "\t\tif((dist) < (closestObjectDistance)) { \n"
            "\t\t\t\tclosestObjectColour = ParticleColour0 * particleCol; closestObjectDistance = dist;\n }\n"
            "\t\tsdfValue = dist;\n"
            "\t}\n";
        // The block is matched to the character, its uneven indentation included, but may stand
        // anywhere in the text.
        EXPECT_NE(text.find(block), std::string::npos) << text;
        ASSERT_EQ(generator.GetParams().GetCount(), 1);
        const ProceduralParamEntry& entry = generator.GetParams()[0];
        EXPECT_EQ(entry.m_kind, kProceduralParticle);
        // The table keeps the field mode the node had at generation, which gives the later layout
        // test something to compare with.
        EXPECT_EQ(entry.m_optionC, MeshingParticleNode2::kBlobs);
        // Named though never declared.
        EXPECT_EQ(entry.m_names[4], "Particle0ColourBuffer");
        EXPECT_EQ(entry.m_names[16], "Particle0IndexBuffer");
        EXPECT_FALSE(BlobLayoutChanged(generator, root));
        // The field mode is compared, though the text does not depend on it.
        node.m_fieldMode = MeshingParticleNode2::kSpheres;
        EXPECT_TRUE(BlobLayoutChanged(generator, root));
    }
}

TEST(MeshingParticleNode2Test, NodeWithoutParticleStateWritesNothingAndLeavesTheFirstChildFlag)
{
    // In a group, the first node after a particle node without particle
    // state still replaces the running distance.
    for (const bool linked : {false, true})
    {
        SCOPED_TRACE(linked);
        Scenegraph::Node root;
        MeshingDummyNode group;
        group.SetEndTime(kBlobTestEndTime);
        MeshingParticleNode2 particles;
        particles.SetEndTime(kBlobTestEndTime);
        ParticleGPUNode system;
        // An unlinked node and one linked to a system without a job must give the same result.
        if (linked)
            particles.m_particleInput.AddNode(&system);
        MeshingPrimitiveNode sphere;
        // Built as a union on purpose: the replace mode expected in its table entry can then only
        // come from its being treated as the group's first child.
        Fwd::Test::MakePrimitive(sphere, MeshingPrimitiveNode::kSphere, MeshingBaseNode::kUnion);
        root.AddChild(&group);
        group.AddChild(&particles);
        group.AddChild(&sphere);
        GeneratedProceduralShader generator;
        const std::string text = GenerateBlobGraph(generator, root);
        EXPECT_EQ(generator.m_declarations.find("Particle0"), std::string::npos);
        EXPECT_EQ(text.find("Particle0"), std::string::npos);
        // One entry for the group and one for the sphere; the particle node adds none, so the
        // sphere is found at index 1.
        ASSERT_EQ(generator.GetParams().GetCount(), 2);
        EXPECT_EQ(generator.GetParams()[1].m_kind, kProceduralPrimitive);
        EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kReplace);
        // Nor does a node without state make the layout test regenerate
        // every frame.
        EXPECT_FALSE(BlobLayoutChanged(generator, root));
        // Asked again without generating in between, to show that the answer holds from one frame
        // to the next.
        EXPECT_FALSE(BlobLayoutChanged(generator, root));
    }
}

TEST(MeshingParticleNode2Test, LayoutChangesOnceWhenTheSystemsStateComesOrGoes)
{
    Scenegraph::Node root;
    MeshingParticleNode2 particles;
    particles.SetEndTime(kBlobTestEndTime);
    ParticleGPUNode system;
    particles.m_particleInput.AddNode(&system);
    root.AddChild(&particles);
    GeneratedProceduralShader generator;
    (void)GenerateBlobGraph(generator, root);
    EXPECT_EQ(generator.GetParams().GetCount(), 0);
    EXPECT_FALSE(BlobLayoutChanged(generator, root));

    // The state appears: the next frame generates the node.
    GiveParticleState(system);
    // The table is still empty while the graph now has a node to write. Asking does not refill the
    // table; the generation that follows does, and settles the answer.
    EXPECT_TRUE(BlobLayoutChanged(generator, root));
    (void)GenerateBlobGraph(generator, root);
    EXPECT_EQ(generator.GetParams().GetCount(), 1);
    EXPECT_FALSE(BlobLayoutChanged(generator, root));

    // It goes: one change, then none.
    system.m_preRenderJob = nullptr;
    // The link remains and only the job is gone, so the table's one entry no longer has a node to
    // match it.
    EXPECT_TRUE(BlobLayoutChanged(generator, root));
    (void)GenerateBlobGraph(generator, root);
    EXPECT_EQ(generator.GetParams().GetCount(), 0);
    EXPECT_FALSE(BlobLayoutChanged(generator, root));
}

} // namespace Halvenmark::Fwd::ParticleBlobTesting
