/*
 * Drives rigid-body nodes through real GPU buffers and checks what comes back: counts, contact
 * sums, positions, shape tables and, for the root, the exact order of calls. Small builders fill
 * vectors with bodies, clones or polygons, upload them as structured buffers, run one node method
 * and read the result into a vector again. For call order, recording subclasses replace the solver
 * passes and child nodes, and append to one shared log, so that interleaving between objects can
 * be compared as a list of strings. Frames are run by hand: the manager is reset, the root submits
 * its job, and the test executes that job itself. Nodes are locals of each test, so those attached
 * to a parent are taken off it again before the test ends.
 */
#include "Fwd/RigidBodies/RigidBodyRootNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "Fwd/RigidBodies/RigidBodyShapes.h"

// The rigid-body nodes on the software rasteriser: the root's job and the
// order of its sub-steps, the collision shapes, the rigid body node's
// collisions and drawing, the force affector and the colliders, the
// effector's bodies from clones, and a sphere dropped on the floor.
namespace Halvenmark::Fwd {
namespace {

using Core::Vector3;
using Core::Vector4;
using ShaderStructures::BodyShapeOffsetCount;
using ShaderStructures::CloneInstance;
using ShaderStructures::RigidBody;

// End time given to the test nodes; the tests never move the clock near it, so a node goes quiet
// only when its active flag is cleared.
constexpr int32_t kRbLongTime = 1000000;
// Bit 3 of a body's flags. Collider tests expect it on bodies that were pushed out and expect
// flags of 0 on bodies that no point touched.
constexpr uint32_t kRbInContact = 8;

// Builds a body whose numbers are easy to follow by hand: identity rotation and unit mass, so a
// point at local (0, -0.3, 0) lies exactly 0.3 below the body's centre. The point range defaults
// to empty, which suits passes such as the forces that do not look at collision points; collider
// tests must pass a range inside the point buffer they bind.
RigidBody RbnBody(Vector3 position, float radius, uint32_t pointOffset = 0, uint32_t pointCount = 0)
{
    // Zeroing the whole struct matters: velocity, flags and the collision sums start at 0, so the
    // tests can read those sums as the contribution of a single pass.
    RigidBody body{};
    body.m_position = position;
    body.m_rotQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    body.m_size = Vector3{1.0f, 1.0f, 1.0f};
    body.m_inverseInertiaTensorAxis = Vector3{1.0f, 1.0f, 1.0f};
    body.m_radius = radius;
    body.m_mass = 1.0f;
    body.m_pointBufferOffset = pointOffset;
    body.m_pointBufferCount = pointCount;
    return body;
}

// Builds a clone whose original position and scale equal the current ones, as if no effector had
// moved it yet.
CloneInstance RbnClone(Vector3 position, uint32_t index)
{
    CloneInstance clone{};
    clone.m_position = position;
    clone.m_scale = Vector3{0.5f, 0.5f, 0.5f};
    clone.m_index = index;
    clone.m_rotQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    clone.m_origPosition = position;
    clone.m_origScale = clone.m_scale;
    return clone;
}

// Makes a buffer with one element per item and a stride of sizeof(T), filled from the vector. A
// failed creation is reported with EXPECT, because the ASSERT macros return without a value and
// cannot be used in a function that returns one.
template <typename T>
Core::Ref<D3D11::StructuredBuffer> RbnUpload(const std::vector<T>& items)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    EXPECT_TRUE(buffer->Create(uint32_t(items.size()), sizeof(T), false, true, items.data()));
    return buffer;
}

// Count buffers hold the number of bodies or clones in their first word; the other three words are
// padding set to zero.
Core::Ref<D3D11::StructuredBuffer> RbnCount(uint32_t n)
{
    return RbnUpload(std::vector<uint32_t>{n, 0, 0, 0});
}

// Copies a buffer back to the CPU. A null buffer gives an empty vector without a failure, while a
// buffer that cannot be locked fails the test and also gives an empty vector. Callers that index
// the result directly therefore need a buffer they know to be there.
template <typename T>
std::vector<T> RbnRead(D3D11::StructuredBuffer* buffer)
{
    std::vector<T> out;
    if (!buffer)
        return out;
    const void* data = buffer->LockDebugBuffer();
    EXPECT_NE(data, nullptr);
    if (!data)
        return out;
    // The count is worked out from bytes, not elements, so T need not be the type the buffer was
    // made with: the read-back test reads a transform buffer as plain floats. A buffer from
    // RbnCount has 4 elements of 4 bytes, which gives 16 / 4 = 4 words.
    out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
    std::memcpy(out.data(), data, out.size() * sizeof(T));
    // The mapped pointer is valid only until this call, so the copy has to come first.
    buffer->m_debugBuffer->Unlock();
    return out;
}

// Sets only the end time. The active flag is a separate switch, which tests use to turn a node off
// again.
void RbnMakeActive(Scenegraph::BaseNode& node)
{
    node.m_endTime = kRbLongTime;
}

// ---------------------------------------------------------------- recording doubles

using RbnLog = std::vector<std::string>;

// Names buffers for the log: a contact pass names the colliding set.
struct RbnNames
{
    std::map<const D3D11::StructuredBuffer*, std::string> m_names;
    // An unregistered buffer comes out as "?" and not as an error, so a contact pass against an
    // unexpected set shows up as a readable difference in the log.
    std::string Of(const D3D11::StructuredBuffer* buffer) const
    {
        const auto it = m_names.find(buffer);
        return it == m_names.end() ? "?" : it->second;
    }
};

// Takes the place of the root's solver passes. Nothing is simulated: a pass just leaves its name
// in the log, so a test can check order without depending on physics results. The log and the
// names are held by reference and must outlive this object.
class RbnRecordingOperations : public RigidBodyStepOperations
{
public:
    RbnRecordingOperations(RbnLog& log, const RbnNames& names) : m_log(log), m_names(names) {}
    void BeginStep(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                   D3D11::StructuredBuffer*) override
    {
        m_log.push_back("begin");
    }
    void ApplyFloor(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, float, float,
                    D3D11::StructuredBuffer*) override
    {
        m_log.push_back("floor");
    }
    void SolveContacts(const SolveContactsArgs& args) override
    {
        // Equal buffers mean that the solved set is tested against itself, logged as "own".
        // Otherwise the name of the other set tells which child was collided with.
        m_log.push_back("contacts:" +
                        (args.m_otherBodies == args.m_bodies ? std::string("own") : m_names.Of(args.m_otherBodies)));
    }
    void TimeStep(RenderContext& ctx, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) override
    {
        m_log.push_back("end");
        // The step is taken from the context at the moment of the call, which shows the sub-step
        // length the root set and not the length of the frame.
        m_steps.push_back(ctx.m_timeStep);
    }
    std::vector<float> m_steps;

private:
    RbnLog& m_log;
    const RbnNames& m_names;
};

// A rigid body node with its three entry points from the root replaced by log entries. The mode
// still drives the root's decisions: in the order test the Dynamic body is initialised and
// updated, while the Static and Kinematic ones are only collided with.
class RbnRecordingBody : public RigidBodyNode
{
public:
    RbnRecordingBody(RbnLog& log, std::string name, int32_t mode) : m_log(log), m_name(std::move(name))
    {
        m_mode = mode;
        RbnMakeActive(*this);
    }
    void InitRigidBody(RenderContext&, RigidBodySolver&) override
    {
        m_log.push_back("init:" + m_name);
        // The root must find a body and a count after initialisation. With both set, the second
        // frame of the order test expects no further "init" entry.
        m_rigidBody = RenderCache()->LeaseStructuredBuffer(1, RigidBodySolver::kBodyBytes, false, false);
        m_countBuffer = RbnCount(1);
    }
    void CollideWith(RenderContext&, RigidBodySolver&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                     D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) override
    {
        m_log.push_back("collide:" + m_name);
    }
    void UpdateFromRigidBody(RenderContext&) override { m_log.push_back("update:" + m_name); }

private:
    RbnLog& m_log;
    std::string m_name;
};

// Logs its name when the root asks for forces; two named instances show that affectors keep their
// order even with other children between them.
class RbnRecordingAffector : public RigidBodyForceAffectorNode
{
public:
    RbnRecordingAffector(RbnLog& log, std::string name) : m_log(log), m_name(std::move(name))
    {
        RbnMakeActive(*this);
    }
    void ApplyForces(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) override
    {
        m_log.push_back("force:" + m_name);
    }

private:
    RbnLog& m_log;
    std::string m_name;
};

// Logs the procedural collider pass in place of running it, so its position among the other
// colliders can be checked.
class RbnRecordingProcedural : public RigidBodyProceduralNode
{
public:
    explicit RbnRecordingProcedural(RbnLog& log) : m_log(log) { RbnMakeActive(*this); }
    void ApplyProcedural(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                         D3D11::StructuredBuffer*) override
    {
        m_log.push_back("procedural");
    }

private:
    RbnLog& m_log;
};

// The same for the mesh collider pass; no object is connected and no triangle data is needed.
class RbnRecordingMesh : public RigidBodyMeshNode
{
public:
    explicit RbnRecordingMesh(RbnLog& log) : m_log(log) { RbnMakeActive(*this); }
    void ApplyMesh(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                   D3D11::StructuredBuffer*) override
    {
        m_log.push_back("mesh");
    }

private:
    RbnLog& m_log;
};

// A child that records what its parent's drawing handed it.
class RbnProbeChild : public Scenegraph::Node
{
public:
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager*) override
    {
        // The cast holds because the tests pass the fixture's own context, which is of the derived
        // type. World matrix and clone buffers are copied during the call, since the parent
        // restores the context afterwards.
        auto& ctx = static_cast<RenderContext&>(sceneCtx);
        ++m_renders;
        m_world = ctx.m_worldMatrix;
        m_clones = ctx.m_cloneInstance;
    }
    // Tells a child that was drawn once from one never drawn, whose recorded matrix and buffers
    // would still be the defaults.
    int m_renders = 0;
    Core::Matrix m_world;
    CloneInstanceBuffers m_clones;
};

