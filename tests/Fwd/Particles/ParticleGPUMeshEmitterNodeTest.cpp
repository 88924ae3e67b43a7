/*
 * Builds a mesh emitter on the stack and checks on the CPU what it reports about itself. The list
 * queries fill an array of pointers supplied by the caller and return a count, so that count is
 * asserted before entries are read. The technique lookups need no node, just a mode number. The
 * material test sets two envelope values, has the emitter append its record to a local buffer set
 * and reads that record back.
 */
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"

// The mesh emitter's inputs, envelopes, techniques and material record,
// without a device.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleGPUMeshEmitterNodeTest, InputsComeFirstAndEnvelopesAfterTheBases)
{
    ParticleGPUMeshEmitterNode emitter;
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = emitter.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Object Nodes");
    EXPECT_STREQ(inputs[1]->GetName(), "Mask Node");
    EXPECT_STREQ(inputs[2]->GetName(), "Colour Control Nodes");

    Core::Envelope* envelopes[64] = {};
    const int32_t count = emitter.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> own = {"Life",
                                          "Randomness",
                                          "Emission Rate",
                                          "Life Randomness",
                                          "Parent Transform Randomess",
                                          "Emission Velocity",
                                          "Emission Normal Direction Velocity",
                                          "Poly Use Fraction",
                                          "Emit Distance From Surface",
                                          "Alpha Threshold"};
    // Keeps the loop's index from going below zero. The ten names are matched against the tail of
    // the list: with a count of 14, own[0] is compared with envelopes[4], and whatever comes
    // before that is left unchecked.
    ASSERT_GE(count, int32_t(own.size()));
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(std::string(envelopes[count - int32_t(own.size()) + int32_t(i)]->m_name), own[i]);
    // The engine node's defaults.
    EXPECT_EQ(emitter.m_spawnMode, ParticleGPUMeshEmitterNode::kPolygons);
    EXPECT_EQ(emitter.m_pixelCullMode, ParticleGPUMeshEmitterNode::kCullAlphaChannel);
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_currentValue, 0.5f);
    EXPECT_FALSE(emitter.HasLinkedGeometry());
}

TEST(ParticleGPUMeshEmitterNodeTest, TechniquesFollowTheSpawnMode)
{
    struct Case
    {
        int32_t mode;
        const char* emission;
        const char* follow;
    };
    // Modes 7 and -1 lie outside the range 0 to 2 and must give the same pair as mode 1, so an
    // unknown mode still yields usable technique names.
    const Case cases[] = {
        {0, "GenerateMeshVertexEmitterParticles", "GenerateMeshVertexAffectorVelocities"},
        {1, "GenerateMeshEmitterParticles", "GenerateAffectorVelocities"},
        {2, "GenerateMeshEdgeEmitterParticles", "GenerateMeshEdgeAffectorVelocities"},
        {7, "GenerateMeshEmitterParticles", "GenerateAffectorVelocities"},
        {-1, "GenerateMeshEmitterParticles", "GenerateAffectorVelocities"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(ParticleGPUMeshEmitterNode::EmissionTechnique(c.mode), c.emission) << c.mode;
        EXPECT_STREQ(ParticleGPUMeshEmitterNode::FollowTechnique(c.mode), c.follow) << c.mode;
    }
}

// The record carries the emitter's life and, in the field after it, its
// life randomness.
TEST(ParticleGPUMeshEmitterNodeTest, TheMaterialRecordCarriesLifeAndLifeRandomness)
{
    ParticleGPUMeshEmitterNode emitter;
    emitter.m_life.m_currentValue = 3.0f;
    emitter.m_lifeRandomness.m_currentValue = 0.25f;
    ParticleBufferSet buffers;
    ASSERT_TRUE(emitter.AddMaterials(buffers));
    // Index 1 with a count of 2 means that slot 0 is already taken when the emitter adds its
    // record, so the record is read from m_materials[1].
    EXPECT_EQ(emitter.m_materialIndex, 1u);
    ASSERT_EQ(buffers.m_materialCount, 2u);
    EXPECT_FLOAT_EQ(buffers.m_materials[1].m_emitterLife, 3.0f);
    EXPECT_FLOAT_EQ(buffers.m_materials[1].m_value, 0.25f);
}

} // namespace
} // namespace Halvenmark::Fwd
