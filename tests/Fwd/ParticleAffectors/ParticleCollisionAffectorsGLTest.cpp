#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUObjectCollisionAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveCollisionAffectorNode.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The primitive and object collision affectors on the software rasteriser:
// their effects, inputs and order, what they bind (probe effects report it),
// the octree they choose and when they build it, and particles kept outside
// shapes and quads.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;

// Slot 0 receives OBJWORLD's first row, slot 1 its last, slot 2 the sphere
// radius, collision radius, velocity scale and shape, slot 3 the box size
// and the inverted flag; every other slot keeps its position.
const char kPrimitiveProbe[] = R"(
#include "ParticleShaderStructures.h"
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 ObjWorld : OBJWORLD;
float SphereRadius : SPHERERADIUS;
float ParticleCollisionRadius : PARTICLECOLLISIONRADIUS;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
uint PrimitiveType : PRIMITIVETYPE;
uint Inverted : INVERTED;
float3 BoxSize : BOXSIZE;
uint MaxNumParticles : MAXNUMPARTICLES;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    float4 v = PositionLifeBuffer[i];
    if (i == 0) v = ObjWorld[0];
    if (i == 1) v = ObjWorld[3];
    if (i == 2) v = float4(SphereRadius, ParticleCollisionRadius, CollisionVelocityScale, PrimitiveType);
    if (i == 3) v = float4(BoxSize, Inverted);
    RWPositionLifeBuffer[i] = v;
}

technique11 ApplyCollisions { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// Slot 0 receives the collision radius, velocity scale, octree levels and
// level size; slot 1 the first row of WORLDTOGRIDTRANSFORM.
const char kObjectProbe[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float ParticleCollisionRadius : PARTICLECOLLISIONRADIUS;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    uint i = ParticleIndexOfThread(id);
    if (i == 0)
        RWPositionLifeBuffer[0] =
            float4(ParticleCollisionRadius, CollisionVelocityScale, NumOctreeLevels, BaseOctreeLevelSize);
    if (i == 1)
        RWPositionLifeBuffer[1] = WorldToGridTransform[0];
}

technique11 ApplyCollisions { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// An object node whose bounds the test sets.
class BoundedObject : public ObjectNode
{
public:
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override
    {
        out = m_testBounds;
        return out;
    }
    Core::BoundingBox m_testBounds{Core::Vector3(-1, -1, -1), Core::Vector3(1, 1, 1)};
};

void ExpectNear(const Float4& got, const Float4& want, float tolerance, const std::string& what = std::string())
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
}

class ParticleCollisionAffectorsGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void SetUp() override
    {
        ParticleAffectorGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_event.m_endTime = kLongTime;
        // Made with the device, so that it has its effect.
        m_target = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_target->m_materialIndex = 5;
        m_event.m_targetEmitterInput.AddNode(m_target.get());
    }

    void TearDown() override
    {
        if (m_target)
            m_event.m_targetEmitterInput.RemoveNode(m_target.get());
        m_target.reset();
        m_object.Clear();
        ParticleAffectorGLTest::TearDown();
    }

    // Particles that moved from `previous` to `current` with `velocities`
    // (time in w), all of emitter 0.
    void MakeMovingParticles(const std::vector<Float4>& previous, const std::vector<Float4>& current,
                             const std::vector<Float4>& velocities)
    {
        MakeParticles(current, 0.1f, true);
        Upload(m_buffers->m_previousPositionLife, previous);
        Upload(m_buffers->m_velocityTime, velocities);
    }

    std::vector<Float4> Positions() { return ReadBuffer<Float4>(m_buffers->m_positionLife); }
    std::vector<Float4> Velocities() { return ReadBuffer<Float4>(m_buffers->m_velocityTime); }

    // The quad linked to the affector, built in the box of half-size 2
    // about the origin.
    void LinkQuad(ParticleGPUObjectCollisionAffectorNode& affector)
    {
        m_object.SetQuad();
        m_box.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
        affector.m_objectNodesInput.AddNode(&m_object.m_shape);
        affector.m_boundingBoxInput.AddNode(&m_box);
    }

    // Slots 2 and up of the step's buffers are free for spawning.
    void FreeSlotsFromTwo()
    {
        const uint32_t slots = m_buffers->m_capacity;
        std::vector<uint32_t> free(slots, 0);
        for (uint32_t i = 0; i + 2 < slots; ++i)
            free[i] = i + 2;
        Upload(m_buffers->m_respawnList, free);
        const uint32_t count[4] = {slots - 2, 1, 1, 0};
        m_context->UpdateSubresource(m_buffers->GetRespawnArguments()->GetCountBuffer()->m_buffer.Get(), 0, nullptr,
                                     count, 0, 0);
    }

    Fwd::Test::TestTriangleShape m_object;
    Scenegraph::Node m_box;
    ParticleGPUEventNode m_event;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_target;
};

