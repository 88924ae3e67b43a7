/*
 * Runs the solver's compute and drawing passes on small hand-made buffers, copies the results back
 * to the CPU and compares them with worked-out numbers. Collider and contact passes gather an
 * offset, a weight and a flag in each body they touch, and TimeStep turns these into motion, so a
 * test reads either the gathered sums or the pose after the step. The clone tests follow bodies by
 * identity, from clone records into bodies and back again. The fixture holds the solver, the
 * render context and the physics values that the calls of one test share. Each test is skipped
 * when there is no device.
 */
#include "Fwd/RigidBodies/RigidBodySolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Core/System/NodeInput.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

// The rigid-body solver on the software rasteriser: sub-steps, damping and
// friction, the analytic colliders and the floor, the pair list and the
// contact solve, the debug drawing, and the exchange of bodies with clone
// records, each read back and compared with the values the rules give.
namespace Halvenmark::Fwd {
namespace {

using Core::Vector3;
using Core::Vector4;
using ShaderStructures::CloneInstance;
using ShaderStructures::RigidBody;

// Bits of the body's flags as the shaders read and write them. They are separate bits, so a test
// can mask one out or compare the whole word, as the contact test does when a body goes from 4 to
// 8.
constexpr uint32_t kInContact = 8;
constexpr uint32_t kInitialKinematic = 4;
constexpr float kSqrt3 = 1.7320508f;

// Builds a body at rest and unrotated, with every field not set here zero. The bounding radius is
// the length of the size, 1.732 for (1, 1, 1). Tests that need rounder bounds overwrite it
// afterwards. The offset and count select the body's range of the shared point buffer, and a count
// of 0 means the body has no shape points.
RigidBody RbBody(Vector3 position, Vector3 size, float mass, uint32_t pointOffset = 0, uint32_t pointCount = 0)
{
    RigidBody body{};
    body.m_position = position;
    body.m_rotQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    body.m_size = size;
    body.m_inverseInertiaTensorAxis = Vector3{1.0f, 1.0f, 1.0f};
    body.m_radius = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    body.m_mass = mass;
    body.m_bounciness = 0.0f;
    body.m_friction = 0.0f;
    body.m_pointBufferOffset = pointOffset;
    body.m_pointBufferCount = pointCount;
    return body;
}

// Builds an unrotated clone of unit scale. The index is the identity that the body made from it
// carries as m_id, while the object index decides which shape the body is given.
CloneInstance RbClone(Vector3 position, uint32_t index, uint32_t objectIndex = 0)
{
    CloneInstance clone{};
    clone.m_position = position;
    clone.m_scale = Vector3{1.0f, 1.0f, 1.0f};
    clone.m_clonedObjectIndexAndFlags = objectIndex;
    clone.m_index = index;
    clone.m_rotQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return clone;
}

// A buffer the test owns, passed where the solver takes a raw one.
struct RbBuffer
{
    // Holds the reference while the conversions below hand out plain pointers that add none. A
    // wrapper made inside a call therefore lives until that whole call has finished, but no
    // longer.
    Core::Ref<D3D11::StructuredBuffer> m_ref;
    operator D3D11::StructuredBuffer*() const { return m_ref.Get(); }
    D3D11::StructuredBuffer* operator->() const { return m_ref.Get(); }
    D3D11::StructuredBuffer* Get() const { return m_ref.Get(); }
};

// A node on a solver's inputs that counts what each sub-step asks of it.
class RbStepProbe : public Scenegraph::Node, public RigidBodyStepParticipant
{
public:
    // The late end time keeps the probe active during a step. A test sets it to 0 to get a node
    // whose time has passed.
    RbStepProbe() { m_endTime = 1000000; }
    void ApplyToRigidBodies(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) override { ++m_forces; }
    bool CollideRigidBodies(RenderContext&, RigidBodySolver&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                            D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) override
    {
        // The call is counted before the answer is given, so a probe that declines is still seen
        // to have been asked. With false the solver goes on to collide with the bodies of
        // GetRigidBodySet instead.
        ++m_collisions;
        return m_collides;
    }
    BodySet GetRigidBodySet() const override { return m_set; }

    int m_forces = 0;
    int m_collisions = 0;
    bool m_collides = true;
    BodySet m_set;
};

// Shared setting for the solver tests. Without a device m_solver stays null, so each test calls
// RB_NEEDS_DEVICE before it touches the solver. The time step and the physics values set here are
// defaults that a test may overwrite, because every test gets a fresh fixture.
class RigidBodySolverGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_solver = std::make_unique<RigidBodySolver>();
        m_ctx.m_timeStep = 1.0f / 300.0f;
        // Without friction or bounce a pushed-out body ends exactly on the surface and at rest,
        // which keeps the expected positions simple. At density 1 the mass equals the product of
        // the three sizes.
        m_physics.m_friction.m_currentValue = 0.0f;
        m_physics.m_bounciness.m_currentValue = 0.0f;
        m_physics.m_density.m_currentValue = 1.0f;
        for (Scenegraph::Envelope* spin : {&m_physics.m_spinX, &m_physics.m_spinY, &m_physics.m_spinZ})
            spin->m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        // The target is unbound before it is released, so the context does not keep a view of it.
        // The context can be null here, since this also runs after a skipped test. The solver and
        // the target go before the base fixture is torn down.
        if (m_context)
            m_context->OMSetRenderTargets(0, nullptr, nullptr);
        m_target.Reset();
        m_solver.reset();
        FwdDeviceGLTest::TearDown();
    }