// Counts how often its parent effector hands the clones on, and leaves them as they are.
class RbnProbeEffector : public Scenegraph::BaseMoEffectorNode
{
public:
    RbnProbeEffector() { RbnMakeActive(*this); }
    void ApplyToClones(Scenegraph::RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
                       D3D11::DrawIndirectArgumentBuffer*, const Core::Matrix&) override
    {
        ++m_applied;
    }
    int m_applied = 0;
};

// ---------------------------------------------------------------- fixture

class RigidBodyNodesGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        // A frame of 1/60 s makes sub-step counts simple: an update rate of 60 gives one step a
        // frame, a rate of 120 gives two.
        m_ctx.m_timeStep = 1.0f / 60.0f;
        for (HalvenmarkResource::PhysicsParameters* physics : {&m_physics})
        {
            physics->m_friction.m_currentValue = 0.0f;
            physics->m_bounciness.m_currentValue = 0.0f;
        }
    }

    // One frame of the root as the frame loop runs it.
    void RunRootFrame(RigidBodyRootNode& root)
    {
        // Starts from an empty queue, so the usage count tested below reflects this submission
        // alone.
        m_manager.ResetFrame();
        root.SubmitRenderJobs(m_ctx, &m_manager);
        // The manager never runs its queue in these tests, so the job is executed by hand, and
        // only if the root did queue it. An inactive root queues nothing and is passed over.
        if (root.m_renderJob->m_usageRefCount > 0)
            root.m_renderJob->Execute(m_ctx, &m_manager);
        // Leaves no queued job behind for the next frame or for checks after the call.
        m_manager.ResetFrame();
    }

    std::vector<CloneInstance> ReadClones(D3D11::StructuredBuffer* clones) { return RbnRead<CloneInstance>(clones); }

    RenderContext m_ctx;
    RenderManager m_manager;
    HalvenmarkResource::PhysicsParameters m_physics;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would carry on without a device. It goes first in a
// test, before any buffer or shape is created.
#define RBN_NEEDS_DEVICE() \
    if (NoDevice())        \
    GTEST_SKIP()

// ---------------------------------------------------------------- root

TEST_F(RigidBodyNodesGLTest, AnEnabledRootQueuesItsJobOnceAndHandsTheFrameToItsSolver)
{
    RBN_NEEDS_DEVICE();
    RigidBodyRootNode root;
    root.m_gravity.m_currentValue = 3.0f;
    root.m_maxVelocity.m_currentValue = 4.0f;
    root.m_floorHeight.m_currentValue = -2.0f;
    root.m_floorCollisionEnabled = 0;
    m_manager.ResetFrame();
    // An inactive root must neither queue the job nor take over the frame's time step, which is
    // why the step is still 0 below.
    root.SetActiveFlag(false);
    root.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(root.m_renderJob->m_usageRefCount, 0);
    EXPECT_EQ(root.m_frameTimeStep, 0.0f);
    root.SetActiveFlag(true);
    root.SubmitRenderJobs(m_ctx, &m_manager);
    // The second submission in the same frame stands for a root reached twice by traversal; the
    // count must stay at 1.
    root.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(root.m_renderJob->m_usageRefCount, 1);
    EXPECT_EQ(root.m_frameTimeStep, 1.0f / 60.0f);
    // The job is never executed in this test, so these values can only have reached the solver
    // during submission.
    EXPECT_EQ(root.m_solver.m_gravity, 3.0f);
    EXPECT_EQ(root.m_solver.m_maxVelocity, 4.0f);
    EXPECT_EQ(root.m_solver.m_floorHeight, -2.0f);
    EXPECT_EQ(root.m_solver.m_floorEnabled, 0);
    m_manager.ResetFrame();
}

TEST_F(RigidBodyNodesGLTest, ASubStepRunsForcesFloorCollidersAndEndInChildOrder)
{
    RBN_NEEDS_DEVICE();
    RbnLog log;
    RbnNames names;
    // The affector named "off" is disabled on the next line, so its name must not turn up in any
    // of the expected logs.
    RbnRecordingAffector first(log, "A"), disabled(log, "off"), last(log, "B");
    disabled.SetActiveFlag(false);
    RbnRecordingBody body(log, "body", RigidBodyNode::kDynamic);
    RbnRecordingBody wall(log, "wall", RigidBodyNode::kStatic);
    RbnRecordingBody pusher(log, "pusher", RigidBodyNode::kKinematic);
    RbnRecordingProcedural procedural(log);
    RbnRecordingMesh mesh(log);
    RigidBodyMoEffectorNode effector;
    RbnMakeActive(effector);
    // The effector normally gets its bodies from clones. Here the buffers are leased by hand, so
    // the root sees a set to collide with although no clones were ever applied.
    effector.m_rigidBodies = RenderCache()->LeaseStructuredBuffer(4, RigidBodySolver::kBodyBytes, false, false);
    effector.m_countBuffer = RenderCache()->LeaseStructuredBuffer(4, 4, false, false);
    names.m_names[effector.m_rigidBodies.Get()] = "effector";
    RbnRecordingOperations operations(log, names);
    RigidBodyRootNode root;
    // Affector B is added after the floor's and the colliders' turn would suggest, and the
    // disabled one sits in the middle. This shows that forces are gathered ahead of the colliders,
    // while the colliders keep the order in which they are added here.
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{
             &first, &body, &disabled, &procedural, &wall, &mesh, &effector, &last, &pusher})
        root.AddChild(child);
    // From here on the root calls the recording passes in place of its own.
    root.m_stepOperations = &operations;
    root.m_updateFrameRate.m_currentValue = 120.0f;

    // 1/60 s at 120 steps a second: two sub-steps of 1/120 s.
    RunRootFrame(root);
    // One sub-step for the single Dynamic body. Both affectors come before the floor, although B
    // is a late child; then wall, mesh, effector and pusher follow in child order. The body does
    // not collide with itself, and its update comes after the step has ended.
    const RbnLog step = {"begin",       "force:A",          "force:B", "floor",           "procedural",
                         "collide:wall", "mesh",            "contacts:effector", "collide:pusher", "end",
                         "update:body"};
    // Initialisation stands outside the repeated part: the body is set up once, ahead of the first
    // sub-step, and not again for the second.
    RbnLog expected = {"init:body"};
    for (int k = 0; k < 2; ++k)
        expected.insert(expected.end(), step.begin(), step.end());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(operations.m_steps, (std::vector<float>{1.0f / 120.0f, 1.0f / 120.0f}));
    // The root shortens the context's step for its sub-steps and must put the frame's value back,
    // or later nodes in the frame would run on 1/120 s.
    EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);

    // Without the floor, and with the body initialised already.
    log.clear();
    root.m_floorCollisionEnabled = 0;
    // At 60 steps a second the 1/60 s frame holds a single sub-step, so the log should equal one
    // step without its floor entry.
    root.m_updateFrameRate.m_currentValue = 60.0f;
    RunRootFrame(root);
    RbnLog noFloor = step;
    noFloor.erase(std::find(noFloor.begin(), noFloor.end(), "floor"));
    EXPECT_EQ(log, noFloor);

    // The effector's own solve: nothing skipped for being the solved node,
    // a contact pass with its own bodies as a child, then its self
    // contacts, and no body update.
    log.clear();
    root.SolveEffector(m_ctx, effector);
    // Here the Dynamic body is one of the colliders, since the set being solved is the effector's.
    // The first "contacts:own" sits at the effector's place among the children, the second follows
    // the last child. The root's floor flag is still 0 from the pass before, and the list has no
    // floor entry.
    EXPECT_EQ(log, (RbnLog{"begin", "force:A", "force:B", "collide:body", "procedural", "collide:wall", "mesh",
                           "contacts:own", "collide:pusher", "contacts:own", "end"}));

    // A frame that does not move solves nothing.
    log.clear();
    // A step of zero must end before the first pass, both for the root's own bodies and for a
    // direct solve of the effector; even "begin" would fail the check.
    m_ctx.m_timeStep = 0.0f;
    RunRootFrame(root);
    root.SolveEffector(m_ctx, effector);
    EXPECT_TRUE(log.empty());
    // The children are locals of the test, so the root lets go of them before they and the root
    // are destroyed.
    root.ClearChildren();
}