// ------------------------------------------------------ primitive collision

TEST_F(ParticleCollisionAffectorsGLTest, PrimitiveEffectInputsAndOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUPrimitiveCollisionAffectorNode affector;
    AffectorTesting::ExpectEffectWith(affector.GetDefaultShader(), {"ApplyCollisions"});
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 20000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(affector.RunsInPass(pass), pass == 3) << pass;
    Fwd::Test::ExpectLeadingInputs(affector, {"Collision Event Nodes", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(affector.m_collisionEventInput.m_connectionLimit, 1000);
    EXPECT_TRUE(affector.m_collisionEventInput.AllowsNodeType(3 * 1427));
    Fwd::Test::ExpectOwnEnvelopes(affector, {&affector.m_particleCollisionRadius, &affector.m_collisionVelocityScale});
    EXPECT_EQ(affector.m_particleCollisionRadius.m_currentValue, 0.01f);
    EXPECT_EQ(affector.m_collisionVelocityScale.m_currentValue, 1.0f);
    ASSERT_NE(affector.GetCollisionEvents().GetDispatchArguments(), nullptr) << "made with the affector";
    EXPECT_EQ(affector.GetCollisionEvents().GetDispatchArguments()->GetType(), 2u);
}

// The shape's matrix carries the node's scale (the sizes stay unit), is
// taken into the system's space, and a negative radius binds 0. Every pass
// hands the set a new position buffer; without the technique, or with the
// life curve off, the buffer stays.
TEST_F(ParticleCollisionAffectorsGLTest, PrimitiveBindsTheShapeInTheSystemsSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> probe = CompileProbe("PrimitiveCollisionProbe.fx", kPrimitiveProbe);
    Scenegraph::Node system;
    system.m_worldMatrix.SetTranslation(5.0f, 0.0f, 0.0f);
    const struct
    {
        const char* what;
        Core::Vector3 scale;
        bool inSystem;
        float radius;
        Float4 row0, row3;
        float boundRadius;
    } cases[] = {
        {"scaled sphere", {2, 1, 1}, false, 0.25f, {2, 0, 0, 0}, {0, 0, 0, 1}, 0.25f},
        {"system moved", {1, 1, 1}, true, 0.25f, {1, 0, 0, 0}, {-5, 0, 0, 1}, 0.25f},
        {"negative radius", {1, 1, 1}, false, -0.5f, {1, 0, 0, 0}, {0, 0, 0, 1}, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeParticles({{9, 9, 9, 1}, {9, 9, 9, 1}, {9, 9, 9, 1}, {9, 9, 9, 1}, {7, 8, 9, 1}}, 0.1f);
        m_buffers->m_system = c.inSystem ? &system : nullptr;
        ParticleGPUPrimitiveCollisionAffectorNode affector;
        affector.m_activeShader = probe.Get();
        affector.m_worldMatrix.SetScaling(c.scale.x, c.scale.y, c.scale.z);
        affector.m_particleCollisionRadius.m_currentValue = c.radius;
        affector.m_collisionVelocityScale.m_currentValue = 0.5f;
        affector.m_primitiveType = ParticleGPUPrimitiveCollisionAffectorNode::kBox;
        affector.m_inverted = 1;
        const D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
        affector.ApplyCollisions(m_ctx, *m_buffers);
        EXPECT_NE(m_buffers->m_positionLife, before) << "a new position buffer";
        const std::vector<Float4> out = Positions();
        ExpectNear(out[0], c.row0, 1e-6f, "OBJWORLD row 0");
        ExpectNear(out[1], c.row3, 1e-6f, "OBJWORLD row 3");
        ExpectNear(out[2], {1.0f, c.boundRadius, 0.5f, 1.0f}, 1e-6f, "radii, scale, shape");
        ExpectNear(out[3], {1, 1, 1, 1}, 0.0f, "box size, inverted");
        ExpectNear(out[4], {7, 8, 9, 1}, 0.0f, "other slots copied");
    }

    // A pass with the curve off, or an effect without the technique, keeps
    // the buffer and its positions.
    MakeParticles({{1, 2, 3, 1}}, 0.1f);
    const D3D11::StructuredBuffer* kept = m_buffers->m_positionLife;
    ParticleGPUPrimitiveCollisionAffectorNode affector;
    affector.m_activeShader = probe.Get();
    for (float& c : affector.m_lifeEffectCoeffs)
        c = 0.0005f;
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_EQ(m_buffers->m_positionLife, kept);
    for (float& c : affector.m_lifeEffectCoeffs)
        c = 1.0f;
    Core::Ref<BaseShader> empty =
        CompileProbe("NoCollisions.fx", "[numthreads(1,1,1)] void CS() {}\n"
                                        "technique11 Other { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n");
    affector.m_activeShader = empty.Get();
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_EQ(m_buffers->m_positionLife, kept);
    ExpectNear(Positions()[0], {1, 2, 3, 1}, 0.0f, "positions kept");
}

// Each shape puts a particle that entered it back at the collision radius
// outside, the velocity into the surface bounced at the scale; inverted,
// a particle that left the box is put back inside. Far and dead particles
// keep their place.
TEST_F(ParticleCollisionAffectorsGLTest, PrimitiveShapesKeepParticlesOnTheirSide)
{
    if (NoDevice())
        GTEST_SKIP();
    using Affector = ParticleGPUPrimitiveCollisionAffectorNode;
    const struct
    {
        const char* what;
        uint32_t shape;
        uint32_t inverted;
        Float4 position, velocity, wantPosition, wantVelocity;
    } cases[] = {
        {"box from above", Affector::kBox, 0, {0.2f, 0.9f, 0.1f, 1}, {0, -1, 0, 2}, {0.2f, 1.01f, 0.1f, 1}, {0, 0.5f, 0, 2}},
        {"box inverted", Affector::kBox, 1, {0.2f, 1.2f, 0.1f, 1}, {0, 1, 0, 2}, {0.2f, 0.99f, 0.1f, 1}, {0, -0.5f, 0, 2}},
        {"sphere", Affector::kSphere, 0, {0.5f, 0, 0, 1}, {-1, 0, 0, 2}, {1.01f, 0, 0, 1}, {0.5f, 0, 0, 2}},
        {"plane", Affector::kPlane, 0, {0.3f, 0.4f, -0.2f, 1}, {0, 0, -2, 2}, {0.3f, 0.4f, 0.01f, 1}, {0, 0, 1, 2}},
        {"cylinder side", Affector::kCylinder, 0, {0.9f, 0, 0, 1}, {-1, 0, 0, 2}, {1.01f, 0, 0, 1}, {0.5f, 0, 0, 2}},
        {"far away", Affector::kBox, 0, {5, 5, 5, 1}, {0, -1, 0, 2}, {5, 5, 5, 1}, {0, -1, 0, 2}},
        {"dead inside", Affector::kBox, 0, {0, 0, 0, 0}, {0, -1, 0, 2}, {0, 0, 0, 0}, {0, -1, 0, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeMovingParticles({c.position}, {c.position}, {c.velocity});
        Affector affector;
        affector.m_primitiveType = c.shape;
        affector.m_inverted = c.inverted;
        affector.m_collisionVelocityScale.m_currentValue = 0.5f;
        affector.ApplyCollisions(m_ctx, *m_buffers);
        ExpectNear(Positions()[0], c.wantPosition, 1e-5f, "position");
        ExpectNear(Velocities()[0], c.wantVelocity, 1e-5f, "velocity");
    }
}

// Particles falling through a system's steps onto a unit box at the
// origin stay above it; with "Inverted" particles inside stay inside.
TEST_F(ParticleCollisionAffectorsGLTest, PrimitiveBoxHoldsFallingParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    for (uint32_t inverted : {0u, 1u})
    {
        SCOPED_TRACE(inverted ? "inverted" : "outside");
        const float y = inverted ? 0.5f : 1.5f;
        std::vector<Float4> start;
        for (int i = 0; i < 8; ++i)
            start.push_back({-0.8f + 0.2f * float(i), y, 0.3f, 1});
        MakeMovingParticles(start, start, std::vector<Float4>(start.size(), Float4{0, -2, 0, 2}));
        ParticleGPUPrimitiveCollisionAffectorNode affector;
        affector.m_primitiveType = ParticleGPUPrimitiveCollisionAffectorNode::kBox;
        affector.m_inverted = inverted;
        affector.m_collisionVelocityScale.m_currentValue = 0.0f;
        for (int step = 0; step < 20; ++step)
        {
            // The integration's move, then the collision pass.
            std::vector<Float4> p = Positions();
            const std::vector<Float4> v = Velocities();
            Upload(m_buffers->m_previousPositionLife, p);
            for (size_t i = 0; i < p.size(); ++i)
                p[i].y += v[i].y * 0.1f;
            Upload(m_buffers->m_positionLife, p);
            affector.ApplyCollisions(m_ctx, *m_buffers);
        }
        for (const Float4& p : Positions())
        {
            if (inverted)
                EXPECT_NEAR(p.y, -0.99f, 1e-5f) << "on the floor inside";
            else
                EXPECT_NEAR(p.y, 1.01f, 1e-5f) << "resting on the top";
        }
    }
}

// ------------------------------------------------------- object collision

TEST_F(ParticleCollisionAffectorsGLTest, ObjectEffectInputsAndOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUObjectCollisionAffectorNode affector;
    AffectorTesting::ExpectEffectWith(affector.GetDefaultShader(),
                                      {"ApplyCollisions", "GenerateRespawnListDispatchCall"});
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 20000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(affector.RunsInPass(pass), pass == 3) << pass;
    Fwd::Test::ExpectLeadingInputs(affector, {"Object Nodes", "Triangle Octree Node", "Collision Event Nodes",
                                         "Bounding Box", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(affector.m_objectNodesInput.m_connectionLimit, 1000);
    EXPECT_EQ(affector.m_triangleOctreeInput.m_connectionLimit, 1);
    EXPECT_EQ(affector.m_boundingBoxInput.m_connectionLimit, 1);
    EXPECT_TRUE(affector.m_objectNodesInput.AllowsNodeType(3 * 211));
    EXPECT_TRUE(affector.m_triangleOctreeInput.AllowsNodeType(3 * 1423));
    EXPECT_TRUE(affector.m_collisionEventInput.AllowsNodeType(3 * 1427));
    EXPECT_TRUE(affector.m_boundingBoxInput.AllowsNodeType(3));
    Fwd::Test::ExpectOwnEnvelopes(affector, {&affector.m_particleCollisionRadius, &affector.m_collisionVelocityScale});
    EXPECT_EQ(affector.m_dynamicCollisionObjects, 0u);
    ASSERT_NE(affector.GetCollisionEvents().GetDispatchArguments(), nullptr);
    EXPECT_EQ(affector.GetCollisionEvents().GetDispatchArguments()->GetType(), 2u);
}

// One object of bounds -1..1 gives the box of half-size 1.5 at the origin;
// a second one at (4, 0, 0) widens it; without an object node among the
// links there is no box (and the pass builds nothing), while a linked
// "Bounding Box" is the box whatever the objects.
TEST_F(ParticleCollisionAffectorsGLTest, ObjectBoxSpansTheObjectsWithAMargin)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUObjectCollisionAffectorNode affector;
    Core::Matrix box;
    Scenegraph::Node notAnObject;
    affector.m_objectNodesInput.AddNode(&notAnObject);
    EXPECT_FALSE(affector.GetObjectBox(box));
    EXPECT_FALSE(affector.GetCollisionBox(box));
    MakeParticles({{0, 0, 0, 1}}, 0.1f);
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_FALSE(affector.GetOwnOctree().IsBuilt());

    BoundedObject first, second;
    second.m_worldMatrix.SetTranslation(4.0f, 0.0f, 0.0f);
    affector.m_objectNodesInput.AddNode(&first);
    ASSERT_TRUE(affector.GetObjectBox(box));
    const float one[4][4] = {{1.5f, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, 1.5f, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(box.m[r][c], one[r][c]) << r << c;
    affector.m_objectNodesInput.AddNode(&second);
    ASSERT_TRUE(affector.GetObjectBox(box));
    EXPECT_FLOAT_EQ(box.m[0][0], 3.5f);
    EXPECT_FLOAT_EQ(box.m[1][1], 1.5f);
    EXPECT_FLOAT_EQ(box.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(box.m[3][1], 0.0f);

    Scenegraph::Node placed;
    placed.m_worldMatrix.SetScaling(3.0f, 2.0f, 1.0f);
    affector.m_boundingBoxInput.AddNode(&placed);
    ASSERT_TRUE(affector.GetCollisionBox(box));
    EXPECT_EQ(box, placed.m_worldMatrix);
}

// Only a triangle octree node on "Triangle Octree Node" gives its octree:
// the pass then runs against it with no object linked. Another node there
// falls back to the own octree, which without objects runs nothing. A
// negative radius binds 0.
TEST_F(ParticleCollisionAffectorsGLTest, ObjectChoosesTheLinkedOctreeOrItsOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> probe = CompileProbe("ObjectCollisionProbe.fx", kObjectProbe);
    TriangleOctreeNode octreeNode;
    m_object.SetQuad();
    ObjectNodeInput source{"Objects", Core::kManyLinkInput};
    source.AddNode(&m_object.m_shape);
    m_ctx.m_worldMatrix.SetScaling(4.0f, 4.0f, 4.0f);
    ASSERT_TRUE(octreeNode.GetTriangleOctree()->Generate(m_ctx, &source, true));
    m_ctx.m_worldMatrix.SetIdentity();

    ParticleGPUObjectCollisionAffectorNode affector;
    affector.m_activeShader = probe.Get();
    affector.m_particleCollisionRadius.m_currentValue = -1.0f;
    affector.m_collisionVelocityScale.m_currentValue = 0.75f;
    affector.m_triangleOctreeInput.AddNode(&octreeNode);
    MakeParticles({{9, 9, 9, 1}, {9, 9, 9, 1}}, 0.1f);
    const D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_EQ(m_buffers->m_positionLife, before) << "written in place";
    std::vector<Float4> out = Positions();
    ExpectNear(out[0], {0.0f, 0.75f, 4.0f, 16.0f}, 0.0f, "radius, scale, levels, size");
    ExpectNear(out[1], {0.125f, 0, 0, 0}, 1e-7f, "the linked octree's grid");
    EXPECT_FALSE(affector.GetOwnOctree().IsBuilt());

    Scenegraph::Node other;
    affector.m_triangleOctreeInput.ClearNodes();
    affector.m_triangleOctreeInput.AddNode(&other);
    MakeParticles({{9, 9, 9, 1}, {9, 9, 9, 1}}, 0.1f);
    affector.ApplyCollisions(m_ctx, *m_buffers);
    ExpectNear(Positions()[0], {9, 9, 9, 1}, 0.0f, "no objects: nothing ran");

    LinkQuad(affector);
    affector.ApplyCollisions(m_ctx, *m_buffers);
    out = Positions();
    EXPECT_TRUE(affector.GetOwnOctree().IsBuilt());
    ExpectNear(out[1], {0.25f, 0, 0, 0}, 1e-7f, "the own octree in the box");
}

// With "Dynamic Collision Objects" off the octree of the first pass that
// found triangles stays while the object moves, until ResetState; on,
// every pass builds again.
TEST_F(ParticleCollisionAffectorsGLTest, ObjectKeepsItsOctreeUntilReset)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUObjectCollisionAffectorNode affector;
    LinkQuad(affector);
    MakeParticles({{9, 9, 9, 1}}, 0.1f);
    auto firstCornerX = [&] {
        struct Record
        {
            float v[9];
            uint32_t rest[13];
        };
        return ReadBuffer<Record>(affector.GetOwnOctree().m_triangleBuffer.Get())[0].v[0];
    };
    // Geometry that is not there yet builds nothing; the next pass tries
    // again.
    m_object.Clear();
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_FALSE(affector.IsOctreeBuilt());
    m_object.SetQuad();
    affector.ApplyCollisions(m_ctx, *m_buffers);
    ASSERT_TRUE(affector.IsOctreeBuilt());
    EXPECT_NEAR(firstCornerX(), 0.25f, 1e-6f);
    m_object.m_shape.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_NEAR(firstCornerX(), 0.25f, 1e-6f) << "kept while the object moves";
    affector.ResetState();
    EXPECT_FALSE(affector.IsOctreeBuilt());
    EXPECT_FALSE(affector.GetOwnOctree().IsBuilt());
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_NEAR(firstCornerX(), 0.5f, 1e-6f) << "rebuilt after the reset";
    affector.m_dynamicCollisionObjects = 1;
    m_object.m_shape.m_worldMatrix.SetTranslation(-1.0f, 0.0f, 0.0f);
    affector.ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_NEAR(firstCornerX(), 0.0f, 1e-6f) << "rebuilt every pass";
}

// A particle whose step crosses the quad ends on the side it came from at
// the collision radius, its velocity bounced at the scale; one whose step
// stays on one side, or that did not move, is left alone.
TEST_F(ParticleCollisionAffectorsGLTest, ObjectParticlesCrossingAQuadStopOnTheNearSide)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUObjectCollisionAffectorNode affector;
    LinkQuad(affector);
    affector.m_particleCollisionRadius.m_currentValue = 0.05f;
    affector.m_collisionVelocityScale.m_currentValue = 0.5f;
    MakeMovingParticles({{0.2f, 0.3f, 0.5f, 1}, {-0.4f, 0.1f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.1f, 0.02f, 1}},
                        {{0.2f, 0.3f, -0.5f, 1}, {-0.4f, 0.1f, 0.3f, 1}, {0.5f, 0.5f, 0.2f, 1}, {0.1f, 0.1f, 0.02f, 1}},
                        {{0, 0, -10, 2}, {0, 0, 8, 2}, {0, 0, -3, 2}, {0, 0, -1, 2}});
    affector.ApplyCollisions(m_ctx, *m_buffers);
    const std::vector<Float4> p = Positions();
    const std::vector<Float4> v = Velocities();
    ExpectNear(p[0], {0.2f, 0.3f, 0.05f, 1}, 1e-4f, "from above");
    ExpectNear(v[0], {0, 0, 5, 2}, 1e-4f, "bounced up at half speed");
    ExpectNear(p[1], {-0.4f, 0.1f, -0.05f, 1}, 1e-4f, "from below");
    ExpectNear(v[1], {0, 0, -4, 2}, 1e-4f);
    ExpectNear(p[2], {0.5f, 0.5f, 0.2f, 1}, 0.0f, "stays above");
    ExpectNear(v[2], {0, 0, -3, 2}, 0.0f);
    ExpectNear(p[3], {0.1f, 0.1f, 0.02f, 1}, 0.0f, "did not move");
}

// Both affectors raise the first event node's events whatever its switch:
// a colliding particle takes the target's material (type 1), or the
// target spawns one particle where it stopped (type 2), through the
// generator (primitive) or the effect's own dispatch technique (object);
// the particle that does not collide raises nothing.
TEST_F(ParticleCollisionAffectorsGLTest, CollisionsRaiseEventsOfASwitchedOffEventNode)
{
    if (NoDevice())
        GTEST_SKIP();
    m_object.SetQuad();
    m_event.m_enabled = 0;
    for (bool object : {false, true})
        for (int32_t type : {ParticleGPUEventNode::kChangeEmitterMaterial, ParticleGPUEventNode::kEmitNewParticles})
        {
            SCOPED_TRACE(std::string(object ? "object" : "primitive") + " type " + std::to_string(type));
            std::vector<Float4> from(16, Float4{0, 0, 0, 0}), to(16, Float4{0, 0, 0, 0});
            // The XY plane for the primitive, where the quad lies: the
            // first particle crosses both, the second stays clear above.
            from[0] = {0.25f, -0.5f, 0.5f, 1};
            to[0] = {0.25f, -0.5f, -0.5f, 1};
            from[1] = {0.5f, 0.5f, 3.0f, 1};
            to[1] = {0.5f, 0.5f, 2.9f, 1};
            MakeMovingParticles(from, to, std::vector<Float4>(16, Float4{0, 0, -10, 2}));
            FreeSlotsFromTwo();
            m_event.m_eventType = type;
            ParticleGPUObjectCollisionAffectorNode objectAffector;
            ParticleGPUPrimitiveCollisionAffectorNode primitiveAffector;
            primitiveAffector.m_primitiveType = ParticleGPUPrimitiveCollisionAffectorNode::kPlane;
            CollisionAffectorState& state = object ? static_cast<CollisionAffectorState&>(objectAffector)
                                                   : static_cast<CollisionAffectorState&>(primitiveAffector);
            state.m_collisionEventInput.AddNode(&m_event);
            if (object)
            {
                LinkQuad(objectAffector);
                objectAffector.ApplyCollisions(m_ctx, *m_buffers);
            }
            else
                primitiveAffector.ApplyCollisions(m_ctx, *m_buffers);
            EXPECT_EQ(state.GetCollisionEvents().GetEventType(), type);
            const std::vector<Float4> p = Positions();
            const auto properties = ReadBuffer<AffectorTesting::Properties>(m_buffers->m_property);
            uint32_t spawned = 0;
            for (uint32_t i = 2; i < 16; ++i)
                spawned += p[i].w > 0.0f ? 1u : 0u;
            if (type == ParticleGPUEventNode::kChangeEmitterMaterial)
            {
                EXPECT_EQ(properties[0].materialIndex & 0xFF, 5u);
                EXPECT_EQ(properties[1].materialIndex & 0xFF, 0u);
                EXPECT_EQ(spawned, 0u);
                continue;
            }
            EXPECT_EQ(spawned, 1u);
            EXPECT_GT(p[2].w, 0.0f);
            EXPECT_EQ(properties[2].materialIndex & 0xFF, 5u);
            EXPECT_NEAR(p[2].x, 0.25f, 1e-5f) << "spawned where the source stopped";
            EXPECT_NEAR(p[2].z, 0.01f, 1e-5f);
            EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[0], 1u) << "one slot taken";
            EXPECT_EQ(ReadBuffer<uint32_t>(state.GetCollisionEvents().GetDispatchArguments()->GetWritableBuffer())[0],
                      1u);
            objectAffector.m_objectNodesInput.ClearNodes();
            objectAffector.m_boundingBoxInput.ClearNodes();
        }
    m_event.m_enabled = 1;
}

// The effect's event dispatch covers the pairs the list holds: a count run
// past a list of 250 dispatches 4 groups, 130 dispatches 3, none none.
TEST_F(ParticleCollisionAffectorsGLTest, ObjectEventDispatchIsCappedAtTheList)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUObjectCollisionAffectorNode affector;
    BaseShader& shader = *affector.GetDefaultShader();
    D3D11::DrawIndirectArgumentBuffer& arguments = *affector.GetCollisionEvents().GetDispatchArguments();
    for (const auto& [count, groups] : {std::pair<uint32_t, uint32_t>{1000, 4}, {130, 3}, {0, 0}})
    {
        SCOPED_TRACE(count);
        const uint32_t words[4] = {count, 0, 0, 0};
        m_context->UpdateSubresource(arguments.GetCountBuffer()->m_buffer.Get(), 0, nullptr, words, 0, 0);
        SetRaw(shader, "RWCOLLISIONEMITCOUNTBUFFER", arguments.GetCountBuffer());
        SetUint(shader, "COLLISIONEMITINDEXCAPACITY", 250);
        SetWritable(shader, "RWDRAWCALLBUFFER", arguments.GetWritableBuffer());
        ASSERT_TRUE(SelectTechnique(shader, "GenerateRespawnListDispatchCall"));
        shader.Dispatch(m_ctx, 1, 1, 1);
        SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
        const std::vector<uint32_t> written = ReadBuffer<uint32_t>(arguments.GetWritableBuffer());
        EXPECT_EQ(written[0], groups);
        EXPECT_EQ(written[1], 1u);
        EXPECT_EQ(written[2], 1u);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
