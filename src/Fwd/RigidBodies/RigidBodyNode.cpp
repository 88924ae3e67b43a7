/*
 * A single object takes part in a rigid-body solve either as a simulated body or as a fixed
 * analytic collider, and its children are drawn where the simulation puts them. CollideWith makes
 * that choice from the mode: a dynamic body is created on demand and solved by contacts, while any
 * other mode drops the body and applies a sphere, plane, hull or box. Afterwards
 * UpdateFromRigidBody turns the body into transform buffers, which RenderChildren feeds to the
 * draw as one instance or, with read-back on, replaces by a matrix fetched to the CPU. An empty
 * m_rigidBody or m_transform is the signal to rebuild or to draw normally.
 */
#include "Fwd/RigidBodies/RigidBodyNode.h"

#include <cmath>
#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/RigidBodies/RigidBodyContextGuard.h"

namespace Halvenmark::Fwd {

namespace {

// One matrix of 16 floats at 4 bytes each. The staging buffers must have the size of the transform
// buffer, because CopyResource needs equal sizes, and must cover the memcpy in ReadBackTransform.
constexpr uint32_t kRigidBodyMatrixBytes = 64;

// The length of the vector of the three basis-row lengths of a matrix.
float RigidBodyAxisScale(const Core::Matrix& m)
{
    float lengths[3];
    for (int r = 0; r < 3; ++r)
        lengths[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
    // This is never less than the largest stretch of the matrix, so a radius multiplied by it
    // still encloses the shape under uneven scale. It is generous: an unscaled matrix gives sqrt(1
    // + 1 + 1), about 1.73, and a uniform scale of 2 gives about 3.46.
    return std::sqrt(lengths[0] * lengths[0] + lengths[1] * lengths[1] + lengths[2] * lengths[2]);
}

} // namespace

RigidBodyNode::RigidBodyNode() = default;

RigidBodyNode::~RigidBodyNode()
{
    // ResetState keeps the count buffer and the staging buffers for reuse, so they are released
    // separately here.
    ResetState();
    m_countBuffer.Reset();
    for (Core::Ref<D3D11::StructuredBuffer>& staging : m_staging)
        staging.Reset();
}

int32_t RigidBodyNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNode);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t RigidBodyNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_radius, &m_sizeX, &m_sizeY, &m_sizeZ, &m_physics.m_friction, &m_physics.m_bounciness,
          &m_physics.m_density, &m_physics.m_spinX, &m_physics.m_spinY, &m_physics.m_spinZ})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RigidBodyNode::ResetState()
{
    // With the body gone, the next dynamic CollideWith creates it again from the node's placement;
    // with the transform gone, RenderChildren draws the children the ordinary way until then.
    m_rigidBody.Reset();
    m_shapes.Release();
    m_transform.Reset();
    m_inverseTranspose.Reset();
    m_previousTransform.Reset();
}

Core::Vector3 RigidBodyNode::BodySize() const
{
    // A sphere ignores the three size envelopes and reports its radius on each axis.
    if (m_shape == kSphere)
    {
        const float r = m_radius.GetCurrentValue();
        return {r, r, r};
    }
    return {m_sizeX.GetCurrentValue(), m_sizeY.GetCurrentValue(), m_sizeZ.GetCurrentValue()};
}

float RigidBodyNode::ColliderCullRadius() const
{
    const float scale = RigidBodyAxisScale(m_worldMatrix);
    switch (m_shape)
    {
    case kSphere:
        return m_radius.GetCurrentValue() * scale;
    case kPlane:
        // A plane has no extent to derive a radius from, so it uses a constant, whatever the
        // node's scale.
        return kPlaneCullRadius;
    case kConvexHull:
        // The radius of a generated hull is used without the world scale, plus a margin. A hull
        // without planes or object falls through and is culled as a box.
        if (m_shapes.Planes() && m_objectNode.GetNumNodes() > 0)
            return m_shapes.MaxRadius() + kHullCullMargin;
        [[fallthrough]];
    default:
        // A size of (1, 2, 2) has length 3; in an unscaled world that gives 3 * 1.73, about 5.2.
        return BodySize().Length() * scale;
    }
}

void RigidBodyNode::BuildShape(RenderContext& ctx)
{
    const uint32_t n = m_pointsPerFaceSqrt > 0 ? static_cast<uint32_t>(m_pointsPerFaceSqrt) : 0u;
    // The limit of 1 keeps the connected objects to a single shape, as this node has one body. A
    // hull with nothing connected gets the box primitive.
    if (m_shape == kConvexHull && m_objectNode.GetNumNodes() > 0)
        m_shapes.GenerateObjects(ctx, m_objectNode, n, 1);
    else
        m_shapes.GeneratePrimitive(ctx, m_shape == kSphere, n);
}