// ---------------------------------------------------------------- shapes

TEST_F(RigidBodyNodesGLTest, PrimitiveShapesSampleTheUnitCubeAndSphere)
{
    RBN_NEEDS_DEVICE();
    // Holds only while no shape holder is alive, so a holder left over from an earlier test would
    // fail here. The next line creates the first one and with it the effect.
    EXPECT_EQ(RigidBodyShapes::SharedEffect(), nullptr);
    RigidBodyShapes shapes(1);
    // The holders share one effect while any of them is alive.
    ASSERT_NE(RigidBodyShapes::SharedEffect(), nullptr);
    EXPECT_EQ(RigidBodyShapes::SharedEffect()->GetTechniqueByName("AssignChunkPolys") != nullptr, true);
    // Two grid sizes show that the counts follow n: 6 * 8 * 8 = 384 points and 6 * 12 * 12 = 864.
    // The same holder is reused, so each build also has to replace the one before.
    for (uint32_t n : {8u, 12u})
        for (bool sphere : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << (sphere ? " sphere" : " cube"));
            shapes.GeneratePrimitive(m_ctx, sphere, n);
            ASSERT_NE(shapes.Points(), nullptr);
            const std::vector<Vector4> points = RbnRead<Vector4>(shapes.Points());
            ASSERT_EQ(points.size(), size_t(6 * n * n));
            EXPECT_EQ(shapes.ShapeCount(), 1u);
            const BodyShapeOffsetCount entry = RbnRead<BodyShapeOffsetCount>(shapes.Table())[0];
            EXPECT_EQ(entry.m_pointOffset, 0u);
            EXPECT_EQ(entry.m_pointCount, 6 * n * n);
            // A cube has one plane per face. A sphere has none, and then the plane buffer itself
            // is null and not merely empty.
            EXPECT_EQ(entry.m_planeCount, sphere ? 0u : 6u);
            EXPECT_EQ(shapes.Planes() == nullptr, sphere);
            // The largest radius reaches the farthest point: 1 for the unit sphere, and the corner
            // (1, 1, 1) at sqrt(3) for the cube, whose half size is 1.
            EXPECT_NEAR(shapes.MaxRadius(), sphere ? 1.0f : 1.7320508f, 1e-6f);
            for (const Vector4& p : points)
            {
                const float extent = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
                const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                // On the cube's surface the largest coordinate has magnitude 1; on the sphere the
                // length is 1. Both shapes use the same grid, so only the measure differs.
                EXPECT_NEAR(sphere ? length : extent, 1.0f, 1e-5f);
                EXPECT_EQ(p.w, 1.0f);
            }
            // Exact positions are compared for one case only; the checks above cover the other
            // sizes and the sphere.
            if (n != 8 || sphere)
                continue;
            // These three points fix the layout. The +x face comes first and y runs fastest: eight
            // samples from -1 to 1 with both ends included, so point 7 is at y = 1. Point 64 opens
            // the second face, -x.
            EXPECT_EQ(points[0], (Vector4{1, -1, -1, 1}));
            EXPECT_EQ(points[7], (Vector4{1, 1, -1, 1}));
            EXPECT_EQ(points[64], (Vector4{-1, -1, -1, 1}));
            const std::vector<Vector4> planes = RbnRead<Vector4>(shapes.Planes());
            // Planes are stored as normal and distance, in the order +x, -x, +y, -y, +z, -z, with
            // distance 1 for a cube of half size 1.
            EXPECT_EQ(planes, (std::vector<Vector4>{{1, 0, 0, 1},
                                                    {-1, 0, 0, 1},
                                                    {0, 1, 0, 1},
                                                    {0, -1, 0, 1},
                                                    {0, 0, 1, 1},
                                                    {0, 0, -1, 1}}));
        }
}

// Checks how several objects are packed into shared point and plane buffers. The ranges follow
// from the polygon counts: 8 * 8 = 64 points and one plane per polygon, laid end to end in the
// order the objects were connected.
TEST_F(RigidBodyNodesGLTest, ObjectShapesTakeOneRangePerObjectInInputOrder)
{
    RBN_NEEDS_DEVICE();
    Primitive3DNode cube, ball;
    cube.m_shapeType = 1;
    ball.m_shapeType = Primitive3DNode::kSphere;
    ball.m_subdivisionsX = 3;
    ball.m_subdivisionsY = 3;
    for (Primitive3DNode* shape : {&cube, &ball})
    {
        RbnMakeActive(*shape);
        // The polygon counts asserted below come from the built geometry, so it has to be updated
        // before they are read.
        shape->UpdateGeometry();
    }
    ASSERT_EQ(cube.m_polygonCount, 6u);
    ASSERT_EQ(ball.m_polygonCount, 12u);
    ObjectNodeInput input("Collision Shapes", Core::kManyLinkInput);
    input.AddNode(&cube);
    input.AddNode(&ball);
    RigidBodyShapes shapes(RigidBodyShapes::kMaxObjectShapes);
    shapes.GenerateObjects(m_ctx, input, 8, RigidBodyShapes::kMaxObjectShapes);
    ASSERT_EQ(shapes.ShapeCount(), 2u);
    const std::vector<BodyShapeOffsetCount> table = RbnRead<BodyShapeOffsetCount>(shapes.Table());
    // The table has its full capacity whatever the number of shapes; unused entries are told by a
    // point count of 0, as entry 2 shows below.
    ASSERT_EQ(table.size(), size_t(RigidBodyShapes::kMaxObjectShapes));
    // Six cube polygons give 6 * 64 = 384 points and 6 planes, starting at 0.
    EXPECT_EQ((std::vector<uint32_t>{table[0].m_pointOffset, table[0].m_pointCount, table[0].m_planeOffset,
                                     table[0].m_planeCount}),
              (std::vector<uint32_t>{0, 384, 0, 6}));
    // The second shape starts where the first ends: point 384 and plane 6. Its 12 polygons give 12
    // * 64 = 768 points, so the totals are 384 + 768 = 1152 points and 6 + 12 = 18 planes.
    EXPECT_EQ((std::vector<uint32_t>{table[1].m_pointOffset, table[1].m_pointCount, table[1].m_planeOffset,
                                     table[1].m_planeCount}),
              (std::vector<uint32_t>{384, 768, 6, 12}));
    EXPECT_EQ(table[2].m_pointCount, 0u);
    EXPECT_EQ(shapes.Points()->m_elementCount, 1152u);
    EXPECT_EQ(shapes.Planes()->m_elementCount, 18u);
    EXPECT_GT(shapes.MaxRadius(), 0.0f);
    // Every cube point lies on a face of the cube: on the plane of some
    // face and inside all of them.
    const std::vector<Vector4> points = RbnRead<Vector4>(shapes.Points());
    const std::vector<Vector4> planes = RbnRead<Vector4>(shapes.Planes());
    for (uint32_t i = 0; i < 384; ++i)
    {
        float worst = -1e9f;
        for (uint32_t f = 0; f < 6; ++f)
        {
            const Vector4& q = planes[f];
            // Signed distance to the plane, positive on the outside. The largest over the six
            // faces is 0 for a point on the surface; a point 0.1 outside one face would give 0.1,
            // and one buried 0.1 deep would give -0.1, so both kinds of error are caught.
            worst = std::max(worst, points[i].x * q.x + points[i].y * q.y + points[i].z * q.z - q.w);
        }
        EXPECT_NEAR(worst, 0.0f, 1e-4f) << "point " << i;
    }
    // A second build with one object unresolvable leaves one shape.
    ball.SetActiveFlag(false);
    // The input still holds both nodes; the inactive ball gives no geometry and must be passed
    // over without leaving a gap in the count.
    shapes.GenerateObjects(m_ctx, input, 8, RigidBodyShapes::kMaxObjectShapes);
    EXPECT_EQ(shapes.ShapeCount(), 1u);
}

