#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUProceduralAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUSDFAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The distance-field affectors on the software rasteriser: the passes each
// mode runs in, what the object distance field affector binds, the pull,
// push and collision of the procedural template's kernels on a sphere, and
// the same kernels on a distance volume rendered from a closed box.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;
using Settings = DistanceFieldAffectorSettings;

// Slot 0 receives the volume's size in x, its inverse size in y, the
// space's sign in z and the direction in w; slot 1 the coefficients; slot 2
// the volume's scale and translation x, the radius and the velocity scale.
const char kDistanceFieldProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
Texture3D<float> SDFTexture : SDFTEXTURE;
float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float3 SDFSize : SDFSIZE;
float3 SDFInvSize : SDFINVSIZE;
float SDFScale : SDFSCALE;
float AttractDir : ATTRACTDIR;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
float AffectorRadius : AFFECTORRADIUS;
float VelocityScale : VELOCITYSCALE;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    uint w, h, d;
    SDFTexture.GetDimensions(w, h, d);
    RWPositionLifeBuffer[0] = float4(SDFSize.x + w * 0.0, SDFInvSize.y, SDFScale, AttractDir);
    RWPositionLifeBuffer[1] = LifeEffectCoeffs;
    RWPositionLifeBuffer[2] = float4(SDFToWorldTransform[0].x, SDFToWorldTransform[3].x, AffectorRadius,
                                     VelocityScale + WorldToSDFTransform[0].x * 0.0);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
technique11 ApplyCollisions { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// The modes' passes; 5 and -1 run in none.
TEST(DistanceFieldAffectorSettingsTest, EachModeRunsInItsPass)
{
    const struct
    {
        int32_t mode;
        int32_t pass;
    } cases[] = {{0, 1}, {1, 1}, {4, 1}, {2, 3}, {3, 3}, {5, -1}, {-1, -1}};
    for (const auto& c : cases)
    {
        Settings settings;
        settings.m_mode = c.mode;
        for (int32_t pass : {0, 1, 2, 3})
            EXPECT_EQ(settings.RunsInPass(pass), pass == c.pass) << c.mode << " " << pass;
    }
    Settings settings;
    EXPECT_EQ(settings.m_mode, Settings::kCollision);
    const float off[4] = {0.0f, 0.0009f, 0.0f, 0.0f};
    const float on[4] = {0.0f, 0.0f, 0.001f, 0.0f};
    EXPECT_TRUE(Settings::CoeffsAreOff(off));
    EXPECT_FALSE(Settings::CoeffsAreOff(on));
    settings.m_weight.m_currentValue = 0.0f;
    EXPECT_TRUE(settings.ForcePassIsOff(on));
}

class ParticleDistanceFieldAffectorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void TearDown() override
    {
        m_probe = nullptr;
        m_object.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
        ParticleAffectorGLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // The closed cube -1..1 as twelve triangles; corner i has x, y and z
    // from its bits 0, 1 and 2.
    void MakeBox()
    {
        std::vector<float> positions;
        for (int32_t i = 0; i < 8; ++i)
            for (float c : {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 1.0f})
                positions.push_back(c);
        const uint32_t faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        std::vector<uint32_t> indices;
        for (const auto& f : faces)
            for (uint32_t i : {f[0], f[1], f[2], f[0], f[2], f[3]})
                indices.push_back(i);
        m_positions = Make(8, 16, positions.data());
        m_indices = Make(36, 4, indices.data());
        m_object.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_object.m_geometry.m_indexBuffer = m_indices.Get();
        m_object.m_geometry.m_vertexCount = 8;
        m_object.m_geometry.m_primitiveCount = 36;
        m_object.m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1, -1, -1), Core::Vector3(1, 1, 1));
        m_object.m_endTime = kLongTime;
    }

    // One live particle of half its life at `at`, coming from `from`.
    void MakeMover(const Float4& from, const Float4& at, float step)
    {
        MakeParticles({at}, step, true);
        Upload(m_buffers->m_previousPositionLife, std::vector<Float4>{from});
    }

    Float4 AffectorVelocity() { return ReadBuffer<Float4>(m_buffers->m_affectorVelocity)[0]; }
    Float4 Position() { return ReadBuffer<Float4>(m_buffers->m_positionLife)[0]; }
    Float4 Velocity() { return ReadBuffer<Float4>(m_buffers->m_velocityTime)[0]; }

    Core::Ref<BaseShader> m_probe;
    Primitive3DNode m_object;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_indices;
};

