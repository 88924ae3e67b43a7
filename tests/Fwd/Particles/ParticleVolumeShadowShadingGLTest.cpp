/*
 * Checks a volume shadow node at two levels: what it declares and computes on the CPU, which needs
 * no device, and what ShadeParticles leaves on the GPU, which is skipped without one. The device
 * tests share one path: particles are placed and uploaded, light records go into the context's
 * list, the node shades, and its counters, sample buffers and the particle colours are read back.
 * A record counts for the node by pointing at the very light that is linked to it, so the
 * fixture's light serves both sides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Shading/ParticleGPUVolumeShadowShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Scenegraph/Objects/LightNode.h"

// Volume shadow shading: which light records it shadows from, how many
// occluders it writes, the light's jittered grid transform, and on the
// software rasteriser a far layer of particles darkened by a near one.

namespace Halvenmark::Fwd {
namespace {

using VolumeShadow = ParticleGPUVolumeShadowShadingNode;
using Test::Colour4;

TEST(ParticleVolumeShadowShadingTest, InputsEnvelopesAndDefaults)
{
    // The node's own inputs come first and its own envelopes last, which is why inputs are indexed
    // from 0 and envelopes back from the count. Envelopes added ahead of these three do not
    // disturb the test while the total fits in 64.
    VolumeShadow node;
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &node.m_lightNode);
    EXPECT_EQ(inputs[1], &node.m_affectedEmitters);
    EXPECT_EQ(node.m_lightNode.m_connectionLimit, 1);
    EXPECT_TRUE(node.m_lightNode.AllowsNodeType(Scenegraph::LightNode().GetNodeTypeId()));
    EXPECT_FALSE(node.m_lightNode.AllowsNodeType(Scenegraph::Node().GetNodeTypeId()));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 3);
    EXPECT_EQ(envelopes[count - 3], &node.m_particleSize);
    EXPECT_EQ(envelopes[count - 2], &node.m_particleAlpha);
    EXPECT_EQ(envelopes[count - 1], &node.m_particleUseAmount);
    for (int32_t i = count - 3; i < count; ++i)
        EXPECT_EQ(envelopes[i]->m_currentValue, 1.0f);
    // The node answers with the type id of ParticleGPUShadingNode, so comparing ids does not tell
    // the two apart.
    EXPECT_EQ(node.GetNodeTypeId(), ParticleGPUShadingNode().GetNodeTypeId());
}

TEST(ParticleVolumeShadowShadingTest, AccumulationPassesShiftTheLightTheSameWayEveryFrame)
{
    RenderContext ctx;
    Core::Matrix projection;
    projection.SetIdentity();
    // Without accumulation the projection comes back unchanged, bit for bit.
    EXPECT_EQ(VolumeShadow::JitteredProjection(projection, ctx), projection);
    ctx.m_accumulate = true;
    struct Shift
    {
        int32_t pass;
        float x, y;
    };
    // With an identity projection the translation row of the result is the shift itself, so these
    // are the offsets of passes 0 and 1 in clip units.
    for (const Shift& s : {Shift{0, -0.0072468f, -0.0058170f}, Shift{1, 0.0036928f, 0.0026265f}})
    {
        SCOPED_TRACE(s.pass);
        ctx.m_accumulatedFrames = s.pass;
        // Asking twice for the same pass must give the same shift: it depends on the pass number
        // and not on how often the function ran. Depth is never shifted here.
        for (int frame = 0; frame < 2; ++frame)
        {
            const Core::Matrix jittered = VolumeShadow::JitteredProjection(projection, ctx);
            EXPECT_NEAR(jittered.m[3][0], s.x, 1e-6f);
            EXPECT_NEAR(jittered.m[3][1], s.y, 1e-6f);
            EXPECT_EQ(jittered.m[3][2], 0.0f);
        }
    }
}

TEST(ParticleVolumeShadowShadingTest, TheGridTransformMapsClipSpaceToCellsAndBiasesDepth)
{
    Core::Matrix identity;
    identity.SetIdentity();
    // Clip x and y of -1..1 become 0..1 by halving and adding 0.5: -1 gives 0 and 1 gives 1. Depth
    // keeps its scale and only moves by the bias, where 100 becomes -0.0001, a millionth of the
    // value with its sign turned.
    const Core::Matrix grid = VolumeShadow::SampleTransform(identity, identity, 100.0f);
    EXPECT_FLOAT_EQ(grid.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(grid.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(grid.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(grid.m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(grid.m[3][1], 0.5f);
    EXPECT_NEAR(grid.m[3][2], -0.0001f, 1e-9f);
}

// A spot light looking along +z from the origin through an orthographic
// projection over -1..1 in x and y and -10..10 in depth.
class ParticleVolumeShadowShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    void SetUp() override
    {
        ParticleShadingGLTest::SetUp();
        m_light.m_lightType = Scenegraph::LightNode::Spot;
    }

    // The type is written to the record separately from the light's own, so a test can make the
    // two disagree. The identity view makes light space equal world space.
    Scenegraph::LightDescription Record(int32_t type = Scenegraph::LightNode::Spot)
    {
        Scenegraph::LightDescription record;
        record.m_lightType = type;
        record.m_lightNode = &m_light;
        record.m_view.SetIdentity();
        record.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
        return record;
    }

    // Slots 0..15 in front (z -1) of slots 16..31 (z 1), pair by pair in
    // the same cell.
    void PlaceLayers()
    {
        // Both slots of a pair share x and y, so the light sees them in one column, with x running
        // from -0.5 to 0.25. Slot 4 at z -1, for example, stands in front of slot 20 at z 1.
        for (uint32_t k = 0; k < 16; ++k)
        {
            Place(k, -0.5f + 0.05f * float(k), 0.3f, -1.0f, 1.0f);
            Place(16 + k, -0.5f + 0.05f * float(k), 0.3f, 1.0f, 1.0f);
        }
        UploadParticles();
    }

    // Counts the cache's structured buffers that are locked and have this many elements. Size is
    // the only thing that identifies them, so the answer means something only for a size that no
    // other held buffer has.
    static int32_t LockedBuffers(uint32_t elements)
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        int32_t locked = 0;
        for (int32_t i = 0; i < cache->m_structuredBuffers.GetCount(); ++i)
        {
            const D3D11::RenderTargetCache::CacheEntry* entry = cache->m_structuredBuffers[i];
            // Entries that are not structured buffers give null here and add nothing.
            const auto* buffer = dynamic_cast<const D3D11::StructuredBuffer*>(entry->resource);
            locked += entry->IsLocked() && buffer && buffer->m_elementCount == elements ? 1 : 0;
        }
        return locked;
    }

    Scenegraph::LightNode m_light;
};

TEST_F(ParticleVolumeShadowShadingGLTest, TheFarLayerIsDarkerThanTheNearOne)
{
    if (NoDevice())
        GTEST_SKIP();
    VolumeShadow node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    for (const char* technique : {"GenerateShadowBuffer", "GenerateAffectorColours"})
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName(technique), nullptr) << technique;
    Link(node);
    node.m_lightNode.AddNode(&m_light);
    m_light.m_zBias.m_currentValue = 100.0f;
    m_ctx.m_lightList.Add(Record());
    PlaceLayers();
    // Taken before shading, as the later comparison needs the colours from before the pass.
    const auto before = Snapshot();

    node.ShadeParticles(m_ctx, *m_buffers, 1);
    // One record matches, and a single group of 64 slots is enough for the occluders.
    EXPECT_EQ(node.m_shadowedLights, 1u);
    EXPECT_EQ(node.m_shadowGroups, 1u);
    const std::vector<Colour4> shaded = ReadShaded();
    for (uint32_t k = 0; k < 16; ++k)
    {
        SCOPED_TRACE(k);
        ExpectColour(shaded[k], {1.0f, 1.0f, 1.0f, 1.0f}, 1e-3f);
        // One occluder of full alpha takes half the light.
        ExpectColour(shaded[16 + k], {0.5f, 0.5f, 0.5f, 1.0f}, 1e-3f);
    }
    ExpectOnlyAffectedChanged(shaded, before);
    // The frame's deep shadow buffer stays the node's until its next pass.
    ASSERT_NE(node.GetSampleCountBuffer(), nullptr);
    ASSERT_NE(node.GetSampleBuffer(), nullptr);
    EXPECT_EQ(node.GetSampleCountBuffer()->m_elementCount, VolumeShadow::kNumCells);
    EXPECT_EQ(node.GetSampleBuffer()->m_elementCount, VolumeShadow::kNumSamples);
    uint32_t samples = 0;
    // Bit 31 of a count only marks slot 0's cell as written.
    for (uint32_t count : ReadBuffer<uint32_t>(node.GetSampleCountBuffer()))
        samples += count & 0x7FFFFFFFu;
    // A w above 0 marks a live particle. Dead slots in the group write no sample, so the sample
    // total must equal the number alive; a lost or doubled write would break the equality.
    uint32_t live = 0;
    for (const Fwd::Test::TestParticle& particle : m_particles)
        live += particle.position.w > 0.0f ? 1 : 0;
    EXPECT_EQ(samples, live);
    // The light's bias moves the grid's depth.
    EXPECT_NEAR(node.m_lastSampleTransform.m[3][2], Record().m_projection.m[3][2] - 0.0001f, 1e-7f);
    // The camera is the context's again.
    EXPECT_EQ(m_ctx.m_projection.m[2][2], Record().m_projection.m[2][2]);
}

TEST_F(ParticleVolumeShadowShadingGLTest, LightsThatAreNotTheLinkedSpotWriteNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode other;
    struct Case
    {
        const char* name;
        bool linked;
        int32_t type;
        Scenegraph::LightNode* recorded;
    };
    const Case cases[] = {{"no light", false, Scenegraph::LightNode::Spot, &m_light},
                          {"omni light", true, Scenegraph::LightNode::Omni, &m_light},
                          {"not in the list", true, Scenegraph::LightNode::Spot, &other}};
    PlaceLayers();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new node for each case starts without buffers or counts from the case before, while
        // the context is shared and its light list has to be emptied by hand.
        VolumeShadow node;
        Link(node);
        if (c.linked)
            node.m_lightNode.AddNode(&m_light);
        m_ctx.m_lightList.Clear();
        // In the omni case only the record says omni; the linked light itself is still a spot. It
        // is the record's type that rules the light out.
        Scenegraph::LightDescription record = Record(c.type);
        record.m_lightNode = c.recorded;
        m_ctx.m_lightList.Add(record);
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        EXPECT_EQ(node.m_shadowedLights, 0u);
        EXPECT_EQ(node.m_shadingDispatches, 0u);
        // The tolerance is 0 because no pass may touch the colours at all.
        for (const Colour4& colour : ReadShaded())
            ExpectColour(colour, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
        EXPECT_EQ(node.GetSampleBuffer(), nullptr);
    }
}

TEST_F(ParticleVolumeShadowShadingGLTest, UseAmountScalesTheOccludersOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(4096);
    // x runs from -0.9 to about 0.74, inside the light's -1..1, so each of the 4096 live particles
    // can land in a cell.
    for (uint32_t i = 0; i < 4096; ++i)
        Place(i, -0.9f + 0.0004f * float(i), 0.0f, 0.0f, 1.0f);
    UploadParticles();
    VolumeShadow node;
    node.m_lightNode.AddNode(&m_light);
    m_ctx.m_lightList.Add(Record());
    struct Case
    {
        float use;
        uint32_t groups;
    };
    // 40 used slots fill no group; past 1 the amount holds at 1.
    for (const Case& c : {Case{0.01f, 0}, Case{1.5f, 64}, Case{-0.5f, 0}, Case{0.5f, 32}})
    {
        SCOPED_TRACE(c.use);
        node.m_particleUseAmount.SetValue(c.use);
        node.m_particleUseAmount.Update(0.0f);
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        EXPECT_EQ(node.m_shadowGroups, c.groups);
        // The shading pass runs even when no occluder was written. The node is reused for all four
        // cases and still reports 1, so the counter covers one call.
        EXPECT_EQ(node.m_shadingDispatches, 1u);
        uint32_t samples = 0;
        for (uint32_t count : ReadBuffer<uint32_t>(node.GetSampleCountBuffer()))
            samples += count & 0x7FFFFFFFu;
        // The order of the cases matters: after 64 groups the next expects 0 samples, so counts
        // left from the previous pass would show.
        EXPECT_EQ(samples, c.groups * 64u);
    }
}

TEST_F(ParticleVolumeShadowShadingGLTest, TwoRecordsOfTheLightShadowTwiceAndKeepOnePair)
{
    if (NoDevice())
        GTEST_SKIP();
    VolumeShadow node;
    Link(node);
    node.m_lightNode.AddNode(&m_light);
    m_ctx.m_lightList.Add(Record());
    m_ctx.m_lightList.Add(Record());
    PlaceLayers();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(node.m_shadowedLights, 2u);
    EXPECT_EQ(node.m_shadingDispatches, 2u);
    // Both results reach the colour: the far layer is shadowed twice.
    const std::vector<Colour4> shaded = ReadShaded();
    ExpectColour(shaded[0], {1.0f, 1.0f, 1.0f, 1.0f}, 1e-3f);
    // Slot 20 is in the far layer and loses half its light per record: 1 * 0.5 * 0.5 = 0.25. Slot
    // 0 in the near layer has nothing in front of it and stays white.
    ExpectColour(shaded[20], {0.25f, 0.25f, 0.25f, 1.0f}, 1e-3f);
    // Only the second pair is still held.
    EXPECT_EQ(LockedBuffers(VolumeShadow::kNumCells), 1);
    EXPECT_EQ(LockedBuffers(VolumeShadow::kNumSamples), 1);

    // The next pass gives the pair back before it takes its own.
    m_ctx.m_lightList.Clear();
    // With no record left the node takes no new pair, so the old one must be released even by a
    // call that shadows nothing.
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(node.GetSampleBuffer(), nullptr);
    EXPECT_EQ(LockedBuffers(VolumeShadow::kNumCells), 0);
    EXPECT_EQ(LockedBuffers(VolumeShadow::kNumSamples), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