// A hand-made polygon source: positions, (first index, count) lists and
// indices, with a chunk number per vertex.
struct RbnPolygonSource
{
    // These references keep the buffers alive. The description below is filled with plain pointers
    // taken from them, so the source must live as long as anything reads its description.
    Core::Ref<D3D11::StructuredBuffer> m_positions, m_lists, m_indices, m_chunks;
    ObjectGeometryDesc m_desc;
    RbnPolygonSource(const std::vector<Vector4>& positions, const std::vector<ShaderStructures::uint2>& lists,
                     const std::vector<uint32_t>& indices, const std::vector<uint32_t>& chunks)
    {
        m_positions = RbnUpload(positions);
        m_lists = RbnUpload(lists);
        m_indices = RbnUpload(indices);
        m_chunks = RbnUpload(chunks);
        m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot] = m_positions.Get();
        m_desc.m_polygonListBuffer = m_lists.Get();
        m_desc.m_polygonIndexBuffer = m_indices.Get();
        // One list entry describes one polygon, so the count comes from the lists and not from the
        // number of indices.
        m_desc.m_polygonCount = uint32_t(lists.size());
    }
};

// Triangles (k, k + 1, k + 2) of three fresh vertices each, the vertices
// of triangle t at x offset t, with the given chunk per triangle.
RbnPolygonSource RbnTriangles(const std::vector<uint32_t>& chunkPerTriangle)
{
    std::vector<Vector4> positions;
    std::vector<ShaderStructures::uint2> lists;
    std::vector<uint32_t> indices, chunks;
    for (uint32_t t = 0; t < chunkPerTriangle.size(); ++t)
    {
        // Triangles start two units apart and are one unit wide: triangle 1 spans x from 2 to 3.
        // The gap lets a check recover the local x of a point from its position alone.
        const float x = float(t) * 2.0f;
        for (const Vector4& p : {Vector4{x, 0, 0, 1}, Vector4{x + 1, 0, 0, 1}, Vector4{x, 1, 0, 1}})
        {
            // The index is taken before the vertex is added, so it names the vertex pushed on the
            // next line. No vertex is shared, which allows neighbouring triangles to carry
            // different chunk numbers.
            indices.push_back(uint32_t(positions.size()));
            positions.push_back(p);
            chunks.push_back(chunkPerTriangle[t]);
        }
        // First index and count: triangle 2, for example, is {6, 3} and uses indices 6 to 8.
        lists.push_back({3 * t, 3});
    }
    return RbnPolygonSource(positions, lists, indices, chunks);
}

// Polygons must be grouped by chunk whatever their input order, so that a chunk can be described
// by one contiguous range of points and one of planes.
TEST_F(RigidBodyNodesGLTest, ChunkedShapesSortPolygonsByChunkAndSkipChunksPastTheTable)
{
    RBN_NEEDS_DEVICE();
    RigidBodyShapes shapes(RigidBodyShapes::kMaxObjectShapes);
    struct Case
    {
        std::vector<uint32_t> chunks;
        // Non-empty table entries: chunk, point offset, point count, plane
        // offset, plane count.
        std::vector<std::vector<uint32_t>> used;
        // Counts the polygons that end up in the buffers, which is also the number of 64-point
        // blocks that are filled.
        uint32_t planesWritten;
    };
    // With chunks {5, 1, 0, 1} the sorted order is 0, 1, 1, 5. Chunk 0 takes points 0 to 63 and
    // plane 0; chunk 1 has two polygons and takes points 64 to 191 and planes 1 and 2; chunk 5
    // starts at point 192 and plane 3.
    const Case cases[] = {
        {{0}, {{0, 0, 64, 0, 1}}, 1},
        {{5, 1, 0, 1}, {{0, 0, 64, 0, 1}, {1, 64, 128, 1, 2}, {5, 192, 64, 3, 1}}, 4},
        // Chunk 300 lies past the 256-entry tables: its polygon is left out.
        {{0, 300}, {{0, 0, 64, 0, 1}}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "triangles " << c.chunks.size());
        RbnPolygonSource source = RbnTriangles(c.chunks);
        shapes.GenerateChunkedFrom(m_ctx, source.m_desc, source.m_chunks.Get(), 8);
        ASSERT_NE(shapes.Table(), nullptr);
        // The shape count is the table size even when a single chunk is in use, so a chunk number
        // can index the table directly; chunks without polygons have empty entries.
        EXPECT_EQ(shapes.ShapeCount(), 256u);
        EXPECT_EQ(shapes.MaxRadius(), 1.0f);
        const std::vector<BodyShapeOffsetCount> table = RbnRead<BodyShapeOffsetCount>(shapes.Table());
        ASSERT_EQ(table.size(), 256u);
        uint32_t counted = 0;
        for (uint32_t chunk = 0; chunk < 256; ++chunk)
        {
            const BodyShapeOffsetCount& e = table[chunk];
            const auto used = std::find_if(c.used.begin(), c.used.end(),
                                           [&](const std::vector<uint32_t>& u) { return u[0] == chunk; });
            if (used == c.used.end())
            {
                EXPECT_EQ(e.m_pointCount, 0u) << "chunk " << chunk;
                EXPECT_EQ(e.m_planeCount, 0u) << "chunk " << chunk;
                continue;
            }
            EXPECT_EQ((std::vector<uint32_t>{chunk, e.m_pointOffset, e.m_pointCount, e.m_planeOffset, e.m_planeCount}),
                      *used);
            counted += e.m_planeCount;
        }
        // The sum over the used entries must match the polygons written. For {0, 300} that is 1,
        // although two polygons went in.
        EXPECT_EQ(counted, c.planesWritten);
        // Every written point lies on its triangle (the grid folded into
        // it); the slots of skipped polygons stay zero.
        const std::vector<Vector4> points = RbnRead<Vector4>(shapes.Points());
        const std::vector<Vector4> planes = RbnRead<Vector4>(shapes.Planes());
        // The buffer is sized for the input polygons, including those that are skipped, so {0,
        // 300} still gives 128 points, of which the last 64 stay zero.
        ASSERT_EQ(points.size(), 64 * c.chunks.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            const Vector4& p = points[i];
            if (i >= 64 * c.planesWritten)
            {
                EXPECT_EQ(p, (Vector4{0, 0, 0, 0})) << "point " << i;
                continue;
            }
            // Takes away the triangle's own offset: x = 2.5 gives 2.5 - 2 = 0.5. The small bias
            // guards against rounding at the left edge: 1.999995 is read as just left of triangle
            // 1, a local x of about -0.000005, and not as 1.999995 in triangle 0, which would fail
            // the test below.
            const float u = p.x - 2.0f * std::floor(p.x / 2.0f + 1e-4f);
            EXPECT_GE(u, -1e-5f) << "point " << i;
            EXPECT_GE(p.y, -1e-5f) << "point " << i;
            // With the two checks above this bounds the triangle (0, 0), (1, 0), (0, 1): u + y = 1
            // is its slanted edge.
            EXPECT_LE(u + p.y, 1.0f + 1e-5f) << "point " << i;
            EXPECT_EQ(p.z, 0.0f);
        }
        for (size_t f = 0; f < planes.size(); ++f)
        {
            // The triangles lie in z = 0 and run counter-clockwise seen from +z, so the normal is
            // (0, 0, 1) and the distance 0. Slots past the written planes must be zero.
            const Vector4 expected = f < c.planesWritten ? Vector4{0, 0, 1, 0} : Vector4{0, 0, 0, 0};
            EXPECT_EQ(planes[f], expected) << "plane " << f;
        }
    }
    // Without chunk numbers there are no shapes.
    RbnPolygonSource source = RbnTriangles({0});
    // The holder still has 256 shapes from the last case, so this also checks that a build without
    // chunk numbers clears the earlier result.
    shapes.GenerateChunkedFrom(m_ctx, source.m_desc, nullptr, 8);
    EXPECT_EQ(shapes.ShapeCount(), 0u);
    EXPECT_EQ(shapes.Points(), nullptr);
}

// ---------------------------------------------------------------- rigid body node