TEST_F(ParticleDistanceFieldAffectorGLTest, TheEffectsCompileWithTheirInputsAndEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUSDFAffectorNode sdf;
    ParticleGPUProceduralAffectorNode procedural;
    for (BaseShader* effect : {sdf.GetDefaultShader(), procedural.GetTemplateShader()})
        AffectorTesting::ExpectEffectWith(effect, {Settings::kVelocitiesTechnique, Settings::kContoursTechnique,
                                                   Settings::kCollisionTechnique});
    for (ParticleGPUAffectorNode* affector : {static_cast<ParticleGPUAffectorNode*>(&sdf),
                                              static_cast<ParticleGPUAffectorNode*>(&procedural)})
    {
        EXPECT_EQ(affector->GetNodeTypeId(), 3u * 421u);
        EXPECT_EQ(affector->GetApplyOrder(), 20000.0f);
        EXPECT_FALSE(affector->NeedsProceduralPass());
    }
    Fwd::Test::ExpectLeadingInputs(sdf, {"Object Nodes", "Animated SDF Bounding Box", "Affected Emitters"});
    Fwd::Test::ExpectLeadingInputs(procedural, {"Procedural Node", "Affected Emitters", "Procedural Falloff"});
    EXPECT_TRUE(procedural.m_proceduralNodeInput.AllowsNodeType(3 * 601));
    EXPECT_FALSE(procedural.m_proceduralNodeInput.AllowsNodeType(3 * 439));
    EXPECT_TRUE(sdf.m_boundingBoxInput.AllowsNodeType(3));
    const Settings& s = sdf.m_settings;
    Fwd::Test::ExpectOwnEnvelopes(sdf, {&s.m_velocityScale, &s.m_weight, &s.m_colourWeight, &s.m_radius,
                                   &s.m_collisionVelocityScale, &s.m_isInsideThreshold, &s.m_surfaceDistanceTarget,
                                   &s.m_onSurfaceVelocityScale, &s.m_collisionEventLikeliness});
    EXPECT_EQ(sdf.m_sdfWidth, 64u);
}

// Only with colours used, a mode other than collision and a curve is the
// default effect put in place after the forces; a set effect stays.
TEST_F(ParticleDistanceFieldAffectorGLTest, TheColourPassFillsTheEffectOnlyWhenWanted)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeParticles({{0, 0, 0, 1}}, 0.1f);
    const struct
    {
        int32_t useColours;
        int32_t mode;
        float coeff;
        bool fills;
    } cases[] = {{1, 0, 1.0f, true}, {1, 3, 1.0f, true}, {0, 0, 1.0f, false}, {1, 2, 1.0f, false},
                 {1, 0, 0.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        ParticleGPUSDFAffectorNode sdf;
        ParticleGPUProceduralAffectorNode procedural;
        for (Settings* s : {&sdf.m_settings, &procedural.m_settings})
        {
            s->m_useColours = c.useColours;
            s->m_mode = c.mode;
        }
        for (float& k : sdf.m_lifeEffectCoeffs)
            k = c.coeff;
        for (float& k : procedural.m_lifeEffectCoeffs)
            k = c.coeff;
        sdf.FinishProceduralPass(m_ctx, *m_buffers);
        procedural.FinishProceduralPass(m_ctx, *m_buffers);
        EXPECT_EQ(sdf.m_activeShader, c.fills ? sdf.GetDefaultShader() : nullptr);
        EXPECT_EQ(procedural.m_activeShader, c.fills ? procedural.GetTemplateShader() : nullptr);
    }
}