void RigidBodyNode::InitRigidBody(RenderContext& ctx, RigidBodySolver& solver)
{
    // The body starts at the node's placement, which the solver takes from the context.
    // CollideWith's guard puts the caller's matrices back.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // The solver takes a count buffer with each set of bodies, so the single body gets one that
    // holds 1. It is stored only if creation succeeds; after a failure the member stays null and
    // the next call tries again.
    if (!m_countBuffer && D3D11::GpuDevice())
    {
        auto count = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        const uint32_t one = 1;
        if (count->Create(1, sizeof(uint32_t), false, false, &one))
            m_countBuffer = count;
    }
    if (!m_shapes.Points())
        BuildShape(ctx);
    // Entry 0 is read only once points exist. A shape without planes passes a plane count of 0.
    if (!m_rigidBody && m_shapes.Points())
    {
        const uint32_t planes = m_shapes.Planes() ? m_shapes.Entries()[0].m_planeCount : 0u;
        solver.InitRigidBody(m_rigidBody, ctx, m_physics, BodySize(), m_shapes.MaxRadius(),
                             m_shapes.Entries()[0].m_pointCount, planes);
    }
}

void RigidBodyNode::CollideWith(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* next,
                                D3D11::StructuredBuffer* current, D3D11::StructuredBuffer* count,
                                D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes)
{
    if (!current)
        return;
    // The guard covers both branches below, including the early return, so the caller gets its
    // world matrices, time and time step back on every path.
    const RigidBodyContextGuard guard(ctx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    // A plane cannot be simulated; it stays where it is placed.
    if (m_shape == kPlane)
        m_mode = kStatic;
    if (m_mode == kDynamic)
    {
        // The body is missing on the first dynamic solve, after ResetState, and after a spell as a
        // collider, since ApplyAsCollider drops it.
        if (!m_rigidBody)
            InitRigidBody(ctx, solver);
        solver.SolveContacts({&ctx, next, current, count, m_rigidBody.Get(), m_countBuffer.Get(), points, planes,
                              m_shapes.Points(), m_shapes.Planes()});
        return;
    }
    // The analytic colliders walk the moving set's shape points as last
    // bound; bound here, they are this set's whoever called before.
    solver.AssignBodyShapes(ctx, nullptr, nullptr, points, planes, nullptr, 0);
    ApplyAsCollider(ctx, solver, next, count);
}

void RigidBodyNode::ApplyAsCollider(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* next,
                                    D3D11::StructuredBuffer* count)
{
    // A collider follows the node's placement and has no simulated state. Dropping the body also
    // means that a later switch to dynamic starts from the current placement and not from an old
    // one.
    m_rigidBody.Reset();
    const bool hull = m_shape == kConvexHull && m_objectNode.GetNumNodes() > 0;
    // Sphere, plane and box are applied from their parameters alone, so generated shape data is
    // kept only for a hull, whose planes are built once and then reused.
    if (!hull)
        m_shapes.Release();
    else if (!m_shapes.Planes())
        BuildShape(ctx);
    const Core::Matrix world = m_worldMatrix;
    const Core::Matrix previous = m_prevWorldMatrix;
    // This has to follow the hull build above, because the hull's radius is read from m_shapes.
    const float cull = ColliderCullRadius();
    switch (m_shape)
    {
    case kSphere:
        solver.ApplySphere(ctx, next, count, world, previous, m_radius.GetCurrentValue(), cull, m_physics);
        break;
    case kPlane:
        solver.ApplyPlane(ctx, next, count, world, previous, cull, m_physics);
        break;
    case kConvexHull:
        if (hull)
        {
            // A connected hull whose planes could not be built applies nothing; only a hull
            // without an object becomes a box.
            if (m_shapes.Planes())
                solver.ApplyConvexHull(ctx, next, count, world, previous, m_shapes.Planes(), cull, m_physics);
            break;
        }
        // Without an object the hull is the unit box scaled by the size,
        // as a simulated hull without one is.
        [[fallthrough]];
    default:
        solver.ApplyBox(ctx, next, count, world, previous, BodySize(), cull, m_physics);
        break;
    }
}

bool RigidBodyNode::CollideRigidBodies(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* target,
                                       D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* count,
                                       D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes)
{
    CollideWith(ctx, solver, target, previous, count, points, planes);
    return true;
}

void RigidBodyNode::UpdateFromRigidBody(RenderContext& ctx)
{
    // The last transform becomes the previous one before the solver writes a new one, so the draw
    // has both placements of the body.
    m_previousTransform = std::move(m_transform);
    m_inverseTranspose.Reset();
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    if (!m_rigidBody)
    {
        // Without a body neither transform may remain, or the children would go on being drawn at
        // an old simulated placement.
        m_previousTransform.Reset();
        return;
    }
    m_solver.UpdateFromRigidBody(m_transform, m_inverseTranspose, ctx, m_rigidBody.Get());
    if (m_transform && m_readBack)
        ReadBackTransform();
}

void RigidBodyNode::ReadBackTransform()
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    for (Core::Ref<D3D11::StructuredBuffer>& staging : m_staging)
    {
        if (staging)
            continue;
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->CreateStaging(1, kRigidBodyMatrixBytes))
            return;
        staging = buffer;
    }
    // The node's own placement is the fallback, used for the first two updates and whenever the
    // lock below gives no data.
    m_readBackTransform = m_worldMatrix;
    if (m_updateCounter >= 2)
    {
        // Two buffers take turns, so the one read was filled by the previous update and the GPU
        // has had time to finish it. With the counter at 3, buffer (3 - 1) % 2 = 0 is read, which
        // was filled at 2, and buffer 3 % 2 = 1 receives the new copy. The result is therefore one
        // update behind.
        D3D11::StructuredBuffer& staging = *m_staging[(m_updateCounter - 1) % 2];
        if (const void* data = staging.LockRead(true))
        {
            Core::Matrix read;
            std::memcpy(read.m, data, sizeof(read.m));
            staging.Unlock();
            read.m[3][3] = 1.0f;
            Core::Matrix transposed;
            // The buffer holds the matrix transposed relative to Core::Matrix, so it is turned
            // back before it is combined with the node's world matrix.
            transposed.SetTranspose(read);
            m_readBackTransform = m_worldMatrix * transposed;
        }
    }
    context->CopyResource(m_staging[m_updateCounter % 2]->m_buffer.Get(), m_transform->m_buffer.Get());
    ++m_updateCounter;
}

void RigidBodyNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    if (!sceneCtx.m_renderCoreContext || !m_showRigidBody || !m_rigidBody || !m_countBuffer)
        return;
    m_solver.Visualise(static_cast<RenderContext&>(sceneCtx), m_rigidBody.Get(), m_countBuffer.Get(),
                       m_shapes.Points(), m_shapes.Planes());
}

void RigidBodyNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                   Scenegraph::BaseRenderManager* rm)
{
    if (!sceneCtx.m_renderCoreContext)
    {
        Scenegraph::Node::RenderChildren(parent, sceneCtx, rm);
        return;
    }
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // These cases draw the children through an ordinary world matrix: a kinematic node, a node not
    // yet simulated, or one whose transform is read back.
    if (m_mode == kKinematic || !m_transform || m_readBack)
    {
        const bool replaced = m_readBack && m_mode == kDynamic && m_transform;
        const Core::Matrix ownWorld = m_worldMatrix;
        const Core::Matrix contextWorld = ctx.m_worldMatrix;
        if (replaced)
        {
            m_worldMatrix = m_readBackTransform;
            ctx.m_worldMatrix = m_readBackTransform;
        }
        Scenegraph::Node::RenderChildren(parent, ctx, rm);
        if (replaced)
        {
            // m_worldMatrix must return to the node's own placement, since ReadBackTransform
            // multiplies by it; a replaced matrix left here would apply the simulated motion a
            // second time.
            m_worldMatrix = ownWorld;
            ctx.m_worldMatrix = contextWorld;
        }
        return;
    }
    // The children are drawn as one instance placed by the simulated
    // transform, which never leaves the GPU.
    const CloneInstanceBuffers saved = ctx.m_cloneInstance;
    ctx.m_worldMatrix = m_worldMatrix;
    if (HasActiveFlag() && IsActiveAt(m_localTime))
    {
        ctx.m_cloneInstance.Reset();
        ctx.m_cloneInstance.m_transformBuffer = m_transform.Get();
        ctx.m_cloneInstance.m_inverseTransposeBuffer = m_inverseTranspose.Get();
        // After the first update there is no previous transform yet; using the current one for
        // both gives the children no motion for that frame.
        ctx.m_cloneInstance.m_previousTransformBuffer =
            m_previousTransform ? m_previousTransform.Get() : m_transform.Get();
        ctx.m_cloneInstance.m_countBuffer = m_countBuffer.Get();
        Scenegraph::Node::RenderChildren(this, ctx, rm);
        ctx.m_cloneInstance.Reset();
    }
    ctx.m_cloneInstance = saved;
}

} // namespace Halvenmark::Fwd