TEST_F(RigidBodyNodesGLTest, StaticCollidersPushBodiesOutAndAHullWithoutObjectIsItsBox)
{
    RBN_NEEDS_DEVICE();
    struct Case
    {
        int32_t shape;
        float radius;
        Vector3 size;
        float depth;
    };
    // The body's only point lies at its centre, x = 1.4. The sphere of radius 2 gives 2 - 1.4 =
    // 0.6; the box reaches x = 2 and gives 0.6 as well, its side faces in y and z being farther
    // off at distance 1. The hull has no object connected and must give the box's numbers.
    const Case cases[] = {
        {RigidBodyNode::kSphere, 2.0f, {1, 1, 1}, 0.6f},
        {RigidBodyNode::kBox, 1.0f, {2, 1, 1}, 0.6f},
        {RigidBodyNode::kConvexHull, 1.0f, {2, 1, 1}, 0.6f},
    };
    // A single point at the body's centre keeps the expected depth a plain subtraction, without
    // any rotation or averaging.
    auto points = RbnUpload(std::vector<Vector4>{{0, 0, 0, 1}});
    auto count = RbnCount(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape);
        RigidBodyNode node;
        node.m_shape = c.shape;
        node.m_radius.m_currentValue = c.radius;
        node.m_sizeX.m_currentValue = c.size.x;
        node.m_sizeY.m_currentValue = c.size.y;
        node.m_sizeZ.m_currentValue = c.size.z;
        node.m_physics.m_friction.m_currentValue = 0.0f;
        const RigidBody start = RbnBody({1.4f, 0.0f, 0.0f}, 0.5f, 0, 1);
        // The pass gets two copies of the same body. The push is read from the first argument,
        // while the second supplies the state to collide with.
        auto current = RbnUpload(std::vector<RigidBody>{start});
        auto next = RbnUpload(std::vector<RigidBody>{start});
        node.CollideWith(m_ctx, node.m_solver, next.Get(), current.Get(), count.Get(), points.Get(), nullptr);
        const RigidBody got = RbnRead<RigidBody>(next.Get())[0];
        EXPECT_NEAR(got.m_collisionPositionOffset.x, c.depth, 1e-4f);
        EXPECT_NEAR(got.m_collisionPositionOffset.y, 0.0f, 1e-5f);
        // One point in contact adds a weight of exactly 1, so the offset above is the push itself
        // and needs no division.
        EXPECT_EQ(got.m_collisionWeightSum, 1.0f);
        EXPECT_NE(got.m_flags & kRbInContact, 0u);
        // A collider works from its node's settings and must not create a simulated body as a side
        // effect.
        EXPECT_EQ(node.m_rigidBody.Get(), nullptr);
        // The context is given back as it was.
        EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
    }
    // A plane cannot move: set Dynamic, it is Static from its first pass.
    RigidBodyNode plane;
    plane.m_shape = RigidBodyNode::kPlane;
    plane.m_mode = RigidBodyNode::kDynamic;
    auto bodies = RbnUpload(std::vector<RigidBody>{RbnBody({0, 5, 0}, 0.5f, 0, 1)});
    // Without the second body buffer there is no pass to run, so the mode must remain as it was
    // set.
    plane.CollideWith(m_ctx, plane.m_solver, bodies.Get(), nullptr, count.Get(), points.Get(), nullptr);
    EXPECT_EQ(plane.m_mode, RigidBodyNode::kDynamic);
    // With its buffers present the pass runs, and only then does the plane's mode change.
    plane.CollideWith(m_ctx, plane.m_solver, bodies.Get(), bodies.Get(), count.Get(), points.Get(), nullptr);
    EXPECT_EQ(plane.m_mode, RigidBodyNode::kStatic);
}

// With read-back on, the CPU sees results late. This test works out the simulated matrix from the
// GPU buffer after every update and compares it with what the node reports, which must trail by
// one update.
TEST_F(RigidBodyNodesGLTest, ReadBackShowsTheTransformOfTheUpdateBefore)
{
    RBN_NEEDS_DEVICE();
    RigidBodyNode body;
    RbnMakeActive(body);
    body.m_mode = RigidBodyNode::kDynamic;
    body.m_shape = RigidBodyNode::kBox;
    body.m_readBack = 1;
    body.m_pointsPerFaceSqrt = 2;
    body.m_worldMatrix.SetTranslation(0.0f, 5.0f, 0.0f);
    RbnProbeChild child;
    body.AddChild(&child);
    RigidBodyRootNode root;
    root.AddChild(&body);
    // One sub-step per frame, so updates and loop turns match one to one.
    root.m_updateFrameRate.m_currentValue = 60.0f;
    root.m_floorCollisionEnabled = 0;

    std::vector<Core::Matrix> simulated;
    for (int update = 0; update < 4; ++update)
    {
        SCOPED_TRACE(update);
        RunRootFrame(root);
        ASSERT_NE(body.GetTransformBuffer(), nullptr);
        const std::vector<float> words = RbnRead<float>(body.GetTransformBuffer());
        Core::Matrix read;
        // The buffer holds the matrix transposed with respect to the CPU layout, where the
        // translation is in row 3. It is copied as raw floats and turned round below.
        std::memcpy(read.m, words.data(), sizeof(read.m));
        // Overwritten so that the comparison does not depend on what the buffer holds in this
        // element.
        read.m[3][3] = 1.0f;
        Core::Matrix transposed;
        transposed.SetTranspose(read);
        // The buffer's transform is relative to the node's own matrix, so the two are multiplied
        // to get the simulated position in the world.
        simulated.push_back(body.m_worldMatrix * transposed);
        // In updates 0 and 1 no earlier result has arrived, and the node's own matrix is expected.
        // Update 2 shows the result of update 1, and update 3 that of update 2.
        const Core::Matrix expected = update < 2 ? body.m_worldMatrix : simulated[update - 1];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(body.GetReadBackTransform().m[r][k], expected.m[r][k], 1e-5f) << r << "," << k;
        // The children are drawn at the read-back transform; the node's
        // own matrix is kept.
        body.RenderChildren(&root, m_ctx, &m_manager);
        EXPECT_EQ(child.m_world, body.GetReadBackTransform());
        EXPECT_EQ(child.m_clones.m_transformBuffer, nullptr);
        EXPECT_EQ(body.m_worldMatrix.m[3][1], 5.0f);
    }
    // The body fell between the updates.
    EXPECT_LT(simulated[3].m[3][1], simulated[1].m[3][1]);
    body.ClearChildren();
    root.ClearChildren();
}

// The scene traverses the root before its bodies, and the elements a
// body's children submit keep the world they were given then: the frame's
// solve must have run by that time, and the queued job must not run it
// again.
TEST_F(RigidBodyNodesGLTest, ChildrenTraversedAfterTheRootArePlacedByThatFramesSolve)
{
    RBN_NEEDS_DEVICE();
    RigidBodyNode body;
    RbnMakeActive(body);
    body.m_mode = RigidBodyNode::kDynamic;
    body.m_readBack = 1;
    body.m_pointsPerFaceSqrt = 2;
    body.m_worldMatrix.SetTranslation(0.0f, 5.0f, 0.0f);
    RbnProbeChild child;
    body.AddChild(&child);
    RigidBodyRootNode root;
    root.AddChild(&body);
    // One sub-step a frame.
    root.m_updateFrameRate.m_currentValue = 60.0f;
    root.m_floorCollisionEnabled = 0;

    // The start height; from the third frame on, the drawn height must be lower than in the frame
    // before.
    float previousY = 5.0f;
    for (int frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE(frame);
        m_manager.ResetFrame();
        root.SubmitRenderJobs(m_ctx, &m_manager);
        // The children are drawn between submission and execution, as in a scene traversal. What
        // they see can only come from a solve done during the submission.
        body.RenderChildren(&root, m_ctx, &m_manager);
        const float drawnY = child.m_world.m[3][1];
        // The read-back shows the update before the last: from the third
        // frame on, the body drawn has moved in this very frame.
        if (frame < 2)
            EXPECT_EQ(drawnY, 5.0f);
        else
            EXPECT_LT(drawnY, previousY);
        previousY = drawnY;
        // The buffer is remembered before the job runs. A second solve is recognised by the node
        // having a different transform buffer afterwards.
        D3D11::StructuredBuffer* solved = body.GetTransformBuffer();
        // The job is still queued although the solve is done; executing it must then change
        // nothing.
        ASSERT_EQ(root.m_renderJob->m_usageRefCount, 1);
        root.m_renderJob->Execute(m_ctx, &m_manager);
        EXPECT_EQ(body.GetTransformBuffer(), solved) << "the job solved the frame again";
    }
    m_manager.ResetFrame();
    body.ClearChildren();
    root.ClearChildren();
}