// What the force and collision passes bind: the volume's size, the space's
// sign, the direction, the coefficients (weighted in the force pass only)
// and the volume's placement, fitted to the object or a linked box.
TEST_F(ParticleDistanceFieldAffectorGLTest, TheObjectAffectorBindsItsVolumeAndSettings)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = CompileProbe("SDFAffectorProbe.fx", kDistanceFieldProbeEffect);
    MakeBox();
    Scenegraph::Node box;
    Core::Matrix placement;
    placement.SetScaling(2.0f, 2.0f, 2.0f);
    placement.m[3][0] = 5.0f;
    box.m_worldMatrix = placement;
    const struct
    {
        int32_t mode;
        int32_t invert;
        bool boxed;
        float sign, direction, coeff, scale, x;
    } cases[] = {
        {0, 0, false, 1.0f, 1.0f, 0.5f, 1.15f, 0.0f},
        {1, 1, true, -1.0f, -1.0f, 0.5f, 2.0f, 5.0f},
        // The collision pass neither weights the curve nor binds a direction.
        {2, 0, false, 1.0f, 7.0f, 1.0f, 1.15f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        MakeParticles({{9, 9, 9, 1}, {9, 9, 9, 1}, {9, 9, 9, 1}}, 0.1f, true);
        ParticleGPUSDFAffectorNode sdf;
        sdf.m_endTime = kLongTime;
        sdf.m_objectNodesInput.AddNode(&m_object);
        if (c.boxed)
            sdf.m_boundingBoxInput.AddNode(&box);
        sdf.m_activeShader = m_probe.Get();
        sdf.m_settings.m_mode = c.mode;
        sdf.m_settings.m_invertSpace = c.invert;
        sdf.m_settings.m_weight.m_currentValue = 0.5f;
        sdf.m_settings.m_radius.m_currentValue = 3.0f;
        sdf.m_settings.m_velocityScale.m_currentValue = 4.0f;
        sdf.m_sdfWidth = sdf.m_sdfHeight = sdf.m_sdfDepth = 16;
        m_probe->SetFloatParam("ATTRACTDIR", 7.0f);
        if (sdf.RunsInPass(3))
            sdf.ApplyCollisions(m_ctx, *m_buffers);
        else
            sdf.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        EXPECT_FLOAT_EQ(out[0].x, 16.0f);
        EXPECT_FLOAT_EQ(out[0].y, 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(out[0].z, c.sign);
        EXPECT_FLOAT_EQ(out[0].w, c.direction);
        EXPECT_FLOAT_EQ(out[1].x, c.coeff);
        EXPECT_FLOAT_EQ(out[1].w, c.coeff);
        EXPECT_NEAR(out[2].x, c.scale, 1e-5f);
        EXPECT_NEAR(out[2].y, c.x, 1e-5f);
        EXPECT_FLOAT_EQ(out[2].z, 3.0f);
        EXPECT_FLOAT_EQ(out[2].w, 4.0f);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(m_ctx.m_worldMatrix.m[r][k], r == k ? 1.0f : 0.0f) << r << k;
        sdf.m_objectNodesInput.ClearNodes();
        sdf.m_boundingBoxInput.ClearNodes();
    }
}

// Coefficients off stop both passes, no object or "Weight" 0 the force
// pass; the collision pass ignores the weight.
TEST_F(ParticleDistanceFieldAffectorGLTest, TheObjectAffectorRunsNothingWhenOff)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = CompileProbe("SDFAffectorProbe.fx", kDistanceFieldProbeEffect);
    MakeBox();
    const struct
    {
        const char* name;
        bool linked;
        float coeff, weight;
        int32_t mode;
        bool runs;
    } cases[] = {{"no object", false, 1, 1, 0, false},
                 {"coefficients off", true, 0, 1, 0, false},
                 {"coefficients off, collision", true, 0, 1, 2, false},
                 {"weight 0", true, 1, 0, 0, false},
                 {"weight 0, collision", true, 1, 0, 2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeParticles({{9, 9, 9, 1}, {9, 9, 9, 1}, {9, 9, 9, 1}}, 0.1f, true);
        ParticleGPUSDFAffectorNode sdf;
        if (c.linked)
            sdf.m_objectNodesInput.AddNode(&m_object);
        sdf.m_activeShader = m_probe.Get();
        sdf.m_settings.m_mode = c.mode;
        sdf.m_settings.m_weight.m_currentValue = c.weight;
        for (float& k : sdf.m_lifeEffectCoeffs)
            k = c.coeff;
        sdf.m_sdfWidth = sdf.m_sdfHeight = sdf.m_sdfDepth = 16;
        if (c.mode == 2)
            sdf.ApplyCollisions(m_ctx, *m_buffers);
        else
            sdf.ApplyForces(m_ctx, *m_buffers);
        EXPECT_EQ(Position().x == 16.0f, c.runs);
        sdf.m_objectNodesInput.ClearNodes();
    }
}

// On the box's volume: a particle just outside the +x face is pulled in x
// towards it (pushed when repelled), and one that crossed the face ends on
// it, bounced outwards at its speed.
TEST_F(ParticleDistanceFieldAffectorGLTest, TheObjectAffectorPullsPushesAndStopsAtTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeBox();
    const float step = 0.1f;
    for (int32_t mode : {Settings::kAttractor, Settings::kRepel})
    {
        SCOPED_TRACE(mode);
        MakeParticles({{1.1f, 0.1f, 0.2f, 0.5f}}, step, true);
        ParticleGPUSDFAffectorNode sdf;
        sdf.m_objectNodesInput.AddNode(&m_object);
        sdf.m_settings.m_mode = mode;
        sdf.m_settings.m_radius.m_currentValue = 10.0f;
        sdf.m_sdfWidth = sdf.m_sdfHeight = sdf.m_sdfDepth = 32;
        sdf.ApplyForces(m_ctx, *m_buffers);
        const Float4 v = AffectorVelocity();
        const float sign = mode == Settings::kRepel ? 1.0f : -1.0f;
        EXPECT_GT(v.x * sign, 0.95f * step);
        EXPECT_LT(std::fabs(v.y) + std::fabs(v.z), 0.1f * step);
        sdf.m_objectNodesInput.ClearNodes();
    }

    MakeMover({1.1f, 0.0f, 0.0f, 0.5f}, {0.9f, 0.0f, 0.0f, 0.5f}, step);
    ParticleGPUSDFAffectorNode sdf;
    sdf.m_objectNodesInput.AddNode(&m_object);
    sdf.m_sdfWidth = sdf.m_sdfHeight = sdf.m_sdfDepth = 32;
    sdf.ApplyCollisions(m_ctx, *m_buffers);
    const Float4 p = Position();
    EXPECT_NEAR(p.x, 1.0f, 0.03f);
    EXPECT_NEAR(p.y, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(p.w, 0.5f);
    const Float4 v = Velocity();
    EXPECT_NEAR(v.x, 2.0f, 0.05f);
    EXPECT_NEAR(v.y, 0.0f, 0.05f);
    sdf.m_objectNodesInput.ClearNodes();
}

// A sphere of the radius at the origin: the unit sphere primitive scaled by
// the radius in the world transform the scene's update would form.
std::unique_ptr<MeshingPrimitiveNode> MakeSphere(float radius)
{
    auto sphere = std::make_unique<MeshingPrimitiveNode>();
    sphere->m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere->SetEndTime(100000);
    sphere->m_worldMatrix.SetScaling(radius, radius, radius);
    return sphere;
}

class ProceduralAffectorGLTest : public ParticleDistanceFieldAffectorGLTest
{
protected:
    void TearDown() override
    {
        for (MeshingBaseNode* shape : {m_sphere.get(), m_small.get()})
        {
            m_affector->RemoveChild(shape);
            m_root.RemoveChild(shape);
        }
        m_affector.reset();
        ParticleDistanceFieldAffectorGLTest::TearDown();
    }

    // The affector with the sphere below it, radius 10 and the full curve.
    void MakeAffector(int32_t mode)
    {
        if (m_affector)
            m_affector->RemoveChild(m_sphere.get());
        m_affector = std::make_unique<ParticleGPUProceduralAffectorNode>();
        m_affector->AddChild(m_sphere.get());
        m_affector->m_settings.m_mode = mode;
        m_affector->m_settings.m_radius.m_currentValue = 10.0f;
    }

    std::unique_ptr<MeshingPrimitiveNode> m_sphere = MakeSphere(0.5f);
    std::unique_ptr<MeshingPrimitiveNode> m_small = MakeSphere(0.25f);
    MeshingBaseRootNode m_root;
    std::unique_ptr<ParticleGPUProceduralAffectorNode> m_affector;
};

// From (1, 0, 0) ten projection steps end at x 0.50048828: the pull is
// 1 - 0.49951172 / 10 of the radius' falloff, towards the sphere, and the
// push the opposite.
TEST_F(ProceduralAffectorGLTest, AttractorAndRepelMoveAlongTheProjection)
{
    if (NoDevice())
        GTEST_SKIP();
    const float step = 0.1f;
    for (int32_t mode : {Settings::kAttractor, Settings::kRepel})
    {
        SCOPED_TRACE(mode);
        MakeParticles({{1.0f, 0.0f, 0.0f, 0.5f}}, step, true);
        MakeAffector(mode);
        m_affector->ApplyForces(m_ctx, *m_buffers);
        ASSERT_NE(m_affector->GetGeneratedShader().GetCompiledShader(), nullptr);
        const Float4 v = AffectorVelocity();
        const float sign = mode == Settings::kRepel ? 1.0f : -1.0f;
        EXPECT_NEAR(v.x, sign * 0.9500488f * step, 1e-6f);
        EXPECT_FLOAT_EQ(v.y, 0.0f);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_TRUE(m_ctx.m_worldMatrix == Core::Matrix());
    }
}

// A particle that moved into the sphere from (0.3, 0, 0) to (0.25, 0, 0)
// ends on its surface, bounced at its speed; a paused step has no speed.
TEST_F(ProceduralAffectorGLTest, CollisionPutsParticlesOnTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    for (float step : {0.1f, 0.0f})
    {
        SCOPED_TRACE(step);
        MakeMover({0.3f, 0.0f, 0.0f, 0.5f}, {0.25f, 0.0f, 0.0f, 0.5f}, step);
        Upload(m_buffers->m_velocityTime, std::vector<Float4>{{9, 9, 9, 1}});
        MakeAffector(Settings::kCollision);
        m_affector->ApplyCollisions(m_ctx, *m_buffers);
        const Float4 p = Position();
        EXPECT_NEAR(p.x, 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(p.w, 0.5f);
        const Float4 v = Velocity();
        EXPECT_NEAR(v.x, step > 0.0f ? 0.5f : 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(v.y, 0.0f);
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }
}

// The shader is built once for a graph; a new shape rebuilds it, and a
// linked meshing root's shapes replace the affector's own.
TEST_F(ProceduralAffectorGLTest, TheGraphIsBuiltOnlyWhenItChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    const float step = 0.1f;
    MakeParticles({{1.0f, 0.0f, 0.0f, 0.5f}}, step, true);
    MakeAffector(Settings::kAttractor);
    m_affector->ApplyForces(m_ctx, *m_buffers);
    m_affector->ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(m_affector->GetBuildCount(), 1);

    m_root.AddChild(m_small.get());
    m_affector->m_proceduralNodeInput.AddNode(&m_root);
    EXPECT_EQ(m_affector->ChooseGraphRoot(), &m_root);
    MakeParticles({{1.0f, 0.0f, 0.0f, 0.5f}}, step, true);
    m_affector->ApplyForces(m_ctx, *m_buffers);
    // One sphere for another: the same code with the root's parameters.
    EXPECT_EQ(m_affector->GetBuildCount(), 1);
    // From 0.75 away, the walk stops 0.75 / 2048 short of the surface.
    EXPECT_NEAR(AffectorVelocity().x, -(1.0f - (0.75f - 0.75f / 2048.0f) / 10.0f) * step, 1e-6f);
    m_root.AddChild(m_sphere.get());
    m_affector->ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(m_affector->GetBuildCount(), 2);

    // A switched-off root hands the graph back to the affector's children.
    m_root.SetActiveFlag(false);
    EXPECT_EQ(m_affector->ChooseGraphRoot(), m_affector.get());
    m_affector->m_proceduralNodeInput.ClearNodes();
}

// Coefficients off stop both passes; "Weight" 0 stops the force pass only.
TEST_F(ProceduralAffectorGLTest, CoefficientsAndWeightStopThePasses)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float coeff, weight;
        int32_t mode;
        bool moves;
    } cases[] = {{0, 1, Settings::kAttractor, false},
                 {0, 1, Settings::kCollision, false},
                 {1, 0, Settings::kAttractor, false},
                 {1, 0, Settings::kCollision, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        MakeMover({0.3f, 0.0f, 0.0f, 0.5f}, {0.25f, 0.0f, 0.0f, 0.5f}, 0.1f);
        MakeAffector(c.mode);
        for (float& k : m_affector->m_lifeEffectCoeffs)
            k = c.coeff;
        m_affector->m_settings.m_weight.m_currentValue = c.weight;
        if (c.mode == Settings::kCollision)
            m_affector->ApplyCollisions(m_ctx, *m_buffers);
        else
            m_affector->ApplyForces(m_ctx, *m_buffers);
        const bool moved = Position().x != 0.25f || AffectorVelocity().x != 0.0f;
        EXPECT_EQ(moved, c.moves);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