    // Makes a structured buffer with one element per item, filled from the start. The adopted
    // reference takes over the one that new created, so the wrapper becomes the sole owner. A
    // failed creation is recorded as a test failure, but the test goes on.
    template <typename T>
    static RbBuffer Upload(const std::vector<T>& items)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(items.size()), sizeof(T), false, true, items.data()));
        return {buffer};
    }
    // A body or clone count as the solver takes it: four words with the number in the first, so
    // Count(3) holds 3, 0, 0, 0. Code that reads a count back looks at element 0 only.
    static RbBuffer Count(uint32_t n) { return Upload(std::vector<uint32_t>{n, 0, 0, 0}); }
    static RbBuffer Points(const std::vector<Vector4>& points) { return Upload(points); }

    // Copies a whole buffer to the CPU, which covers its full capacity and not just the live
    // elements. A null buffer or a failed lock gives an empty vector.
    template <typename T>
    static std::vector<T> ReadBack(D3D11::StructuredBuffer* buffer)
    {
        std::vector<T> out;
        if (!buffer)
            return out;
        const void* data = buffer->LockDebugBuffer();
        EXPECT_NE(data, nullptr);
        if (!data)
            return out;
        // The product is the size in bytes. Dividing by the size of T allows reading a buffer as
        // another type, such as a matrix as 16 floats or index pairs as single words.
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        std::memcpy(out.data(), data, out.size() * sizeof(T));
        buffer->m_debugBuffer->Unlock();
        return out;
    }

    // The bodies after BeginStep and TimeStep of one sub-step of h.
    std::vector<RigidBody> OneSubStep(const std::vector<RigidBody>& bodies, float h)
    {
        m_ctx.m_timeStep = h;
        // Two buffers with equal contents, because BeginStep reads the previous bodies and writes
        // the next ones. TimeStep then works in place on the next ones.
        auto previous = Upload(bodies);
        auto next = Upload(bodies);
        auto count = Count(uint32_t(bodies.size()));
        m_solver->BeginStep(m_ctx, next, previous, count);
        m_solver->TimeStep(m_ctx, next, count);
        return ReadBack<RigidBody>(next);
    }

    // Clears a square target to black and binds it with a matching viewport and scissor, so any
    // pixel that is not black was drawn by the test. The target is kept in the fixture so that its
    // view stays alive until TearDown unbinds it. An assertion that fails in here leaves only this
    // helper.
    void BindTarget(uint32_t side)
    {
        m_target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(m_target->Create(side, side, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        Platform::Gpu::RenderTargetView* views[] = {m_target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, nullptr);
        Platform::Gpu::Viewport viewport{0, 0, float(side), float(side), 0, 1};
        m_context->RSSetViewports(1, &viewport);
        Platform::Gpu::ScissorRect scissor{0, 0, int32_t(side), int32_t(side)};
        m_context->RSSetScissorRects(1, &scissor);
    }

    std::unique_ptr<RigidBodySolver> m_solver;
    RenderContext m_ctx;
    HalvenmarkResource::PhysicsParameters m_physics;
    Core::Ref<D3D11::RenderTarget> m_target;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define RB_NEEDS_DEVICE() \
    if (NoDevice())       \
    GTEST_SKIP()

TEST_F(RigidBodySolverGLTest, TheSharedEffectHasEveryTechnique)
{
    RB_NEEDS_DEVICE();
    // The effect exists because SetUp has already made a solver. The pointer holds no reference,
    // so after the last solver has gone it must not be used.
    BaseShader* shader = RigidBodySolver::SharedEffect();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetLastError(), "");
    for (const char* technique :
         {"BeginStepRigidBodies", "TimeStepRigidBodies", "ApplySphere", "ApplyBox", "ApplyPlane", "ApplyConvexHull",
          "GenerateNeighbourListSimple", "SolveRigidBodyContacts", "VisualiseRigidBodies", "VisualiseRigidBodyPoints",
          "InitRigidBody", "InitRigidBodiesFromClones", "ReindexRigidBodies", "UpdateRigidBodiesFromClones",
          "AssignBodyShapes", "UpdateClonesFromRigidBodies", "UpdateFromRigidBody"})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique;
    // A second solver shares the effect; the last one to go releases it.
    {
        RigidBodySolver second;
        EXPECT_EQ(second.m_sharedEffect.Get(), shader);
    }
    // The second solver has just been destroyed, and its end must not take the effect away from
    // the first.
    EXPECT_EQ(RigidBodySolver::SharedEffect(), shader);
    m_solver.reset();
    EXPECT_EQ(RigidBodySolver::SharedEffect(), nullptr);
}

TEST_F(RigidBodySolverGLTest, AFreeBodyFallsWithDampingAndContactFriction)
{
    RB_NEEDS_DEVICE();
    m_solver->m_gravity = 9.8f;
    const float h = 1.0f / 300.0f;
    {
        // Size (1, 1, 2) at density 1: mass 2.
        const RigidBody body = OneSubStep({RbBody({0, 0, 0}, {1, 1, 2}, 2.0f)}, h)[0];
        // The velocity field is scaled by the mass: gravity adds 9.8 / 300 = 0.0326667 to the
        // speed, and the mass of 2 makes that 0.0653333. The position moves with the new speed,
        // 0.0326667 / 300 = 0.000108889, so the velocity is updated before the position.
        EXPECT_NEAR(body.m_velocity.y, -0.0653333f, 1e-6f);
        EXPECT_NEAR(body.m_velocity.y / body.m_mass, -0.0326667f, 1e-6f);
        EXPECT_NEAR(body.m_position.y, -0.000108889f, 1e-8f);
        EXPECT_EQ(body.m_collisionWeightSum, 0.0f);
    }
    m_solver->m_gravity = 0.0f;
    struct Case
    {
        float dampening;
        uint32_t flags;
        float friction;
        float kept;
    };
    // The share kept after one step of 1/300 s. For a dampening of 0.5 it is 0.5 to the power
    // 1/300, or 0.9976922. For 1.0 it equals 0.000001 to the power 1/300, or 0.9549926, so full
    // dampening slows a body but never stops it within a step. The last row has no dampening and
    // therefore shows contact friction alone.
    const Case cases[] = {{0.5f, 0, 0.0f, 0.9976922f}, {1.0f, 0, 0.0f, 0.9549926f}, {0.0f, kInContact, 0.5f, 0.99f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dampening " << c.dampening << " friction " << c.friction);
        m_solver->m_dampening = c.dampening;
        RigidBody moving = RbBody({0, 5, 0}, {1, 1, 1}, 1.0f);
        moving.m_velocity = Vector3{1.0f, 0.0f, 0.0f};
        moving.m_flags = c.flags;
        moving.m_friction = c.friction;
        // BeginStep clears the contact flag, so friction is tried with the
        // time step alone.
        auto bodies = Upload(std::vector<RigidBody>{moving});
        auto count = Count(1);
        m_ctx.m_timeStep = h;
        if (c.flags == 0)
            m_solver->BeginStep(m_ctx, bodies, Upload(std::vector<RigidBody>{moving}), count);
        m_solver->TimeStep(m_ctx, bodies, count);
        const RigidBody got = ReadBack<RigidBody>(bodies)[0];
        EXPECT_NEAR(got.m_velocity.x, c.kept, 1e-6f);
    }
    // A body without mass neither divides by zero nor turns into NaN.
    m_solver->m_gravity = 9.8f;
    const RigidBody massless = OneSubStep({RbBody({0, 1, 0}, {0, 0, 0}, 0.0f)}, h)[0];
    EXPECT_TRUE(std::isfinite(massless.m_position.y));
    EXPECT_TRUE(std::isfinite(massless.m_velocity.y));
}

TEST_F(RigidBodySolverGLTest, AStepWithoutTimeLeavesTheBodiesAndRestoresTheTimeDelta)
{
    RB_NEEDS_DEVICE();
    // With the floor off and no inputs, gravity is all that can move the body. The gravity is the
    // solver's own default, which the values at the end show to be 10.
    m_solver->m_floorEnabled = 0;
    auto original = Upload(std::vector<RigidBody>{RbBody({0, 3, 0}, {1, 1, 1}, 1.0f)});
    auto count = Count(1);
    for (float dt : {0.0f, -1.0f})
    {
        SCOPED_TRACE(dt);
        // The lease wraps a buffer that belongs to the test. Step may replace what the lease
        // holds, so comparing it with the original shows whether any sub-step ran.
        D3D11::StructuredBufferLease bodies = D3D11::StructuredBufferLease::Unpooled(original);
        m_ctx.m_timeStep = dt;
        m_solver->Step(bodies, count, m_ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(bodies.Get(), original.Get());
        // Step changes the time delta in the shared context while it runs its sub-steps, so later
        // users of the context depend on it being put back, even when no sub-step was run.
        EXPECT_EQ(m_ctx.m_timeStep, dt);
        EXPECT_EQ(ReadBack<RigidBody>(original)[0].m_position.y, 3.0f);
    }
    // 1/60 s: five sub-steps of 1/300 s, each in a new buffer.
    D3D11::StructuredBufferLease bodies = D3D11::StructuredBufferLease::Unpooled(original);
    m_ctx.m_timeStep = 1.0f / 60.0f;
    m_solver->Step(bodies, count, m_ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
    ASSERT_NE(bodies.Get(), original.Get());
    const RigidBody got = ReadBack<RigidBody>(bodies)[0];
    // v_k = -10 k h, y falls by h^2 g (1 + 2 + ... + 5).
    const float h = 1.0f / 300.0f;
    // In numbers, the velocity is -50 / 300 = -0.1667 and the height is 3 - 150 / 90000 = 2.99833.
    // The mass is 1, so the scaled velocity and the speed are the same.
    EXPECT_NEAR(got.m_velocity.y, -10.0f * 5.0f * h, 1e-5f);
    EXPECT_NEAR(got.m_position.y, 3.0f - 10.0f * h * h * 15.0f, 1e-5f);
}

TEST_F(RigidBodySolverGLTest, EachSubStepRunsTheActiveAffectorsAndCollidersOfTheInputs)
{
    RB_NEEDS_DEVICE();
    m_solver->m_floorEnabled = 0;
    m_solver->m_gravity = 0.0f;
    auto points = Points({{1, 0, 0, 0}, {-1, 0, 0, 0}});
    // This body's point sits at x = 1, and the other body is a unit sphere around x = 1.5. The
    // point is 0.5 from that centre and so 0.5 deep. The bounding radii add up to 3, well over the
    // distance of 1.5, so the two are paired.
    RigidBody own = RbBody({0, 0, 0}, {1, 1, 1}, 1.0f, 0, 1);
    own.m_radius = 1.5f;
    RigidBody other = RbBody({1.5f, 0, 0}, {1, 1, 1}, 1.0f, 1, 1);
    other.m_radius = 1.5f;
    auto start = Upload(std::vector<RigidBody>{own});
    auto count = Count(1);
    auto others = Upload(std::vector<RigidBody>{other});

    // Each probe stands for one case: active, switched off, handling collisions itself, offering a
    // body set, and past its end time.
    RbStepProbe affector, disabled, collider, bodySet, ended;
    disabled.m_enabled = 0;
    ended.m_endTime = 0;
    bodySet.m_collides = false;
    bodySet.m_set = {others, count, points, nullptr};
    // Declared after the probes they list, so they are destroyed first and never outlive their
    // nodes.
    Core::NodeInput affectors("Rigid Body Affectors", 1000), colliders("Rigid Bodies", 1000);
    for (RbStepProbe* node : {&affector, &disabled, &ended})
        affectors.AddNode(node);
    for (RbStepProbe* node : {&collider, &bodySet})
        colliders.AddNode(node);

    D3D11::StructuredBufferLease bodies = D3D11::StructuredBufferLease::Unpooled(start);
    m_ctx.m_timeStep = 1.0f / 60.0f;
    m_solver->Step(bodies, count, m_ctx, &affectors, &colliders, points, nullptr, nullptr, 0);
    // One call for each of the five sub-steps of 1/300 s in 1/60 s. The same number is expected
    // from the body set further down, which is asked anew in every sub-step although it always
    // declines.
    EXPECT_EQ(affector.m_forces, 5);
    EXPECT_EQ(disabled.m_forces + ended.m_forces, 0);
    EXPECT_EQ(collider.m_collisions, 5);
    EXPECT_EQ(bodySet.m_collisions, 5);
    // The other set's body pushed it out by the depth, 0.5, in the first
    // sub-step; after that the two only touch.
    const RigidBody got = ReadBack<RigidBody>(bodies)[0];
    EXPECT_NEAR(got.m_position.x, -0.5f, 1e-5f);
    // BeginStep clears the flag in each sub-step and a mere touch does not set it again, so only
    // the first sub-step saw a contact.
    EXPECT_EQ(got.m_flags & kInContact, 0u);
}

TEST_F(RigidBodySolverGLTest, TheFloorLiftsALowPointAndMarksContact)
{
    RB_NEEDS_DEVICE();
    m_solver->m_gravity = 0.0f;
    // One point 0.01 below the floor, the other well above it; a second
    // body rests with its low point exactly on the floor.
    auto points = Points({{0, -1, 0, 0}, {0, 1, 0, 0}});
    const std::vector<RigidBody> start = {RbBody({0, 0.99f, 0}, {1, 1, 1}, 1.0f, 0, 2),
                                          RbBody({3, 1.0f, 0}, {1, 1, 1}, 1.0f, 0, 2),
                                          RbBody({6, 50.0f, 0}, {1, 1, 1}, 1.0f, 0, 2)};
    auto bodies = Upload(start);
    auto count = Count(3);
    m_solver->ApplyFloorPlane(m_ctx, bodies, count, 0.0f, 1.0f, points);
    const std::vector<RigidBody> touched = ReadBack<RigidBody>(bodies);
    EXPECT_EQ(touched[0].m_collisionWeightSum, 1.0f);
    EXPECT_NEAR(touched[0].m_collisionPositionOffset.y, 0.01f, 1e-6f);
    EXPECT_EQ(touched[0].m_flags & kInContact, kInContact);
    // Exactly on the floor: no response, but the contact flag.
    EXPECT_EQ(touched[1].m_collisionWeightSum, 0.0f);
    EXPECT_EQ(touched[1].m_flags & kInContact, kInContact);
    // Beyond radius + cull radius: untouched.
    EXPECT_EQ(std::memcmp(&touched[2], &start[2], sizeof(RigidBody)), 0);

    m_solver->TimeStep(m_ctx, bodies, count);
    const RigidBody rested = ReadBack<RigidBody>(bodies)[0];
    // TimeStep moves the body by the gathered offset, 0.99 + 0.01 = 1. The push adds no velocity,
    // and the weight is cleared so that the next sub-step does not count it again.
    EXPECT_NEAR(rested.m_position.y, 1.0f, 1e-6f);
    EXPECT_EQ(rested.m_velocity.y, 0.0f);
    EXPECT_EQ(rested.m_collisionWeightSum, 0.0f);
}

TEST_F(RigidBodySolverGLTest, AnalyticCollidersPushPenetratingBodiesOut)
{
    RB_NEEDS_DEVICE();
    // Identity matrices leave the collider at the origin and unscaled, so the offsets below can be
    // read directly as world distances.
    Core::Matrix identity;
    // A single shape point at the body's centre.
    auto points = Points({{0, 0, 0, 0}});
    auto count = Count(1);
    // Runs one collider on one new body, so no result depends on an earlier call. The size stays
    // small while the bounding radius is set apart from it, which lets a case change the culling
    // without moving the shape point.
    auto run = [&](auto apply, Vector3 position, float radius = 1.0f) {
        RigidBody body = RbBody(position, {0.1f, 0.1f, 0.1f}, 1.0f, 0, 1);
        body.m_radius = radius;
        auto bodies = Upload(std::vector<RigidBody>{body});
        // The collider calls take no shape points of their own and use those of this call, so it
        // has to come first. At a height of -100 the floor is out of reach of the bodies tested
        // here.
        m_solver->ApplyFloorPlane(m_ctx, bodies, count, -100.0f, 0.0f, points); // binds the points
        apply(bodies.Get());
        return ReadBack<RigidBody>(bodies)[0];
    };
    auto sphere = [&](D3D11::StructuredBuffer* b) {
        m_solver->ApplySphere(m_ctx, b, count, identity, identity, 1.0f, 0.0f, m_physics);
    };
    auto hull = [&](D3D11::StructuredBuffer* b) {
        m_solver->ApplyConvexHull(m_ctx, b, count, identity, identity, nullptr, 0.0f, m_physics);
    };
    auto box = [&](D3D11::StructuredBuffer* b) {
        m_solver->ApplyBox(m_ctx, b, count, identity, identity, Vector3{1, 1, 1}, 0.0f, m_physics);
    };

    const RigidBody inSphere = run(sphere, {0.5f, 0, 0});
    EXPECT_EQ(inSphere.m_collisionWeightSum, 1.0f);
    // The point lies 0.5 from the centre of a sphere of radius 1 and leaves along its own
    // direction, so the offset is +0.5 in x.
    EXPECT_NEAR(inSphere.m_collisionPositionOffset.x, 0.5f, 1e-5f);
    EXPECT_EQ(inSphere.m_flags & kInContact, kInContact);
    // A hull without planes is the unit sphere.
    const RigidBody inHull = run(hull, {0.5f, 0, 0});
    EXPECT_EQ(inHull.m_collisionWeightSum, 1.0f);
    EXPECT_NEAR(inHull.m_collisionPositionOffset.x, inSphere.m_collisionPositionOffset.x, 1e-6f);
    EXPECT_NEAR(inHull.m_collisionPositionOffset.y, 0.0f, 1e-6f);
    // The box's exact distance: 0.5 inside along x.
    const RigidBody inBox = run(box, {0.5f, 0, 0});
    EXPECT_EQ(inBox.m_collisionWeightSum, 1.0f);
    EXPECT_NEAR(inBox.m_collisionPositionOffset.x, 0.5f, 1e-5f);
    // On the surface: nothing; outside the cull distance: nothing.
    for (Vector3 position : {Vector3{1.0f, 0, 0}, Vector3{2.0f, 2.0f, 0}})
    {
        EXPECT_EQ(run(sphere, position).m_collisionWeightSum, 0.0f);
        // Unlike the floor, which flags a point lying exactly on it, a sphere leaves the flags at
        // 0 when the point is on its surface.
        EXPECT_EQ(run(sphere, position).m_flags, 0u);
        EXPECT_EQ(run(box, position).m_collisionWeightSum, 0.0f);
    }
    // The same point as in the first case, inside the sphere, but the body's bounding radius of
    // 0.4 does not reach the collider's centre 0.5 away. With a cull radius of 0 the body is
    // skipped before its points are looked at.
    EXPECT_EQ(run(sphere, {0.5f, 0, 0}, 0.4f).m_collisionWeightSum, 0.0f);
    // A hull of the six planes of the unit cube acts as the box.
    auto cube = Points({{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}});
    const RigidBody inCube = run([&](D3D11::StructuredBuffer* b) {
        m_solver->ApplyConvexHull(m_ctx, b, count, identity, identity, cube, 0.0f, m_physics);
    }, {0.5f, 0.2f, 0});
    // At (0.5, 0.2, 0) the nearest face is 0.5 away in x, against 0.8 in y. The push goes through
    // that face alone and leaves y as it is.
    EXPECT_NEAR(inCube.m_collisionPositionOffset.x, 0.5f, 1e-5f);
    EXPECT_NEAR(inCube.m_collisionPositionOffset.y, 0.0f, 1e-5f);
}

// The box collider's distance, as the shared header computes it.
TEST_F(RigidBodySolverGLTest, TheBoxDistanceIsTheExactSignedDistance)
{
    RB_NEEDS_DEVICE();
    // A compute shader of a single thread that calls the header's own function, so the test
    // measures the code the collider uses and not a copy of it.
    const std::string text = R"(
#include "RigidBodyFunctions.h"
RWStructuredBuffer<float> Out : PROBEOUT;
[numthreads(1, 1, 1)] void CS()
{
    Out[0] = BoxDistance(float3(2, 0, 0), float3(1, 1, 1));
    Out[1] = BoxDistance(float3(0.5, 0, 0), float3(1, 1, 1));
    Out[2] = BoxDistance(float3(2, 2, 0), float3(1, 1, 1));
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";
    auto probe = Core::MakeRefAdopted(new BaseShader);
    // Resolves the include inside the text. It is passed by address and so has to live through the
    // compile.
    ShaderInclude include;
    ASSERT_TRUE(probe->CreateFromMemory("RigidBodyBoxProbe.fx", text.data(), text.size(), &include, nullptr, 0))
        << probe->GetLastError();
    // Filled with -1, which is none of the expected results, so a slot the shader did not write is
    // noticed.
    auto out = Upload(std::vector<float>{-1, -1, -1});
    ASSERT_TRUE(probe->SetTechnique(probe->GetTechniqueByName("Probe")));
    // The buffer is bound by its semantic, PROBEOUT, and not by the variable name Out.
    probe->SetWritable("PROBEOUT", out.Get());
    probe->Dispatch(m_ctx, 1, 1, 1);
    const std::vector<float> got = ReadBack<float>(out);
    // The points lie outside a face, inside, and outside an edge. The last is 1 away in both x and
    // y, so its distance is the square root of 2. Taking the larger axis alone would give 1.
    EXPECT_NEAR(got[0], 1.0f, 1e-6f);
    EXPECT_NEAR(got[1], -0.5f, 1e-6f);
    EXPECT_NEAR(got[2], 1.4142136f, 1e-6f);
}

TEST_F(RigidBodySolverGLTest, OverlappingBoundsArePairedButNeverABodyWithItself)
{
    RB_NEEDS_DEVICE();
    // Returns the index pairs the solver lists, own body first and other body second. The buffer
    // holds them as consecutive words, and only as many as the count says are valid. They are
    // sorted because the order in which GPU threads append them is not fixed. Missing buffers give
    // an empty list.
    auto pairsOf = [&](D3D11::StructuredBuffer* own, D3D11::StructuredBuffer* ownCount, D3D11::StructuredBuffer* other,
                       D3D11::StructuredBuffer* otherCount) {
        D3D11::StructuredBufferLease pairs, pairCount;
        m_solver->GenerateNeighbourList(m_ctx, own, ownCount, other, otherCount, pairs, pairCount);
        std::vector<std::pair<uint32_t, uint32_t>> listed;
        if (!pairs || !pairCount)
            return listed;
        const uint32_t n = ReadBack<uint32_t>(pairCount)[0];
        const std::vector<uint32_t> words = ReadBack<uint32_t>(pairs);
        for (uint32_t i = 0; i < n && 2 * i + 1 < words.size(); ++i)
            listed.emplace_back(words[2 * i], words[2 * i + 1]);
        std::sort(listed.begin(), listed.end());
        return listed;
    };
    RigidBody a = RbBody({0, 0, 0}, {1, 1, 1}, 1.0f);
    a.m_radius = 1.0f;
    RigidBody near = a;
    // The radii add up to 2, so 1.9 away overlaps the first body and 2.1 away does not. The second
    // and third bodies are about 2.83 apart and do not meet either.
    near.m_position = Vector3{1.9f, 0, 0};
    RigidBody far = a;
    far.m_position = Vector3{0, 2.1f, 0};
    auto own = Upload(std::vector<RigidBody>{a, near, far});
    auto ownCount = Count(3);
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    // Each overlap is listed in both directions, because a pair only affects its first body.
    EXPECT_EQ(pairsOf(own, ownCount, own, ownCount), (Pairs{{0, 1}, {1, 0}}));
    // Against another set equal indices may pair.
    auto other = Upload(std::vector<RigidBody>{a, near, far});
    EXPECT_EQ(pairsOf(own, ownCount, other, ownCount), (Pairs{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}}));
    // Only live bodies take part.
    auto one = Count(1);
    // With an own count of 1 the search stops after the first body, although the buffer holds
    // three.
    EXPECT_EQ(pairsOf(own, one, other, ownCount), (Pairs{{0, 0}, {0, 1}}));

    // A body made of (r, r, r) has the bounding radius r sqrt 3.
    D3D11::StructuredBufferLease made;
    // The radius is the length of the size, 0.866 for (0.5, 0.5, 0.5), times the factor passed
    // after it, here 1.
    m_solver->InitRigidBody(made, m_ctx, m_physics, Vector3{0.5f, 0.5f, 0.5f}, 1.0f, 0, 0);
    ASSERT_TRUE(made);
    EXPECT_NEAR(ReadBack<RigidBody>(made)[0].m_radius, 0.5f * kSqrt3, 1e-6f);
}

TEST_F(RigidBodySolverGLTest, ContactsMoveOnlyTheFirstBodyAndSumEveryPair)
{
    RB_NEEDS_DEVICE();
    // Spheres of radius 1 (no planes) with one point each, facing the
    // other body along x.
    auto points = Points({{1, 0, 0, 0}, {-1, 0, 0, 0}});
    RigidBody left = RbBody({0, 0, 0}, {1, 1, 1}, 1.0f, 0, 1);
    left.m_radius = 1.5f;
    // Still led by its clone until its first contact.
    left.m_flags = kInitialKinematic;
    RigidBody right = RbBody({1.5f, 0, 0}, {1, 1, 1}, 1.0f, 1, 1);
    right.m_radius = 1.5f;
    // Solves one set against another or against itself and returns the bodies that were written.
    // The solver reads from one copy of the bodies and writes to another, so a pair does not see
    // the response of a pair solved earlier.
    auto solve = [&](const std::vector<RigidBody>& own, const std::vector<RigidBody>& others, bool self) {
        auto previous = Upload(own);
        auto target = Upload(own);
        // For a self solve this is the very buffer of the previous bodies. Only then does the
        // solver take the two sets as one. The empty list passed in that case is never uploaded.
        auto otherBodies = self ? previous : Upload(others);
        auto count = Count(uint32_t(own.size()));
        auto otherCount = self ? count : Count(uint32_t(others.size()));
        m_solver->SolveContacts(
            {&m_ctx, target, previous, count, otherBodies, otherCount, points, nullptr, points, nullptr});
        // The other bodies are input only and must come back unchanged to the last byte.
        EXPECT_EQ(std::memcmp(ReadBack<RigidBody>(otherBodies).data(), (self ? own : others).data(),
                              sizeof(RigidBody) * (self ? own : others).size()),
                  0);
        return ReadBack<RigidBody>(target);
    };

    // Against another set: the left body is pushed to -x, the other set
    // stays as it was.
    const RigidBody pushed = solve({left}, {right}, false)[0];
    EXPECT_EQ(pushed.m_collisionWeightSum, 1.0f);
    EXPECT_LT(pushed.m_collisionPositionOffset.x, 0.0f);
    // The whole word is compared: the first contact sets the contact bit and also clears the bit
    // that let the clone lead the body.
    EXPECT_EQ(pushed.m_flags, kInContact);
    // In a self solve both respond, each away from the other.
    const std::vector<RigidBody> both = solve({left, right}, {}, true);
    EXPECT_EQ(both[0].m_collisionWeightSum, 1.0f);
    EXPECT_EQ(both[1].m_collisionWeightSum, 1.0f);
    EXPECT_LT(both[0].m_collisionPositionOffset.x, 0.0f);
    EXPECT_GT(both[1].m_collisionPositionOffset.x, 0.0f);
    // Touching at distance 0 gives nothing.
    RigidBody touching = right;
    // The left body's point at x = 1 is now exactly 1 from the centre at x = 2, so its depth is 0.
    // The bounds still overlap, 3 against 2, which means the pair reaches the contact solve and is
    // turned down there.
    touching.m_position = Vector3{2.0f, 0, 0};
    const RigidBody apart = solve({left}, {touching}, false)[0];
    EXPECT_EQ(apart.m_collisionWeightSum, 0.0f);
    // Without a response the body also stays under its clone's lead.
    EXPECT_EQ(apart.m_flags, kInitialKinematic);
    // 64 pairs of one body at once: every share counts.
    const std::vector<RigidBody> crowd(64, right);
    const RigidBody summed = solve({left}, crowd, false)[0];
    // The pairs add to the same body from many threads, and one lost addition would leave the sum
    // below 64.
    EXPECT_EQ(summed.m_collisionWeightSum, 64.0f);
    EXPECT_NEAR(summed.m_collisionPositionOffset.x, 64.0f * pushed.m_collisionPositionOffset.x, 1e-4f);
}

// More own bodies and more pairs than one dispatch axis holds: both the
// pair search and the contact solve fold their groups into rows and still
// reach the last body and the last pair.
TEST_F(RigidBodySolverGLTest, FoldedDispatchesReachBodiesAndPairsPastOneAxis)
{
    RB_NEEDS_DEVICE();
    // D3D11 allows 65,535 thread groups along one axis of a dispatch. Both the 65,600 bodies and
    // the 65,598 pairs that overlap lie just past that.
    constexpr uint32_t kBodies = 65600;
    auto points = Points({{1, 0, 0, 0}, {-1, 0, 0, 0}});
    RigidBody near = RbBody({0, 0, 0}, {1, 1, 1}, 1.0f, 0, 1);
    near.m_radius = 1.5f;
    std::vector<RigidBody> own(kBodies, near);
    // Every body but the last two overlaps the single other body; those
    // two lie far away.
    own[kBodies - 2].m_position = Vector3{500, 0, 0};
    own[kBodies - 1].m_position = Vector3{-500, 0, 0};
    // This is the last body that must be reached, at index 65,597 and so past the first row. Its
    // small shift still leaves its point 0.4 from the other body's centre and inside the sphere.
    own[kBodies - 3].m_position = Vector3{0.1f, 0, 0};
    RigidBody other = RbBody({1.5f, 0, 0}, {1, 1, 1}, 1.0f, 1, 1);
    other.m_radius = 1.5f;
    auto previous = Upload(own);
    auto target = Upload(own);
    auto count = Count(kBodies);
    auto others = Upload(std::vector<RigidBody>{other});
    auto otherCount = Count(1);
    m_solver->SolveContacts({&m_ctx, target, previous, count, others, otherCount, points, nullptr, points, nullptr});
    const std::vector<RigidBody> got = ReadBack<RigidBody>(target);
    uint32_t touched = 0;
    for (uint32_t i = 0; i < kBodies; ++i)
        touched += got[i].m_collisionWeightSum == 1.0f ? 1 : 0;
    // Only a weight of exactly 1 is counted, so a pair that is left out and a pair that is solved
    // twice at the seam of two rows both fail here.
    EXPECT_EQ(touched, kBodies - 2);
    EXPECT_EQ(got[kBodies - 3].m_collisionWeightSum, 1.0f);
    EXPECT_EQ(got[kBodies - 1].m_collisionWeightSum, 0.0f);
}

// 2,049 x 2,049 candidate pairs exceed what one solve consumes: the list is
// capped (and said so once), the bodies far apart pair with nobody.
TEST_F(RigidBodySolverGLTest, ThePairListIsCappedAndTheCapReportedOnce)
{
    RB_NEEDS_DEVICE();
    // Every body is a candidate against every body, which makes 4,198,401 combinations.
    constexpr uint32_t kBodies = 2049;
    std::vector<RigidBody> spread;
    for (uint32_t i = 0; i < kBodies; ++i)
        spread.push_back(RbBody({float(i) * 10.0f, 0, 0}, {1, 1, 1}, 1.0f));
    auto bodies = Upload(spread);
    auto count = Count(kBodies);
    // Take hands over what has come in since the last call, so each pass of the loop sees new
    // reports only. They are picked out by their text because reading a buffer back makes a report
    // of its own.
    TestSupport::ReportCapture reports;
    for (int frame = 0; frame < 2; ++frame)
    {
        D3D11::StructuredBufferLease pairs, pairCount;
        m_solver->GenerateNeighbourList(m_ctx, bodies, count, bodies, count, pairs, pairCount);
        ASSERT_TRUE(pairs && pairCount);
        // The list is allocated at the full cap, since its size follows the candidates and not the
        // pairs found.
        EXPECT_EQ(pairs->m_elementCount, RigidBodySolver::kMaxPairs);
        size_t capReports = 0;
        for (const TestSupport::CapturedReport& report : reports.Take())
            capReports += report.text.find("candidate pairs") != std::string::npos ? 1 : 0;
        EXPECT_EQ(capReports, frame == 0 ? 1u : 0u);
        // The bodies stand 10 apart and their radii add up to 3.46, so no candidate becomes a
        // pair.
        EXPECT_EQ(ReadBack<uint32_t>(pairCount)[0], 0u);
    }
}

TEST_F(RigidBodySolverGLTest, VisualiseDrawsBoxesColouredByContact)
{
    RB_NEEDS_DEVICE();
    BindTarget(64);
    // An identity matrix makes world positions clip positions: x = -0.5 falls on column 16 of 64,
    // x = 0.5 on column 48, and z = 0.5 lies inside the depth range.
    m_ctx.m_viewProjection.SetIdentity();
    RigidBody touching = RbBody({-0.5f, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, 1.0f);
    touching.m_flags = kInContact;
    // Its shape points: the centre, within the sphere (white), and one
    // well outside it (red), above the box.
    const RigidBody free = RbBody({0.5f, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, 1.0f, 0, 2);
    // Points are in units of the body's size. The second one is drawn 2 x 0.2 = 0.4 above the
    // centre, clear of the box, which ends at 0.2.
    auto points = Points({{0, 0, 0, 0}, {0, 2, 0, 0}});
    // Lies in the buffer but past the count of 2, so nothing of it may be drawn. It would cover
    // the middle columns, which the other two boxes leave free.
    const RigidBody pastCount = RbBody({0, 0, 0.5f}, {0.1f, 0.1f, 0.1f}, 1.0f);
    auto bodies = Upload(std::vector<RigidBody>{touching, free, pastCount});
    auto count = Count(2);
    m_solver->Visualise(m_ctx, bodies, count, points, nullptr);
    const std::vector<uint8_t> pixels = Read(*m_target->m_texture);
    uint32_t reddish = 0, bluish = 0, centre = 0, white = 0, red = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * 64 + x) * 4];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                continue;
            // Pure white and pure red belong to the shape points. They are taken out first,
            // because the box colours checked below would reject them.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
            {
                ++white;
                continue;
            }
            if (p[0] == 255 && p[1] == 0 && p[2] == 0)
            {
                ++red;
                continue;
            }
            // A box in contact is (255, 128, 128) and a free one (128, 128, 255). The half
            // intensities may round either way, hence the tolerance of 1.
            const bool isReddish = p[0] == 255 && std::abs(p[1] - 128) <= 1 && std::abs(p[2] - 128) <= 1;
            const bool isBluish = p[2] == 255 && std::abs(p[0] - 128) <= 1 && std::abs(p[1] - 128) <= 1;
            EXPECT_TRUE(isReddish || isBluish) << x << ", " << y;
            // These columns hold the box past the count, about 29 to 35, with some margin. Outside
            // them the left half can only be the touching body and the right half the free one.
            if (x >= 26 && x < 38)
                ++centre;
            else if (x < 32)
                reddish += isReddish ? 1 : 0;
            else
                bluish += isBluish ? 1 : 0;
        }
    EXPECT_GT(reddish, 10u);
    EXPECT_GT(bluish, 10u);
    EXPECT_EQ(centre, 0u);
    // Each shape point covers exactly one pixel.
    EXPECT_EQ(white, 1u);
    EXPECT_EQ(red, 1u);
}

TEST_F(RigidBodySolverGLTest, ASingleBodyIsMadeFromItsSizeAndReadBackAsATransform)
{
    RB_NEEDS_DEVICE();
    m_physics.m_density.m_currentValue = 2.0f;
    m_ctx.m_worldMatrix.SetTranslation(4.0f, 5.0f, 6.0f);
    D3D11::StructuredBufferLease body;
    // The position comes from the world matrix in the context, which is why that is set first. The
    // mass is the density times the volume, 2 x 1 x 2 x 3 = 12, and the radius is the length of
    // the size, 3.7417, times the square root of 3.
    m_solver->InitRigidBody(body, m_ctx, m_physics, Vector3{1, 2, 3}, kSqrt3, 384, 6);
    ASSERT_TRUE(body);
    const RigidBody made = ReadBack<RigidBody>(body)[0];
    EXPECT_FLOAT_EQ(made.m_mass, 12.0f);
    EXPECT_NEAR(made.m_radius, 6.4807407f, 1e-5f);
    EXPECT_EQ(made.m_position.x, 4.0f);
    EXPECT_EQ(made.m_position.z, 6.0f);
    EXPECT_EQ(made.m_pointBufferCount, 384u);
    EXPECT_EQ(made.m_planeBufferCount, 6u);
    EXPECT_EQ(made.m_rotQuat.w, 1.0f);

    auto placed = Upload(std::vector<RigidBody>{RbBody({1, 2, 3}, {1, 1, 1}, 1.0f)});
    // With an identity inverse world the result is the body's own pose and nothing else.
    m_ctx.m_inverseWorld.SetIdentity();
    D3D11::StructuredBufferLease transform, inverseTranspose;
    m_solver->UpdateFromRigidBody(transform, inverseTranspose, m_ctx, placed);
    ASSERT_TRUE(transform && inverseTranspose);
    const std::vector<float> m = ReadBack<float>(transform);
    // The translation stands at the end of each of the first three rows, the transpose of the
    // layout Core::Matrix uses. The last row is all zero, including its last element.
    const float expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
    // The inverse transpose of the same matrix with its last element 1.
    const std::vector<float> it = ReadBack<float>(inverseTranspose);
    // Inverting a pure move negates it, and transposing carries it into the last row as (-1, -2,
    // -3, 1).
    const float expectedInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(it[i], expectedInverse[i], 1e-6f) << i;
}

TEST_F(RigidBodySolverGLTest, ClonesBecomeBodiesThatKeepTheirStateByIdentity)
{
    RB_NEEDS_DEVICE();
    Core::Matrix cloner;
    // The identities start at 10, so a body's identity cannot be mistaken for its place in the
    // buffer.
    std::vector<CloneInstance> clones = {RbClone({1, 0, 0}, 10, 0), RbClone({2, 0, 0}, 11, 1),
                                         RbClone({3, 0, 0}, 12, 2), RbClone({4, 0, 0}, 13, 3)};
    // A parent transform that moves its clone by (0, 10, 0), stored as the
    // rows the cloners write.
    clones[3].m_parentTransform = Core::Matrix(1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1, 0, 0, 0, 0, 1);
    auto cloneBuffer = Upload(clones);
    auto cloneCount = Count(4);
    D3D11::StructuredBufferLease bodies, count;
    m_solver->InitRigidBodiesFromClones(bodies, count, m_ctx, cloneBuffer, cloneCount, cloner, true, m_physics, 1.0f);
    ASSERT_TRUE(bodies && count);
    EXPECT_EQ(ReadBack<uint32_t>(count)[0], 4u);
    // Finds a body by its identity, because the order of bodies in the buffer is not promised. It
    // reads the current count on each call, so it also works after the update has replaced the
    // buffers. A missing body is recorded as a failure and an empty one is returned, which lets
    // the remaining checks run.
    auto byId = [&](D3D11::StructuredBuffer* buffer, uint32_t id) {
        const uint32_t live = ReadBack<uint32_t>(count)[0];
        for (const RigidBody& b : ReadBack<RigidBody>(buffer))
            if (b.m_id == id && live > 0)
                return b;
        ADD_FAILURE() << "no body " << id;
        return RigidBody{};
    };
    EXPECT_EQ(byId(bodies, 13).m_position.y, 10.0f);
    EXPECT_EQ(byId(bodies, 10).m_flags, kInitialKinematic);

    // Two shapes: objects 0, 1, 2, 3 take shapes 0, 1, 0, 1.
    auto shapes = Upload(std::vector<uint32_t>{0, 2, 0, 0, 2, 3, 0, 6});
    m_solver->AssignBodyShapes(m_ctx, bodies, count, nullptr, nullptr, shapes, 2);
    for (uint32_t id = 10; id < 14; ++id)
        EXPECT_EQ(byId(bodies, id).m_pointBufferCount, (id - 10) % 2 == 0 ? 2u : 3u) << id;

    // Next frame: clone 11 is gone, 14 is new, 10 moved (and still follows
    // its clone), 12 was released by a contact and keeps its own motion.
    {
        // The state lives on the GPU, so it is read, changed and written back as a whole. The read
        // covers the full capacity, which is what an update without a box replaces.
        std::vector<RigidBody> state = ReadBack<RigidBody>(bodies);
        for (RigidBody& b : state)
            if (b.m_id == 12)
            {
                b.m_flags = 0;
                b.m_position = Vector3{30, 0, 0};
            }
        m_context->UpdateSubresource(bodies->m_buffer.Get(), 0, nullptr, state.data(), 0, 0);
    }
    clones = {RbClone({1.5f, 0, 0}, 10), RbClone({3, 0, 0}, 12), RbClone({4, 0, 0}, 13), RbClone({7, 0, 0}, 14)};
    auto nextClones = Upload(clones);
    // Both leases are inputs and outputs: the old bodies are matched with the new clones by
    // identity, and the leases then refer to the new set.
    m_solver->UpdateRigidBodiesFromClones(bodies, count, m_ctx, nextClones, cloneCount, cloner, m_physics, 1.0f);
    EXPECT_EQ(ReadBack<uint32_t>(count)[0], 4u);
    std::vector<uint32_t> ids;
    for (const RigidBody& b : ReadBack<RigidBody>(bodies))
        ids.push_back(b.m_id);
    std::sort(ids.begin(), ids.end());
    // The buffer holds exactly one body per clone, so 11 is really gone and does not linger behind
    // the count.
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 12, 13, 14}));
    const RigidBody followed = byId(bodies, 10);
    EXPECT_EQ(followed.m_position.x, 1.5f);
    // The velocity is the distance the clone moved, 1.5 - 1 = 0.5, and is not divided by the time
    // step.
    EXPECT_FLOAT_EQ(followed.m_velocity.x, 0.5f);
    // The new clone records carry no shape, so the point count of 2 shows that the assigned shape
    // was taken over from the old body.
    EXPECT_EQ(followed.m_pointBufferCount, 2u);
    EXPECT_EQ(byId(bodies, 12).m_position.x, 30.0f);
    const RigidBody fresh = byId(bodies, 14);
    EXPECT_EQ(fresh.m_position.x, 7.0f);
    // A new body has no earlier position to take a velocity from, so it starts at rest although
    // its clone is at 7.
    EXPECT_EQ(fresh.m_velocity.x, 0.0f);
    EXPECT_EQ(fresh.m_flags, 0u);
}