// Without read-back the CPU does not know where the body is, so the children are drawn with clone
// buffers that hold a single instance and let the GPU place them. The same settings outside a root
// serve as the counterexample.
TEST_F(RigidBodyNodesGLTest, WithoutReadBackTheChildrenDrawAsOneGpuInstance)
{
    RBN_NEEDS_DEVICE();
    RigidBodyNode body, outsider;
    for (RigidBodyNode* node : {&body, &outsider})
    {
        RbnMakeActive(*node);
        node->m_mode = RigidBodyNode::kDynamic;
        node->m_pointsPerFaceSqrt = 2;
        node->m_worldMatrix.SetTranslation(1.0f, 4.0f, 0.0f);
    }
    RbnProbeChild child, outsiderChild;
    body.AddChild(&child);
    outsider.AddChild(&outsiderChild);
    RigidBodyRootNode root;
    root.AddChild(&body);
    // More than one frame, so that a transform of an earlier update exists besides the current
    // one.
    for (int frame = 0; frame < 3; ++frame)
        RunRootFrame(root);
    ASSERT_NE(body.GetTransformBuffer(), nullptr);

    // A marker buffer put into the context before drawing. Finding it there afterwards proves that
    // the node restored the buffers of an outer cloner and did not just clear them.
    auto sentinel = RbnCount(7);
    m_ctx.m_cloneInstance.m_transformBuffer = sentinel.Get();
    m_ctx.m_cloneInstance.m_countBuffer = sentinel.Get();
    body.RenderChildren(&root, m_ctx, &m_manager);
    EXPECT_EQ(child.m_renders, 1);
    EXPECT_EQ(child.m_clones.m_transformBuffer, body.GetTransformBuffer());
    EXPECT_EQ(child.m_clones.m_inverseTransposeBuffer, body.m_inverseTranspose.Get());
    EXPECT_EQ(child.m_clones.m_previousTransformBuffer, body.m_previousTransform.Get());
    EXPECT_EQ(child.m_clones.m_countBuffer, body.m_countBuffer.Get());
    EXPECT_EQ(RbnRead<uint32_t>(body.m_countBuffer.Get()), (std::vector<uint32_t>{1}));
    // The child gets the node's own matrix, since the instance transform is relative to it;
    // handing over the simulated matrix as well would apply the motion twice.
    EXPECT_EQ(child.m_world, body.m_worldMatrix);
    EXPECT_EQ(m_ctx.m_cloneInstance.m_transformBuffer, sentinel.Get());
    EXPECT_EQ(m_ctx.m_cloneInstance.m_countBuffer, sentinel.Get());
    EXPECT_TRUE(m_ctx.m_nodeStack.GetCount() == 0);

    // A Dynamic body outside a root is never simulated: no body, and its
    // children stay where the node is.
    m_ctx.m_worldMatrix = outsider.m_worldMatrix;
    outsider.RenderChildren(nullptr, m_ctx, &m_manager);
    EXPECT_EQ(outsider.m_rigidBody.Get(), nullptr);
    EXPECT_EQ(outsiderChild.m_world, outsider.m_worldMatrix);
    // No instance of its own was bound, so the outer clone buffers must reach the children
    // unchanged.
    EXPECT_EQ(outsiderChild.m_clones.m_transformBuffer, sentinel.Get());
    // The context belongs to the fixture and outlives the marker buffer, so the pointers are
    // cleared before the test returns.
    m_ctx.m_cloneInstance.Reset();
    body.ClearChildren();
    outsider.ClearChildren();
    root.ClearChildren();
}

TEST_F(RigidBodyNodesGLTest, ASphereDroppedOnTheFloorComesToRestOnItWithinTheSpeedLimit)
{
    RBN_NEEDS_DEVICE();
    RigidBodyNode sphere;
    RbnMakeActive(sphere);
    sphere.m_mode = RigidBodyNode::kDynamic;
    sphere.m_shape = RigidBodyNode::kSphere;
    sphere.m_radius.m_currentValue = 0.5f;
    sphere.m_worldMatrix.SetTranslation(0.0f, 2.0f, 0.0f);
    RigidBodyRootNode root;
    root.AddChild(&sphere);
    // A low cap, so that the fall of 1.5 units from y = 2 to the resting height of 0.5 is long
    // enough to reach it.
    root.m_maxVelocity.m_currentValue = 3.0f;
    float fastest = 0.0f;
    // 120 frames of 1/60 s are two seconds, time for the fall and for the sphere to settle.
    for (int frame = 0; frame < 120; ++frame)
    {
        RunRootFrame(root);
        ASSERT_NE(sphere.m_rigidBody.Get(), nullptr);
        const RigidBody body = RbnRead<RigidBody>(sphere.m_rigidBody.Get())[0];
        // The stored value is divided by the mass to give a speed. The maximum is taken over all
        // frames, because the resting body at the end would say nothing about the cap.
        fastest = std::max(fastest, body.m_velocity.Length() / body.m_mass);
    }
    const RigidBody rest = RbnRead<RigidBody>(sphere.m_rigidBody.Get())[0];
    // The centre should rest one radius, 0.5, above the floor. The band is uneven and lets it sink
    // by 0.05 or hover by 0.1.
    EXPECT_GE(rest.m_position.y, 0.45f);
    EXPECT_LE(rest.m_position.y, 0.6f);
    EXPECT_NEAR(rest.m_position.x, 0.0f, 1e-3f);
    EXPECT_LE(fastest, 3.0f + 1e-4f);
    // Shows that the limit was really reached; a sphere that fell slowly would pass the check
    // above without testing it.
    EXPECT_GT(fastest, 2.9f);
    root.ClearChildren();
}

// ---------------------------------------------------------------- force affector and colliders

TEST_F(RigidBodyNodesGLTest, ForcesPushAlongTheAxisOrRadiallyAndFadeBetweenTheRadii)
{
    RBN_NEEDS_DEVICE();
    // Positions chosen for the falloff: the centre, the radii 1, 2 and 3, a point beyond them, and
    // 2.0005, just outside radius 2, for the case where both radii are equal.
    const std::vector<float> xs = {0.0f, 1.0f, 2.0f, 2.0005f, 3.0f, 4.0f};
    struct Case
    {
        const char* name;
        int32_t mode, falloff;
        float amount, inner, outer;
        std::vector<float> vx; // per body, after one pass of 0.5 s
        float vz;              // of every body off the centre
    };
    // A force of 2 for 0.5 s on unit mass changes the speed by 1. In the spherical case it fades
    // from radius 1 to 3: x = 2 gives (3 - 2) / 2 = 0.5, and x = 2.0005 gives 0.49975. With equal
    // radii the result at 2.0005 is 0.5, which matches a fade 0.001 wide and not a division by
    // zero. At the centre a radial force has no direction and must give 0.
    const Case cases[] = {
        {"directional", RigidBodyForceAffectorNode::kDirectionalForce, 0, 2.0f, 0, 10, {0, 0, 0, 0, 0, 0}, 1.0f},
        {"repel", RigidBodyForceAffectorNode::kRepel, 0, 2.0f, 0, 10, {0, 1, 1, 1, 1, 1}, 0.0f},
        {"attract", RigidBodyForceAffectorNode::kAttract, 0, 2.0f, 0, 10, {0, -1, -1, -1, -1, -1}, 0.0f},
        {"spherical", RigidBodyForceAffectorNode::kRepel, 1, 2.0f, 1, 3, {0, 1, 0.5f, 0.49975f, 0, 0}, 0.0f},
        {"equal radii", RigidBodyForceAffectorNode::kRepel, 1, 2.0f, 2, 2, {0, 1, 1, 0.5f, 0, 0}, 0.0f},
    };
    // A long step makes the speed change equal to half the amount, which keeps the table above in
    // round numbers.
    m_ctx.m_timeStep = 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigidBodyForceAffectorNode affector;
        affector.m_forceMode = c.mode;
        affector.m_falloffMode = c.falloff;
        affector.m_amount.m_currentValue = c.amount;
        affector.m_innerRadius.m_currentValue = c.inner;
        affector.m_outerRadius.m_currentValue = c.outer;
        std::vector<RigidBody> start;
        for (float x : xs)
            start.push_back(RbnBody({x, 0, 0}, 0.5f));
        auto bodies = RbnUpload(start);
        auto count = RbnCount(uint32_t(start.size()));
        affector.ApplyForces(m_ctx, bodies.Get(), count.Get());
        const std::vector<RigidBody> got = RbnRead<RigidBody>(bodies.Get());
        for (size_t i = 0; i < xs.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "x " << xs[i]);
            // A body at the centre or a falloff of zero width could yield NaN or infinity; this
            // names that case more clearly than the comparison after it.
            EXPECT_TRUE(std::isfinite(got[i].m_velocity.x));
            EXPECT_NEAR(got[i].m_velocity.x, c.vx[i], 1e-3f);
            EXPECT_NEAR(got[i].m_velocity.z, c.vz, 1e-5f);
            // A force pass changes velocity only; moving the bodies is left to the end of the
            // step.
            EXPECT_EQ(got[i].m_position.x, xs[i]);
        }
    }
    EXPECT_EQ(m_ctx.m_timeStep, 0.5f);
}

