/*
 * Checks a voxel cone node from its CPU side, where linked lights become a light record and slot
 * counts become dispatch sizes, through to full passes on a device. The node can be entered in two
 * ways: ShadeParticles splats and recolours particles along with any source trails, while
 * PrepareShading is called on behalf of one trail and recolours only that trail. Both take their
 * lights from the node's own input and leave counters that describe the last call. The device
 * tests compare those counters with the colours read back, and expect the grid volumes to be
 * released by the time the call returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Particles/Shading/ParticleGPUVoxelConeShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Particles/Core/ParticleWholeGroupDispatch.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Scenegraph/Objects/LightNode.h"

// Voxel cone shading: the light record it fills, where its grid lies, and
// on the software rasteriser the mip chain's passes, particles darkened by
// the density between them and the light, and trail points recoloured.

namespace Halvenmark::Fwd {
namespace {

using VoxelCone = ParticleGPUVoxelConeShadingNode;
using Test::Colour4;

// A light that is on for the whole test timeline.
struct TestLight : Scenegraph::LightNode
{
    // The value called red goes into all three colour channels, so these lights are grey. The
    // attenuation radii of 100 and 200 are far larger than the -1..1 grid, so distance does not
    // dim a light unless a test sets its own radii.
    TestLight(int32_t type, float red = 1.0f, float brightness = 1.0f)
    {
        m_endTime = 100000;
        m_lightType = type;
        for (Scenegraph::Envelope* channel : {&m_colourR, &m_colourG, &m_colourB})
            channel->m_currentValue = red;
        m_brightness.m_currentValue = brightness;
        m_innerAttenuation.m_currentValue = 100.0f;
        m_attenuation.m_currentValue = 200.0f;
    }
};

TEST(ParticleVoxelConeShadingTest, InputsEnvelopeAndRecordSize)
{
    VoxelCone node;
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 4);
    EXPECT_EQ(inputs[0], &node.m_boundsInput);
    EXPECT_EQ(inputs[1], &node.m_lightsInput);
    EXPECT_EQ(inputs[2], &node.m_sourcesInput);
    EXPECT_EQ(inputs[3], &node.m_affectedEmitters);
    EXPECT_EQ(node.m_boundsInput.m_connectionLimit, 1);
    EXPECT_EQ(node.m_lightsInput.m_connectionLimit, 1000);
    EXPECT_EQ(node.m_sourcesInput.m_connectionLimit, 1000);
    // The temporary light is made only for its type id, so its light type of 0 has no bearing
    // here.
    EXPECT_TRUE(node.m_lightsInput.AllowsNodeType(TestLight(0).GetNodeTypeId()));
    EXPECT_FALSE(node.m_lightsInput.AllowsNodeType(Scenegraph::Node().GetNodeTypeId()));
    EXPECT_TRUE(node.m_sourcesInput.AllowsNodeType(ParticleGPUTrailRenderNode().GetNodeTypeId()));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GT(count, 0);
    // The node's own envelope is the last one, after those it inherits.
    EXPECT_EQ(envelopes[count - 1], &node.m_densityScale);
    EXPECT_EQ(node.m_densityScale.m_currentValue, 1.0f);
    EXPECT_EQ(node.GetGridSize(), 128u);
    // The exact size is pinned at 351 rows of 16 bytes. Adding a member or changing the padding
    // makes this fail, a sign that whatever reads the record by layout has to change with it.
    EXPECT_EQ(sizeof(VoxelCone::LightRecord), 5616u);
}

TEST(ParticleVoxelConeShadingTest, TheGridFollowsTheBoundsNodeElseTheNodeItself)
{
    VoxelCone node;
    node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    // With nothing linked to the bounds input, the node's own matrix places the grid.
    EXPECT_EQ(node.GetGridTransform().m[3][0], 1.0f);
    Scenegraph::Node bounds;
    bounds.m_worldMatrix.SetTranslation(-4.0f, 0.0f, 0.0f);
    node.m_boundsInput.AddNode(&bounds);
    EXPECT_EQ(node.GetGridTransform().m[3][0], -4.0f);
    // Moving the bounds node after linking moves the grid too: the matrix is read on each call and
    // not kept from the time of linking.
    bounds.m_worldMatrix.SetTranslation(5.0f, 0.0f, 0.0f);
    EXPECT_EQ(node.GetGridTransform().m[3][0], 5.0f);
}

TEST(ParticleVoxelConeShadingTest, TheRecordTakesTheLinkedLightsThatAreOn)
{
    RenderContext ctx;
    // The grid is scaled by 2 along z: directions come into its space.
    ctx.m_worldMatrix.SetScaling(1.0f, 1.0f, 2.0f);
    // Has to follow the scaling, so that the matrices derived from the world matrix include it.
    ctx.UpdateWorldMatrices();
    VoxelCone node;
    // Two directional lights differ in colour and brightness so that the record shows which of
    // them it took.
    TestLight first(Scenegraph::LightNode::Directional, 0.25f);
    TestLight last(Scenegraph::LightNode::Directional, 0.5f, 2.0f);
    last.m_worldMatrix.SetRotationX(0.5f);
    TestLight off(Scenegraph::LightNode::Omni);
    // Two omni lights must be left out: this one is disabled, and the next starts at 500, later
    // than the context's time.
    off.m_enabled = 0;
    TestLight later(Scenegraph::LightNode::Omni);
    later.m_startTime = 500;
    TestLight point(Scenegraph::LightNode::Omni, 0.5f, 4.0f);
    point.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    point.m_innerAttenuation.m_currentValue = 3.0f;
    point.m_attenuation.m_currentValue = 7.0f;
    TestLight spot(Scenegraph::LightNode::Spot);
    spot.m_coneAngle.m_currentValue = 60.0f;
    spot.m_innerConeAngle.m_currentValue = 30.0f;
    TestLight area(Scenegraph::LightNode::Area);
    // Types are mixed on purpose: each type fills its own array, whatever is linked in between.
    // The second directional light comes after the first and replaces it.
    for (TestLight* light : {&first, &off, &spot, &later, &point, &last, &area})
        node.m_lightsInput.AddNode(light);

    VoxelCone::LightRecord record;
    node.FillLightRecord(ctx, record);
    // The directional count stays 0 although entry 0 is filled, so code reading the record cannot
    // use this count to tell whether a directional light is there.
    EXPECT_EQ(record.m_numDirectionalLights, 0u);
    EXPECT_EQ(record.m_numPointLights, 1u);
    EXPECT_EQ(record.m_numSpotLights, 1u);
    const ShaderStructures::ForwardDirectionalLight& directional = record.m_directionalLights[0];
    // Colour is stored already multiplied by brightness, with the brightness itself in w. The last
    // light gives 0.5 * 2 = 1; the first would have given 0.25.
    EXPECT_FLOAT_EQ(directional.m_colour.x, 1.0f);
    EXPECT_FLOAT_EQ(directional.m_colour.w, 2.0f);
    // A light shines along its matrix's third row. Undoing the grid's scale of 2 halves z, from
    // about 0.878 to 0.439, and normalising then brings it to about 0.675. Without the second step
    // the direction would be shorter than 1.
    Core::Vector3 expected(last.m_worldMatrix.m[2][0], last.m_worldMatrix.m[2][1], last.m_worldMatrix.m[2][2] * 0.5f);
    expected.Normalise();
    EXPECT_NEAR(directional.m_direction.y, expected.y, 1e-6f);
    EXPECT_NEAR(directional.m_direction.z, expected.z, 1e-6f);
    const ShaderStructures::ForwardPointLight& p = record.m_pointLights[0];
    EXPECT_FLOAT_EQ(p.m_colour.x, 2.0f);
    EXPECT_FLOAT_EQ(p.m_colour.w, 4.0f);
    // Only directions are brought into the grid's space. The position stays as the light has it: z
    // is 3 and not 1.5.
    EXPECT_EQ(p.m_position.z, 3.0f);
    EXPECT_EQ(p.m_attenuationInner, 3.0f);
    EXPECT_EQ(p.m_attenuationOuter, 7.0f);
    // The record holds cosines of half the cone angle: 60 degrees gives cos 30 = 0.866 and 30
    // degrees gives cos 15 = 0.966.
    EXPECT_NEAR(record.m_spotLights[0].m_spotAngleOuter, 0.8660254f, 1e-6f);
    EXPECT_NEAR(record.m_spotLights[0].m_spotAngleInner, 0.9659258f, 1e-6f);
    // The halved z of an unrotated light is normalised back to 1.
    EXPECT_FLOAT_EQ(record.m_spotLights[0].m_direction.z, 1.0f);
    // Nothing else of the record is left over from before.
    EXPECT_EQ(record.m_ambientColour.x, 0.0f);
    EXPECT_EQ(record.m_numAreaLights, 0u);
}

TEST(ParticleVoxelConeShadingTest, LightsPastTheRecordsRoomAreDropped)
{
    RenderContext ctx;
    VoxelCone node;
    // Lights are held by pointer so that the addresses given to the node stay put while the vector
    // grows.
    std::vector<std::unique_ptr<TestLight>> lights;
    for (int32_t i = 0; i < 17; ++i)
    {
        lights.push_back(std::make_unique<TestLight>(Scenegraph::LightNode::Omni));
        lights.back()->m_worldMatrix.SetTranslation(float(i), 0.0f, 0.0f);
        node.m_lightsInput.AddNode(lights.back().get());
    }
    VoxelCone::LightRecord record;
    node.FillLightRecord(ctx, record);
    // There is room for 16 point lights, filled in link order: entry 15 holds the light at x 15,
    // and the seventeenth, at x 16, is dropped.
    EXPECT_EQ(record.m_numPointLights, 16u);
    EXPECT_EQ(record.m_pointLights[15].m_position.x, 15.0f);
    EXPECT_EQ(record.m_numSpotLights, 0u);
}

TEST(ParticleVoxelConeShadingTest, WholeGroupPassesRoundDownAndFold)
{
    struct Case
    {
        uint32_t count, groups, x, y;
    };
    // Groups hold 64 items and a remainder is dropped: 100 gives one group and leaves 36 out.
    // Direct3D 11 allows 65535 groups along one dimension, so 65536 groups fold into 32768 by 2.
    // With no groups at all, y is still 1.
    for (const Case& c : {Case{63, 0, 0, 1}, Case{100, 1, 1, 1}, Case{4194303, 65535, 65535, 1},
                          Case{4194304, 65536, 32768, 2}})
    {
        SCOPED_TRACE(c.count);
        const WholeGroups whole = WholeGroupsFor(c.count);
        EXPECT_EQ(whole.groups, c.groups);
        EXPECT_EQ(whole.grid.x, c.x);
        EXPECT_EQ(whole.grid.y, c.y);
    }
}

class ParticleVoxelConeShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    // The centre of grid texel i along an axis, in grid space.
    static float Texel(int32_t i) { return (float(i) + 0.5f) / 64.0f - 1.0f; }

    // A w of 0 marks a slot dead. Only the CPU copy changes, so UploadParticles has to follow
    // before the GPU sees it.
    void KillAll()
    {
        for (uint32_t i = 0; i < kSlots; ++i)
            m_particles[i].position.w = 0.0f;
    }
};

TEST_F(ParticleVoxelConeShadingGLTest, DensityBetweenAParticleAndTheLightDarkensIt)
{
    if (NoDevice())
        GTEST_SKIP();
    VoxelCone node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    for (const char* technique : {"RenderParticlesToGrid", "RenderTrailParticlesToGrid", "GenerateLevel0",
                                  "GenerateLevel", "GenerateAffectorColours", "GenerateTrailColours"})
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName(technique), nullptr) << technique;
    Link(node);
    TestLight light(Scenegraph::LightNode::Omni);
    // Light, cluster and slot 1 share y and z, so the path to slot 1 runs straight along x through
    // the cluster. The path to slot 0 slopes away and passes the cluster about 30 texels off.
    light.m_worldMatrix.SetTranslation(-0.95f, Texel(64), Texel(64));
    node.m_lightsInput.AddNode(&light);
    // Slot 1 sits four texels behind a cluster of 20 (slots 10..29) as the
    // light sees it; slot 0 has a clear path.
    KillAll();
    Place(0, Texel(96), Texel(32), Texel(64), 1.0f);
    Place(1, Texel(96), Texel(64), Texel(64), 1.0f);
    for (uint32_t i = 10; i < 30; ++i)
        Place(i, Texel(92), Texel(64), Texel(64), 1.0f);
    UploadParticles();
    const auto before = Snapshot();
    // Values other than 0 make it visible below whether the call put the context's time back or
    // merely cleared it.
    m_ctx.m_time = 0.5f;
    m_ctx.m_timeStep = 0.02f;

    node.ShadeParticles(m_ctx, *m_buffers, 1);
    const std::vector<Colour4> shaded = ReadShaded();
    EXPECT_GT(shaded[0][0], 0.9f);
    // Compared with slot 0 and not with a fixed value, because only the strength of the darkening
    // relative to a clear path matters.
    EXPECT_LT(shaded[1][0], 0.5f * shaded[0][0]);
    EXPECT_EQ(shaded[0][3], 1.0f);
    ExpectOnlyAffectedChanged(shaded, before);

    EXPECT_EQ(node.m_particleSplats, 1u);
    EXPECT_EQ(node.m_shadingDispatches, 1u);
    // The groups along a side halve from level to level, as the sides of a mip chain do.
    const uint32_t sides[VoxelCone::kLevels] = {32, 16, 8, 4, 2};
    for (uint32_t level = 0; level < VoxelCone::kLevels; ++level)
        EXPECT_EQ(node.m_levelGroups[level], sides[level]) << level;
    EXPECT_EQ(node.GetLightRecord().m_numPointLights, 1u);
    EXPECT_EQ(LockedVolumes(), 0);
    // The grid's transform was the context's only within the call.
    EXPECT_EQ(m_ctx.m_time, 0.5f);
    EXPECT_EQ(m_ctx.m_timeStep, 0.02f);
    // The context started with an identity world matrix and must have it again, or whatever is
    // drawn next would be placed in the grid's space.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m_ctx.m_worldMatrix.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST_F(ParticleVoxelConeShadingGLTest, WithoutLightsTheParticlesGoDark)
{
    if (NoDevice())
        GTEST_SKIP();
    VoxelCone node;
    Link(node);
    TestLight off(Scenegraph::LightNode::Omni);
    off.m_enabled = 0;
    node.m_lightsInput.AddNode(&off);
    UploadParticles();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    const std::vector<Colour4> shaded = ReadShaded();
    // With no light on, the pass still runs and writes black with alpha 1. Slot 40 is not among
    // the slots the node shades and keeps its white.
    ExpectColour(shaded[3], {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    ExpectColour(shaded[40], {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
    EXPECT_EQ(node.GetLightRecord().m_numPointLights, 0u);
}

// A trail renderer's per-frame tables, made by hand: 100 points at one
// place, each of colour 0.25 (1 once the trail's range of 4 is taken out).
class ParticleVoxelConeTrailGLTest : public ParticleVoxelConeShadingGLTest
{
protected:
    // Deliberately not a multiple of 64: one whole group, with 36 points left over that must stay
    // untouched.
    static constexpr uint32_t kPoints = 100;

    // Must stay 8 bytes, the stride of the vertex buffers leased below. The colour packs one byte
    // per channel, so 0x40 is about 0.25.
    struct TrailPoint
    {
        uint32_t colour;
        uint32_t spawn;
    };

    void SetUp() override
    {
        ParticleVoxelConeShadingGLTest::SetUp();
        // Returning here leaves the trail null, so each test checks for a device before using it.
        if (IsSkipped() || NoDevice())
            return;
        m_trail = std::make_unique<ParticleGPUTrailRenderNode>();
        D3D11::RenderTargetCache* cache = RenderCache();
        m_trail->m_trailPositions = cache->LeaseStructuredBuffer(kPoints, 16, false, false);
        m_trail->m_trailVertices = cache->LeaseStructuredBuffer(kPoints, 8, false, false);
        m_trail->m_trailPositionsCopy = cache->LeaseStructuredBuffer(kPoints, 16, false, false);
        m_trail->m_trailVerticesCopy = cache->LeaseStructuredBuffer(kPoints, 8, false, false);
        const std::vector<Fwd::Test::Float4> positions(kPoints, Fwd::Test::Float4{-0.5f, 0.0f, 0.0f, 0.0f});
        const std::vector<TrailPoint> points(kPoints, TrailPoint{0x40404040u, 0});
        // The history and its copy start with equal contents, so any later difference shows which
        // of the two was written.
        for (D3D11::StructuredBuffer* buffer : {m_trail->m_trailPositions.Get(), m_trail->m_trailPositionsCopy.Get()})
            Upload(buffer, positions);
        for (D3D11::StructuredBuffer* buffer : {m_trail->m_trailVertices.Get(), m_trail->m_trailVerticesCopy.Get()})
            Upload(buffer, points);
        m_light.m_worldMatrix.SetTranslation(0.9f, 0.0f, 0.0f);
    }

    void TearDown() override
    {
        // The trail holds buffers leased from the render cache and has to let them go before the
        // base fixture is torn down.
        m_trail.reset();
        ParticleVoxelConeShadingGLTest::TearDown();
    }

    std::vector<TrailPoint> Points(D3D11::StructuredBuffer* buffer) { return ReadBuffer<TrailPoint>(buffer); }

    // Only the first whole group of 64 is recoloured by the light of 0.5.
    void ExpectFirstGroupRecoloured()
    {
        // The light of 0.5 halves the three colour bytes from 0x40 to 0x20, while the top byte,
        // the alpha, stays 0x40. Points 64 to 99 keep their colour because a partial group is not
        // dispatched.
        const std::vector<TrailPoint> copy = Points(m_trail->m_trailVerticesCopy);
        ASSERT_EQ(copy.size(), kPoints);
        for (uint32_t i = 0; i < kPoints; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(copy[i].colour, i < 64 ? 0x40202020u : 0x40404040u);
        }
        // The history keeps its colours.
        EXPECT_EQ(Points(m_trail->m_trailVertices)[0].colour, 0x40404040u);
    }

    TestLight m_light{Scenegraph::LightNode::Omni, 0.5f};
    std::unique_ptr<ParticleGPUTrailRenderNode> m_trail;
};

TEST_F(ParticleVoxelConeTrailGLTest, TheCallingTrailIsSplattedAgainWhenItIsAlsoASource)
{
    if (NoDevice())
        GTEST_SKIP();
    VoxelCone node;
    node.m_lightsInput.AddNode(&m_light);
    // The trail passed in is both splatted and recoloured without being linked, and no particles
    // are splatted on this path.
    node.PrepareShading(m_ctx, m_trail.get());
    EXPECT_EQ(node.m_trailSplats, 1u);
    EXPECT_EQ(node.m_particleSplats, 0u);
    EXPECT_EQ(node.m_trailColourGroups, 1u);
    ExpectFirstGroupRecoloured();

    // A trail that is both caller and source is not recognised as one and the same, so its density
    // goes into the grid twice. The count of 2, not 3, shows that the counter starts again with
    // each call.
    node.m_sourcesInput.AddNode(m_trail.get());
    node.PrepareShading(m_ctx, m_trail.get());
    EXPECT_EQ(node.m_trailSplats, 2u);
    // A source is splatted, never recoloured, by the trail's own call.
    EXPECT_EQ(node.m_trailColourGroups, 1u);
    EXPECT_EQ(LockedVolumes(), 0);
}

TEST_F(ParticleVoxelConeTrailGLTest, ParticleShadingRecoloursTheSourceTrails)
{
    if (NoDevice())
        GTEST_SKIP();
    VoxelCone node;
    Link(node);
    node.m_lightsInput.AddNode(&m_light);
    node.m_sourcesInput.AddNode(m_trail.get());
    // Not a trail: skipped.
    Scenegraph::Node other;
    node.m_sourcesInput.AddNode(&other);
    // Dead particles add no density, so the trail gets the same colours as in its own call. The
    // particle splat is still dispatched and counted.
    KillAll();
    UploadParticles();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(node.m_particleSplats, 1u);
    EXPECT_EQ(node.m_trailSplats, 1u);
    EXPECT_EQ(node.m_trailColourGroups, 1u);
    ExpectFirstGroupRecoloured();
}

} // namespace
} // namespace Halvenmark::Fwd
