/*
 * Checks the shader code for particles drawn as primitives, in which a grid cell gives a range of
 * particles and the loop keeps the nearest distance. The tests build a particle-sphere node linked
 * to a particle system, generate from a plain node list and search the text or read the parameter
 * table. Creating the system's render jobs is the step that makes the node count: before it the
 * generator and the layout walk both skip the node. The last test follows one generator through
 * that change and compares its table with the graph before and after.
 */
#include <gtest/gtest.h>

#include <string>

#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Scenegraph/Graph/Node.h"

// The code particles as primitives write: the declarations, the cell lookup
// and the distance of every shape type, and what the generator and the
// layout test do with a node whose system has no particle state yet.

namespace Halvenmark::Fwd {
namespace {

// A particle-sphere node linked to a system whose simulation job exists.
struct LinkedParticleSpheres
{
    // The jobs are created before the node is linked, so the generator finds particle state from
    // the start. A node without it would write nothing, and the text tests would have nothing to
    // find.
    LinkedParticleSpheres()
    {
        system.CreateRenderJobs(64);
        node.m_particleInput.AddNode(&system);
    }
    // Cuts the link while both ends still exist; the members are destroyed only after this body.
    ~LinkedParticleSpheres() { node.m_particleInput.ClearNodes(); }
    ParticleGPUNode system;
    MeshingParticleSphereNode node;
};

// Takes the nodes as given, with no test of their active flags. Callers that need the declarations
// or the table drop the returned text and read the generator afterwards.
std::string GenerateParticleSphereText(GeneratedProceduralShader& generator,
                                       std::initializer_list<Scenegraph::BaseNode*> list, bool worldSpace = true)
{
    GeneratedProceduralShader::NodeList nodes;
    for (Scenegraph::BaseNode* node : list)
        nodes.Add(node);
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, worldSpace);
    return text;
}

// On an axis of 16 cells a sample position of 0.5 falls in cell 8. A cell value of (40, 3) means
// that the loop reads particles 40 to 42. Outside 0 to 1 the count is set to zero, so the loop
// does not run; 1.0 itself is excluded because it would give cell 16, one past the last. The
// colour buffer supplies position in xyz and size in w, and the offset is rotated so that the
// shapes are measured in the particle's own frame.
const char* const kParticleSphereLoopHead =
    "\t\tuint3 cellPos = uint3(samplePos * float3(Particle0GridSize));\n"
    "\t\tuint2 cellValue = Particle0Buffer.Load(uint4(cellPos,0));\n"
    "\t\tif(any(samplePos < 0.0f) || any(samplePos >= 1.0f)) cellValue = uint2(0, 0);\n"
    "\t\t[allow_uav_condition] [loop] for(uint i = 0; i < cellValue.y; ++i) {\n"
    "\t\t\tfloat4 particlePos = Particle0ColourBuffer[cellValue.x + i];\n"
    "\t\t\tfloat4 particleRot = Particle0RotationBuffer[cellValue.x + i];\n"
    "\t\t\t\tfloat3 toParticlePos = pos.xyz - particlePos.xyz;\n"
    "\t\t\t\ttoParticlePos = TransformVecByQuat(toParticlePos, particleRot);\n";

TEST(ParticleSphereCodeTest, DeclaresTheCellTableListsAndValuesInOrder)
{
    LinkedParticleSpheres spheres;
    GeneratedProceduralShader generator;
    GenerateParticleSphereText(generator, {&spheres.node});
    // One exact string, so a declaration that is added, dropped or moved fails here.
    EXPECT_EQ(generator.m_declarations, "float Particle0CSGBlendWeight : Particle0BLENDWEIGHT;\n"
                                        "Texture3D <uint2> Particle0Buffer : Particle0BUFFER;\n"
                                        "StructuredBuffer <float4> Particle0ColourBuffer : Particle0COLOURBUFFER;\n"
                                        "StructuredBuffer <float4> Particle0RotationBuffer : Particle0ROTATIONBUFFER;\n"
                                        "float4 ParticleColour0 : Particle0COLOUR;\n"
                                        "int3 Particle0GridSize : Particle0BUFFERSIZE;\n"
                                        "float Particle0PotentialCutoff : Particle0POTENTIALCUTOFF;\n"
                                        "float Particle0ParticleSize : Particle0PARTICLESIZE;\n"
                                        "uint ParticleEnabled0 : Particle0ENABLED;\n");
    ASSERT_EQ(generator.GetParams().GetCount(), 1);
    const ProceduralParamEntry& entry = generator.GetParams()[0];
    EXPECT_EQ(entry.m_kind, kProceduralParticleSphere);
    // The slot number ties a shader name to its value, so a name in another slot would fail even
    // with the declarations unchanged. The enabled flag has a slot too, although the block does
    // not test it.
    EXPECT_EQ(entry.m_names[3], "Particle0Buffer");
    EXPECT_EQ(entry.m_names[4], "Particle0ColourBuffer");
    EXPECT_EQ(entry.m_names[6], "Particle0RotationBuffer");
    EXPECT_EQ(entry.m_names[7], "Particle0PotentialCutoff");
    EXPECT_EQ(entry.m_names[13], "Particle0GridSize");
    EXPECT_EQ(entry.m_names[14], "Particle0ParticleSize");
    EXPECT_EQ(entry.m_names[15], "ParticleEnabled0");
}

TEST(ParticleSphereCodeTest, TheNodeNamesItsTypeInputAndEnvelopes)
{
    MeshingParticleSphereNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 899511u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    Core::NodeInput* inputs[8] = {};
    // At least one input must be reported before the first pointer is used; the array starts out
    // filled with nulls.
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Particle Node");
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    // The three envelopes are looked up from the end of the list, so others may come before them.
    // Fewer than three would make the index negative.
    ASSERT_GE(count, 3);
    EXPECT_EQ(envelopes[count - 3], &node.m_csgBlendWeight);
    EXPECT_EQ(envelopes[count - 2], &node.m_particleSize);
    EXPECT_EQ(envelopes[count - 1], &node.m_potentialCutoff);
    EXPECT_FLOAT_EQ(node.m_particleSize.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_potentialCutoff.GetCurrentValue(), 1.0f);
    EXPECT_EQ(node.m_gridDimension, 16u);
    // Sizes at or below the smallest one are read as it.
    EXPECT_FLOAT_EQ(MeshingParticleSphereNode::ClampedParticleSize(0.0f), 0.0001f);
    EXPECT_FLOAT_EQ(MeshingParticleSphereNode::ClampedParticleSize(-2.0f), 0.0001f);
    EXPECT_FLOAT_EQ(MeshingParticleSphereNode::ClampedParticleSize(0.25f), 0.25f);
}

// Every type writes its distance `pd` after the shared lookup; only the
// blobs melt together through the smooth minimum, with b = 0.2.
TEST(ParticleSphereCodeTest, EveryPrimitiveTypeWritesItsDistanceAfterTheCellLookup)
{
    // A primitive type, the lines that compute its distance and the lines that merge it into the
    // running one.
    struct Row
    {
        int32_t type;
        const char* distance;
        const char* combine;
    };
    // The plain merge keeps the nearest particle. It works from the first pass on because dist
    // starts at 10000.
    const char* const kMin = "\t\t\tdist = min(dist, pd);\n";
    const char* const kSphere = "\t\t\tfloat pd = length(toParticlePos) - particlePos.w;\n";
    // The w component sets the size: a radius for spheres, half an edge for boxes. For a torus of
    // w = 1 the ring radius is 0.8 and the tube 0.5. For blobs with pd and dist both 0.3, h is 0.5
    // and the result 0.3 - 0.2 * 0.25 = 0.25, nearer than either, which makes them flow together.
    // Once the two differ by 0.2 or more, h reaches 0 or 1 and the plain minimum is left.
    const Row rows[] = {
        {MeshingParticleSphereNode::kSpheres, kSphere, kMin},
        {MeshingParticleSphereNode::kBlobs, kSphere,
         "\t\t\t\tfloat b = 0.2f;\n\t\t\t\tfloat h = saturate( 0.5+0.5*(pd-dist) / b );\n"
         "\t\t\t\tdist = lerp(pd, dist, h) - b * h * (1.0f-h);\n"},
        {MeshingParticleSphereNode::kBoxes,
         "\t\t\tfloat3 boxDistAxis = abs(toParticlePos) - particlePos.w;\n"
         "\t\t\tfloat pd = min(max(boxDistAxis.x, max(boxDistAxis.y, boxDistAxis.z)), 0.0f) + "
         "length(max(boxDistAxis,0.0f));\n",
         kMin},
        {MeshingParticleSphereNode::kTorus,
         "\t\t\tfloat2 torusQ = float2(length(toParticlePos.xz) - (particlePos.w*0.8f), toParticlePos.y);\n"
         "\t\t\tfloat pd = length(torusQ) - particlePos.w*0.5f;\n",
         kMin},
        {MeshingParticleSphereNode::kPrisms,
         "\t\t\tfloat3 boxDistAxis = abs(toParticlePos);\n"
         "\t\t\tfloat2 prismDists = float2(particlePos.w, particlePos.w * 0.25);\n"
         "\t\t\tfloat pd = max(boxDistAxis.z - prismDists.y, max(boxDistAxis.x * 0.866025 + toParticlePos.y*0.5, "
         "-toParticlePos.y) - prismDists.x*0.5);\n",
         kMin},
        {MeshingParticleSphereNode::kHexPrisms,
         "\t\t\tfloat3 boxDistAxis = abs(toParticlePos);\n"
         "\t\t\tfloat2 prismDists = float2(particlePos.w, particlePos.w * 0.5);\n"
         "\t\t\tfloat pd = max(boxDistAxis.z - prismDists.y, max(boxDistAxis.x + boxDistAxis.y * 0.57735f, "
         "boxDistAxis.y * 1.1547f) - prismDists.x);\n",
         kMin},
        // A stored type outside the list is drawn as spheres.
        {17, kSphere, kMin},
    };
    for (const Row& row : rows)
    {
        LinkedParticleSpheres spheres;
        spheres.node.m_primitiveType = row.type;
        GeneratedProceduralShader generator;
        const std::string text = GenerateParticleSphereText(generator, {&spheres.node});
        // Joined into one string from the opening brace to the line after the loop, so the search
        // succeeds only if the parts follow each other with nothing in between.
        const std::string block = std::string("\t{\n\t\tfloat dist = 10000.0f;\n") +
                                  "\t\tfloat3 samplePos = \tfloat3(particleSamplePos.x, particleSamplePos.y, "
                                  "particleSamplePos.z) * 0.5f + 0.5f ;\n" +
                                  kParticleSphereLoopHead + row.distance + row.combine +
                                  "\t\t}\n\t\tfloat4 particleCol = 1.0f;\n";
        EXPECT_NE(text.find(block), std::string::npos) << "type " << row.type;
        // The stored type goes into the table unchanged, so 17 stays 17 although it is drawn with
        // the sphere code.
        EXPECT_EQ(generator.GetParams()[0].m_optionB, row.type);
    }
}

// A grid input is already in 0..1 across the particle grid; the block has
// no enabled test whatever the time-bar switch says.
TEST(ParticleSphereCodeTest, GridInputSamplesTheCellUnscaledAndTheBlockIsNeverGated)
{
    LinkedParticleSpheres spheres;
    // Turned off to show that even this setting adds no enabled test.
    spheres.node.m_alwaysEnabled = 0;
    GeneratedProceduralShader generator;
    const std::string text = GenerateParticleSphereText(generator, {&spheres.node}, false);
    // The text ends right after the three components, without the * 0.5 + 0.5 that maps -1..1 to
    // 0..1 for world space input.
    EXPECT_NE(text.find("\t{\n\t\tfloat dist = 10000.0f;\n\t\tfloat3 samplePos = \tfloat3(particleSamplePos.x, "
                        "particleSamplePos.y, particleSamplePos.z) ;\n"),
              std::string::npos);
    // Looks for the test itself, not the name, because ParticleEnabled0 is still declared.
    EXPECT_EQ(text.find("if(ParticleEnabled0)"), std::string::npos);
}

// Without particle state the node writes nothing, takes no entry and leaves
// the first place to the next node, which therefore replaces; the layout
// test passes over it the same way, so nothing regenerates each frame, and
// the frame its system appears is a change.
TEST(ParticleSphereCodeTest, ANodeWithoutParticleStateIsPassedOverUntilItsSystemAppears)
{
    // Linked below but given no render jobs yet, so it has no particle state.
    ParticleGPUNode system;
    MeshingParticleSphereNode spheres;
    spheres.m_particleInput.AddNode(&system);
    MeshingPrimitiveNode sphere;
    // Union, so that the sphere's place in the list is visible: it is recorded as replace when it
    // comes first and as union when it does not.
    Fwd::Test::MakePrimitive(sphere, MeshingPrimitiveNode::kSphere, MeshingBaseNode::kUnion);
    Scenegraph::Node root;
    root.AddChild(&spheres);
    root.AddChild(&sphere);

    GeneratedProceduralShader generator;
    const std::string text = GenerateParticleSphereText(generator, {&spheres, &sphere});
    EXPECT_EQ(text.find("Particle0"), std::string::npos);
    ASSERT_EQ(generator.GetParams().GetCount(), 1);
    EXPECT_EQ(generator.GetParams()[0].m_node, &sphere);
    EXPECT_EQ(generator.GetParams()[0].m_csgMode, MeshingBaseNode::kReplace);

    // The generator takes a list while the layout walk starts at the root, so the list has to hold
    // the same nodes in the same order as the root's children.
    std::string stored;
    GeneratedProceduralShader::NodeList children;
    children.Add(&spheres);
    children.Add(&sphere);
    generator.GenerateShaderCode(stored, children, false, true);
    int32_t cursor = 0;
    // No change is reported, and the cursor check that follows confirms that no entry was left
    // over.
    EXPECT_FALSE(generator.HasLayoutChangedForInput(&root, cursor, true));
    EXPECT_EQ(cursor, generator.GetParams().GetCount());

    system.CreateRenderJobs(64);
    // The walk continues from the value passed in, so the cursor is set back to zero before each
    // one.
    cursor = 0;
    EXPECT_TRUE(generator.HasLayoutChangedForInput(&root, cursor, true));
    generator.GenerateShaderCode(stored, children, false, true);
    // Generating again rebuilds the table instead of adding to it: two entries, not three. The
    // particle node now holds the first place, so the sphere goes back to its own mode.
    ASSERT_EQ(generator.GetParams().GetCount(), 2);
    EXPECT_EQ(generator.GetParams()[0].m_node, &spheres);
    EXPECT_EQ(generator.GetParams()[1].m_csgMode, MeshingBaseNode::kUnion);
    cursor = 0;
    EXPECT_FALSE(generator.HasLayoutChangedForInput(&root, cursor, true));

    // The primitive type is part of the layout.
    spheres.m_primitiveType = MeshingParticleSphereNode::kBoxes;
    cursor = 0;
    EXPECT_TRUE(generator.HasLayoutChangedForInput(&root, cursor, true));
    // The root is declared last and destroyed first, so the nodes are unlinked while everything is
    // still alive. The particle input is cleared for the same reason.
    root.RemoveChild(&spheres);
    root.RemoveChild(&sphere);
    spheres.m_particleInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