TEST_F(RigidBodyNodesGLTest, AProceduralColliderWithoutAGraphIsAHalfUnitSphereAtTheOrigin)
{
    RBN_NEEDS_DEVICE();
    RigidBodyProceduralNode collider;
    collider.m_physics.m_friction.m_currentValue = 0.0f;
    ASSERT_NE(collider.PrepareProceduralShader(m_ctx), nullptr);
    // Without a graph the plain template itself is used, with nothing generated, and asking again
    // gives the same object.
    EXPECT_EQ(collider.PrepareProceduralShader(m_ctx), collider.m_plainTemplate.Get());
    // One point 0.3 below each body's centre: 0.2 inside the sphere for the
    // body at 0.6, outside it for the one at 0.9 and the far one.
    auto points = RbnUpload(std::vector<Vector4>{{0, -0.3f, 0, 1}});
    // The points end up at y = 0.3, y = 0.6 and far out at x = 5. Against a radius of 0.5 only the
    // first is inside, by 0.2. The other two share its buffers and must come through untouched.
    std::vector<RigidBody> start = {RbnBody({0.0f, 0.6f, 0.0f}, 0.5f, 0, 1), RbnBody({0.0f, 0.9f, 0.0f}, 0.5f, 0, 1),
                                    RbnBody({5.0f, 0.0f, 0.0f}, 0.5f, 0, 1)};
    for (RigidBody& body : start)
        body.m_velocity = Vector3{0.0f, -1.0f, 0.0f};
    auto bodies = RbnUpload(start);
    auto count = RbnCount(3);
    collider.ApplyProcedural(m_ctx, bodies.Get(), count.Get(), points.Get());
    const std::vector<RigidBody> got = RbnRead<RigidBody>(bodies.Get());
    EXPECT_NEAR(got[0].m_collisionPositionOffset.y, 0.2f, 1e-5f);
    // The correction is larger than the approach speed of 1.0: applied in full it turns -1.0 into
    // +0.2, so the body leaves the surface. With friction at 0 there is no sideways part, as the x
    // check shows.
    EXPECT_NEAR(got[0].m_collisionVelocityOffset.y, 1.2f, 1e-5f);
    EXPECT_NEAR(got[0].m_collisionVelocityOffset.x, 0.0f, 1e-6f);
    EXPECT_EQ(got[0].m_collisionWeightSum, 1.0f);
    EXPECT_NE(got[0].m_flags & kRbInContact, 0u);
    for (int i : {1, 2})
    {
        EXPECT_EQ(got[i].m_collisionWeightSum, 0.0f) << i;
        EXPECT_EQ(got[i].m_flags, 0u) << i;
    }
}

TEST_F(RigidBodyNodesGLTest, AProceduralColliderWithAGraphCollidesWithTheGraphsSurface)
{
    RBN_NEEDS_DEVICE();
    // A sphere of radius 2 below the collider: the unit sphere primitive in
    // the world transform the scene's update would form.
    MeshingPrimitiveNode sphere;
    // The primitive has radius 1, so this scaling gives the radius of 2 that the numbers below
    // rest on.
    sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    RbnMakeActive(sphere);
    RigidBodyProceduralNode collider;
    RbnMakeActive(collider);
    collider.m_physics.m_friction.m_currentValue = 0.0f;
    collider.AddChild(&sphere);
    // The child primitive makes up the graph, so a shader has to be generated from it; the checks
    // below tell it apart from the plain template of the test above.
    BaseShader* generated = collider.PrepareProceduralShader(m_ctx);
    ASSERT_NE(generated, nullptr);
    EXPECT_NE(generated, collider.m_plainTemplate.Get());
    EXPECT_EQ(generated, collider.GetGeneratedShader().GetCompiledShader());
    EXPECT_EQ(collider.GraphSource(), &collider);
    auto points = RbnUpload(std::vector<Vector4>{{0, -0.3f, 0, 1}});
    // The point lies at y = 2.1 - 0.3 = 1.8, which is 0.2 inside the sphere of radius 2: the same
    // depth as in the case without a graph, so the same results are expected.
    RigidBody start = RbnBody({0.0f, 2.1f, 0.0f}, 0.5f, 0, 1);
    start.m_velocity = Vector3{0.0f, -1.0f, 0.0f};
    auto bodies = RbnUpload(std::vector<RigidBody>{start});
    auto count = RbnCount(1);
    collider.ApplyProcedural(m_ctx, bodies.Get(), count.Get(), points.Get());
    const RigidBody got = RbnRead<RigidBody>(bodies.Get())[0];
    // The tolerance is wider than in the plain case because the surface comes from a generated
    // function under a scaled transform.
    EXPECT_NEAR(got.m_collisionPositionOffset.y, 0.2f, 2e-3f);
    EXPECT_NEAR(got.m_collisionPositionOffset.x, 0.0f, 1e-3f);
    EXPECT_NEAR(got.m_collisionVelocityOffset.y, 1.2f, 1e-2f);
    EXPECT_EQ(got.m_collisionWeightSum, 1.0f);
    // The same graph again keeps the compiled shader.
    const int32_t compiles = collider.GetGeneratedShader().GetCompileCount();
    EXPECT_EQ(collider.PrepareProceduralShader(m_ctx), generated);
    EXPECT_EQ(collider.GetGeneratedShader().GetCompileCount(), compiles);
    collider.ClearChildren();
}

TEST_F(RigidBodyNodesGLTest, TheMeshColliderAnswersOnlyPointsAtOrInsideTheSurface)
{
    RBN_NEEDS_DEVICE();
    Primitive3DNode cube;
    cube.m_shapeType = 1;
    RbnMakeActive(cube);
    cube.UpdateGeometry();
    RigidBodyMeshNode collider;
    collider.m_objects.AddNode(&cube);
    ObjectGeometryDesc desc;
    ASSERT_TRUE(collider.m_objects.ResolveGeometry(desc, m_ctx, true, 0));
    // The height of the top face is taken from the resolved bounds, so the test does not rely on
    // the default size of the cube.
    const float top = desc.m_bounds.max.y;
    // Points 0.01 above the top face (the body's bounds overlapping the
    // cube's), then 0.05 below it.
    auto points = RbnUpload(std::vector<Vector4>{{0, -1.0f, 0, 1}, {0.1f, -1.0f, 0.1f, 1}});
    // A radius of 1.5 makes both bodies overlap the cube: the first reaches down to top - 0.49.
    // Neither can be dismissed by its bounds, and the points decide: top + 1.01 - 1 is 0.01 above
    // the face, top + 0.95 - 1 is 0.05 below it.
    std::vector<RigidBody> start = {RbnBody({0.0f, top + 1.01f, 0.0f}, 1.5f, 0, 2),
                                    RbnBody({0.0f, top + 0.95f, 0.0f}, 1.5f, 0, 2)};
    auto bodies = RbnUpload(start);
    auto count = RbnCount(2);
    collider.ApplyMesh(m_ctx, bodies.Get(), count.Get(), points.Get());
    // The triangle data was not built by any earlier call here, so it must have been made by the
    // pass itself.
    ASSERT_NE(collider.m_collisionDatabase.m_triangleBuffer.Get(), nullptr);
    const std::vector<RigidBody> got = RbnRead<RigidBody>(bodies.Get());
    EXPECT_EQ(got[0].m_collisionWeightSum, 0.0f);
    EXPECT_EQ(got[0].m_flags, 0u);
    // Both points of this body are inside, yet the weight is 1 and the offset 0.05, not twice
    // that: the pass counts once for the body and not once per point.
    EXPECT_EQ(got[1].m_collisionWeightSum, 1.0f);
    EXPECT_NEAR(got[1].m_collisionPositionOffset.y, 0.05f, 1e-4f);
    EXPECT_NE(got[1].m_flags & kRbInContact, 0u);
    // Resetting must release the triangle data, so that a later pass cannot collide with geometry
    // from before the reset.
    collider.ResetState();
    EXPECT_EQ(collider.m_collisionDatabase.m_triangleBuffer.Get(), nullptr);
}

// ---------------------------------------------------------------- effector

class RigidBodyEffectorGLTest : public RigidBodyNodesGLTest
{
protected:
    // Clones at one height, three units apart along x. At half scale they do not touch, so
    // contacts between them cannot disturb the heights the tests look at.
    Core::Ref<D3D11::StructuredBuffer> Clones(uint32_t n, float y)
    {
        std::vector<CloneInstance> clones;
        for (uint32_t i = 0; i < n; ++i)
            clones.push_back(RbnClone({float(i) * 3.0f, y, 0.0f}, i));
        return RbnUpload(clones);
    }
    void Apply(RigidBodyMoEffectorNode& effector, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count)
    {
        effector.ApplyToClones(m_ctx, clones, count, nullptr, Core::Matrix());
    }
};