TEST_F(RigidBodySolverGLTest, BodiesWriteTheirPosesBackIntoTheirClones)
{
    RB_NEEDS_DEVICE();
    Core::Matrix cloner;
    // The clones are in the order 3, 4 and the bodies in the order 4, 3, so copying by position
    // instead of identity would swap the poses. The last identity is the first one past the end of
    // the map.
    std::vector<CloneInstance> clones = {RbClone({0, 0, 0}, 3), RbClone({0, 0, 0}, 4),
                                         RbClone({9, 9, 9}, RigidBodySolver::kReindexEntries)};
    clones[0].m_clonedObjectIndexAndFlags = 5;
    auto cloneBuffer = Upload(clones);
    auto cloneCount = Count(3);
    RigidBody turned = RbBody({1, 2, 3}, {1, 1, 1}, 1.0f);
    turned.m_id = 4;
    // A turn of 120 degrees about the diagonal (1, 1, 1), which equals the quarter turns about x
    // and y expected at the end.
    turned.m_rotQuat = Vector4{0.5f, 0.5f, 0.5f, 0.5f};
    RigidBody plain = RbBody({-1, 2, 5}, {1, 1, 1}, 1.0f);
    plain.m_id = 3;
    RigidBody outside = RbBody({7, 7, 7}, {1, 1, 1}, 1.0f);
    outside.m_id = RigidBodySolver::kReindexEntries;
    auto bodies = Upload(std::vector<RigidBody>{turned, plain, outside});
    auto count = Count(3);
    D3D11::StructuredBufferLease reindex = m_solver->ReindexRigidBodies(m_ctx, bodies, count, cloneBuffer, cloneCount);
    ASSERT_TRUE(reindex);
    const std::vector<uint32_t> map = ReadBack<uint32_t>(reindex);
    ASSERT_EQ(map.size(), size_t(RigidBodySolver::kReindexEntries));
    // The map is indexed by identity and holds the body's place in the buffer. Identities without
    // a body hold kNoBody, so that 0 remains a valid place.
    EXPECT_EQ(map[4], 0u);
    EXPECT_EQ(map[3], 1u);
    EXPECT_EQ(map[0], RigidBodySolver::kNoBody);
    m_solver->UpdateClonesFromRigidBodies(m_ctx, bodies, count, cloneBuffer, cloneCount, cloner, 1.0f, reindex);
    const std::vector<CloneInstance> back = ReadBack<CloneInstance>(cloneBuffer);
    EXPECT_EQ(back[0].m_position.x, -1.0f);
    EXPECT_EQ(back[0].m_position.z, 5.0f);
    // The flag is added to the word and the object index of 5 in the same word survives.
    EXPECT_EQ(back[0].m_clonedObjectIndexAndFlags, 5u | ShaderStructures::CLONE_USE_QUATERNION_ROTATION);
    EXPECT_EQ(back[0].m_rotQuat.w, 1.0f);
    EXPECT_EQ(back[0].m_rotation.x, 0.0f);
    EXPECT_EQ(back[1].m_position.y, 2.0f);
    // The software rasteriser's arc tangent is good to about 1e-5.
    EXPECT_NEAR(back[1].m_rotation.x, 1.5707964f, 1e-6f);
    EXPECT_NEAR(back[1].m_rotation.y, 1.5707964f, 1e-5f);
    EXPECT_EQ(back[1].m_rotation.z, 0.0f);
    EXPECT_NEAR(back[1].m_rotQuat.x, 0.5f, 1e-6f);
    // An identity beyond the map is never written back.
    EXPECT_EQ(std::memcmp(&back[2], &clones[2], sizeof(CloneInstance)), 0);
}