TEST_F(RigidBodyEffectorGLTest, InputObjectsWithoutCollisionShapesUseBoxes)
{
    RBN_NEEDS_DEVICE();
    RigidBodyMoEffectorNode effector;
    struct Case
    {
        int32_t type;
        bool planes;
    };
    // With nothing connected, the three object-based types must fall back to the single box: 6 * 8
    // * 8 = 384 points with planes. Spheres have the same number of points but no planes. One
    // effector is reused, so a build also has to replace the previous shape.
    for (const Case& c : {Case{RigidBodyMoEffectorNode::kInput3DObjects, true},
                          Case{RigidBodyMoEffectorNode::kChunked3DObject, true},
                          Case{RigidBodyMoEffectorNode::kClonedObjects, true},
                          Case{RigidBodyMoEffectorNode::kSpheres, false}})
    {
        SCOPED_TRACE(c.type);
        effector.m_shapeType = c.type;
        effector.GenerateShapes(m_ctx);
        ASSERT_NE(effector.m_shapes.Points(), nullptr);
        EXPECT_EQ(effector.m_shapes.Points()->m_elementCount, 384u);
        EXPECT_EQ(effector.m_shapes.Planes() != nullptr, c.planes);
        EXPECT_EQ(effector.m_shapes.ShapeCount(), 1u);
    }
}

TEST_F(RigidBodyEffectorGLTest, ClonedObjectShapesFollowTheClonersObjectsInOrder)
{
    RBN_NEEDS_DEVICE();
    Primitive3DNode cube, ball, other;
    cube.m_shapeType = 1;
    ball.m_subdivisionsX = 3;
    ball.m_subdivisionsY = 3;
    other.m_shapeType = 1;
    for (Primitive3DNode* shape : {&cube, &ball, &other})
    {
        RbnMakeActive(*shape);
        shape->UpdateGeometry();
    }
    RigidBodyMoEffectorNode effector;
    effector.m_shapeType = RigidBodyMoEffectorNode::kClonedObjects;
    RigidBodyNode notGeometry;
    // The node without geometry sits between two that have it. If it took up a table entry, the
    // shapes after it would be off by one from their objects.
    Scenegraph::BaseNode* const cloned[] = {&ball, &notGeometry, &cube, &other};
    effector.SetClonedNodes(cloned, 4);
    // The list keeps the four nodes as they were given; leaving out the one without geometry
    // happens later, when the shapes are generated.
    EXPECT_EQ(effector.m_clonedNodes.GetCount(), 4);
    effector.GenerateShapes(m_ctx);
    // The rigid body node gives no geometry and is not connected.
    EXPECT_EQ(effector.m_dummyCollisionShapes.GetNumNodes(), 3);
    ASSERT_EQ(effector.m_shapes.ShapeCount(), 3u);
    const std::vector<BodyShapeOffsetCount> table = RbnRead<BodyShapeOffsetCount>(effector.m_shapes.Table());
    // Cloner order, not the order of declaration: first the ball with 12 planes, then the cube at
    // plane 12 with 6, then the other cube at 12 + 6 = 18. Points advance by 64 per polygon, so
    // the third shape starts at 64 * 18 = 1152.
    EXPECT_EQ(table[0].m_planeCount, 12u);
    EXPECT_EQ(table[1].m_planeOffset, 12u);
    EXPECT_EQ(table[1].m_planeCount, 6u);
    EXPECT_EQ(table[2].m_planeOffset, 18u);
    EXPECT_EQ(table[2].m_pointOffset, 64u * 18u);
}

TEST_F(RigidBodyEffectorGLTest, StaticBodiesFollowTheClonesAndLeaveThemUnchanged)
{
    RBN_NEEDS_DEVICE();
    RigidBodyMoEffectorNode effector;
    effector.m_mode = RigidBodyMoEffectorNode::kStatic;
    auto clones = Clones(3, 2.0f);
    auto count = RbnCount(3);
    const std::vector<CloneInstance> before = ReadClones(clones.Get());
    // The first pass creates the bodies, the second runs with bodies already there; static clones
    // must survive both.
    for (int frame = 0; frame < 2; ++frame)
        Apply(effector, clones.Get(), count.Get());
    ASSERT_NE(effector.m_rigidBodies.Get(), nullptr);
    EXPECT_EQ(effector.m_rigidBodies->m_elementCount, 3u);
    // Static bodies are only placed at their clones, so no solve may be counted.
    EXPECT_EQ(effector.m_solveCount, 0u);
    const std::vector<CloneInstance> after = ReadClones(clones.Get());
    ASSERT_EQ(after.size(), before.size());
    // Compared byte for byte: even a rounding difference from writing the positions back would
    // fail.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(CloneInstance)), 0);
    const std::vector<RigidBody> bodies = RbnRead<RigidBody>(effector.m_rigidBodies.Get());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(bodies[i].m_position.y, 2.0f, 1e-5f) << i;
}

TEST_F(RigidBodyEffectorGLTest, ClonesFallAndANewCloneCountRebuildsEveryBody)
{
    RBN_NEEDS_DEVICE();
    RigidBodyMoEffectorNode effector;
    // Without the floor nothing stops the fall, so the heights depend on the number of steps
    // alone.
    effector.m_floorCollisionEnabled = 0;
    auto clones = Clones(4, 5.0f);
    auto count = RbnCount(4);
    for (int frame = 0; frame < 3; ++frame)
        Apply(effector, clones.Get(), count.Get());
    EXPECT_EQ(effector.m_solveCount, 3u);
    // Read from the clones and not from the bodies, which shows that the results are written back
    // to what gets drawn.
    const float fallen = ReadClones(clones.Get())[0].m_position.y;
    EXPECT_LT(fallen, 4.99f);
    auto more = Clones(5, 5.0f);
    auto moreCount = RbnCount(5);
    Apply(effector, more.Get(), moreCount.Get());
    ASSERT_EQ(effector.m_rigidBodies->m_elementCount, 5u);
    const std::vector<RigidBody> bodies = RbnRead<RigidBody>(effector.m_rigidBodies.Get());
    for (uint32_t i = 0; i < 5; ++i)
    {
        // The rebuilt bodies have made a single step from 5.0, so they lie between the start and
        // the height reached after three steps. Bodies kept from the old set would be at or below
        // that height.
        EXPECT_GT(bodies[i].m_position.y, fallen) << i;
        EXPECT_LT(bodies[i].m_position.y, 5.0f) << i;
    }
}

TEST_F(RigidBodyEffectorGLTest, UnderARootTheClonesAreSolvedByTheRoot)
{
    RBN_NEEDS_DEVICE();
    RigidBodyMoEffectorNode effector;
    RbnMakeActive(effector);
    RigidBodyRootNode root;
    root.AddChild(&effector);
    root.m_floorCollisionEnabled = 0;
    // Submitting hands the root the time step and parameters of the frame. The effector has no
    // bodies at this point, and the queued job is dropped without being executed, so the solve
    // counted below belongs to the effector's own pass.
    m_manager.ResetFrame();
    root.SubmitRenderJobs(m_ctx, &m_manager);
    m_manager.ResetFrame();
    auto clones = Clones(2, 5.0f);
    auto count = RbnCount(2);
    Apply(effector, clones.Get(), count.Get());
    // Exactly one solve: the root does it on the effector's behalf, and the effector must not add
    // one of its own.
    EXPECT_EQ(effector.m_solveCount, 1u);
    EXPECT_LT(ReadClones(clones.Get())[1].m_position.y, 5.0f);
    root.ClearChildren();
}

TEST_F(RigidBodyEffectorGLTest, AProceduralFalloffWithoutAProceduralNodeStopsTheWholePass)
{
    RBN_NEEDS_DEVICE();
    RigidBodyMoEffectorNode effector;
    RbnProbeEffector child;
    effector.AddChild(&child);
    // This falloff needs a procedural node to supply its values, and none is attached; the only
    // child is the probe effector.
    effector.m_falloffMode = Scenegraph::BaseMoEffectorNode::kFalloffProcedural;
    auto clones = Clones(2, 5.0f);
    auto count = RbnCount(2);
    const std::vector<CloneInstance> before = ReadClones(clones.Get());
    Apply(effector, clones.Get(), count.Get());
    EXPECT_EQ(child.m_applied, 0);
    // The pass has to stop before bodies are created and before the clones are handed on, so that
    // nothing is left half done.
    EXPECT_EQ(effector.m_rigidBodies.Get(), nullptr);
    const std::vector<CloneInstance> after = ReadClones(clones.Get());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(CloneInstance)), 0);
    // In another falloff mode the pass runs and hands over to the child.
    effector.m_falloffMode = Scenegraph::BaseMoEffectorNode::kFalloffSphere;
    // The same effector and buffers as before, which shows that the stopped pass left no state
    // that blocks later ones.
    Apply(effector, clones.Get(), count.Get());
    EXPECT_EQ(child.m_applied, 1);
    EXPECT_NE(effector.m_rigidBodies.Get(), nullptr);
    effector.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