// A turned and moved cloner: the body sits at the clone's world position
// (row vectors: p times the cloner), turned by the cloner and the clone's
// own angles, and writing it back returns the clone's own placement.
TEST_F(RigidBodySolverGLTest, ClonerPlacementGoesIntoTheBodyAndComesBackOut)
{
    RB_NEEDS_DEVICE();
    Core::Matrix cloner;
    cloner.SetRotationY(1.5707964f);
    // Set after the rotation, which fills the matrix. The move is in the last row, as row vectors
    // need it.
    cloner.m[3][1] = 5.0f;
    CloneInstance clone = RbClone({1, 0, 0}, 7);
    // The clone has angles but not the quaternion flag, so its turn is taken from the angles and
    // its identity quaternion is ignored.
    clone.m_rotation = Vector3{0.3f, 0, 0};
    auto clones = Upload(std::vector<CloneInstance>{clone});
    auto cloneCount = Count(1);
    D3D11::StructuredBufferLease bodies, count;
    m_solver->InitRigidBodiesFromClones(bodies, count, m_ctx, clones, cloneCount, cloner, false, m_physics, 1.0f);
    ASSERT_TRUE(bodies && count);
    const RigidBody body = ReadBack<RigidBody>(bodies)[0];
    // The clone's position (1, 0, 0) picks the cloner's first row, and the last row adds the move
    // of 5 in y.
    EXPECT_NEAR(body.m_position.x, cloner.m[0][0] + cloner.m[3][0], 1e-6f);
    EXPECT_NEAR(body.m_position.y, 5.0f, 1e-6f);
    EXPECT_NEAR(body.m_position.z, cloner.m[0][2], 1e-6f);
    const float length = std::sqrt(body.m_rotQuat.x * body.m_rotQuat.x + body.m_rotQuat.y * body.m_rotQuat.y +
                                   body.m_rotQuat.z * body.m_rotQuat.z + body.m_rotQuat.w * body.m_rotQuat.w);
    EXPECT_NEAR(length, 1.0f, 1e-6f);
    // About 0.7 is expected, the sine of 45 degrees slightly reduced by the clone's own turn. The
    // sign is left open because a quaternion and its negative are the same rotation.
    EXPECT_GT(std::fabs(body.m_rotQuat.y), 0.5f);

    // The map has to be built first, since the write-back finds the body of clone 7 through it.
    D3D11::StructuredBufferLease reindex = m_solver->ReindexRigidBodies(m_ctx, bodies, count, clones, cloneCount);
    m_solver->UpdateClonesFromRigidBodies(m_ctx, bodies, count, clones, cloneCount, cloner, 1.0f, reindex);
    const CloneInstance back = ReadBack<CloneInstance>(clones)[0];
    EXPECT_NEAR(back.m_position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.m_position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(back.m_position.z, 0.0f, 1e-5f);
    // The clone's own turn, about x by 0.3.
    EXPECT_NEAR(back.m_rotQuat.x, std::sin(0.15f), 1e-5f);
    EXPECT_NEAR(back.m_rotQuat.w, std::cos(0.15f), 1e-5f);
    EXPECT_NEAR(back.m_rotQuat.y, 0.0f, 1e-5f);
    EXPECT_NE(back.m_clonedObjectIndexAndFlags & ShaderStructures::CLONE_USE_QUATERNION_ROTATION, 0u);
}

TEST_F(RigidBodySolverGLTest, AnEffectWithoutTheTechniquesDoesNothingAndSaysNothing)
{
    RB_NEEDS_DEVICE();
    const char* text = "float Unused : UNUSED;";
    auto empty = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(empty->CreateFromMemory("RigidBodyEmpty.fx", text, std::strlen(text), nullptr, nullptr, 0));
    // Replaces the effect for this solver only. The pointer holds no reference, so the local one
    // has to outlive its use.
    m_solver->m_effect = empty.Get();
    const std::vector<RigidBody> start = {RbBody({0, 3, 0}, {1, 1, 1}, 1.0f)};
    auto original = Upload(start);
    auto count = Count(1);
    TestSupport::ReportCapture reports;
    D3D11::StructuredBufferLease bodies = D3D11::StructuredBufferLease::Unpooled(original);
    m_ctx.m_timeStep = 1.0f / 60.0f;
    m_solver->Step(bodies, count, m_ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    m_solver->TimeStep(m_ctx, original, count);
    // The shape buffers are left at their defaults, which is enough here because no technique is
    // found to read them.
    m_solver->SolveContacts({&m_ctx, original, original, count, original, count});
    D3D11::StructuredBufferLease made;
    m_solver->InitRigidBody(made, m_ctx, m_physics, Vector3{1, 1, 1}, 1.0f, 0, 0);
    // Without a technique no body is made and the lease stays empty, which callers can test for.
    EXPECT_FALSE(made);
    // Reading back reports by itself, so the reports are counted first.
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(std::memcmp(ReadBack<RigidBody>(original).data(), start.data(), sizeof(RigidBody)), 0);
    // Cleared before the local effect is released at the end of the test, since the solver itself
    // lives on until TearDown.
    m_solver->m_effect = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
