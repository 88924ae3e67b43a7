/*
 * Advances the GPU rigid bodies below a root node in sub-steps. Submission hands the current
 * settings to the solver, marks a frame pending and solves it at once; the queued job goes through
 * the same pending flag, so one frame is not solved twice. SolveSet is the core: for each sub-step
 * it leases a new buffer, runs the step's passes on it in a fixed order and puts it in place of
 * the set's old buffer. A single body and an effector's clones both go through it, differing in
 * self contacts and in the update after a step.
 */
#include "Fwd/RigidBodies/RigidBodyRootNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"

namespace Halvenmark::Fwd {

namespace {

// The same test gates solved bodies, force affectors and colliders, so a child that is inactive or
// outside its time window drops out of all the passes run here.
bool RigidBodyChildIsLive(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && Scenegraph::IsInWindowAt(node, ctx.m_time);
}

} // namespace

class RigidBodyRootNode::SolverOperations : public RigidBodyStepOperations
{
public:
    explicit SolverOperations(RigidBodySolver& solver) : m_solver(solver) {}
    void BeginStep(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* current,
                   D3D11::StructuredBuffer* count) override
    {
        m_solver.BeginStep(ctx, next, current, count);
    }
    void ApplyFloor(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* count,
                    float floorHeight, float cullRadius, D3D11::StructuredBuffer* points) override
    {
        m_solver.ApplyFloorPlane(ctx, next, count, floorHeight, cullRadius, points);
    }
    void SolveContacts(const SolveContactsArgs& args) override { m_solver.SolveContacts(args); }
    void TimeStep(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* count) override
    {
        m_solver.TimeStep(ctx, next, count);
    }

private:
    RigidBodySolver& m_solver;
};

// The root clears m_root when it is destroyed, so a job that something else still holds then does
// nothing.
void RigidBodyRootRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_root)
        m_root->SolvePendingFrame(ctx);
}

RigidBodyRootNode::RigidBodyRootNode()
    : m_renderJob(new RigidBodyRootRenderJob(this), Core::AdoptRef), m_ownOperations(new SolverOperations(m_solver))
{
}

RigidBodyRootNode::~RigidBodyRootNode()
{
    // Must come before the reference is dropped: another holder can keep the job alive longer than
    // this node.
    m_renderJob->m_root = nullptr;
    m_renderJob.Reset();
    delete m_ownOperations;
}

// SolveSet keeps the returned reference for all its sub-steps while RunColliders asks again for
// each effector, so changing m_stepOperations during a solve would split one step between two
// receivers.
RigidBodyStepOperations& RigidBodyRootNode::Operations()
{
    return m_stepOperations ? *m_stepOperations : *m_ownOperations;
}

int32_t RigidBodyRootNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope :
         {&m_gravity, &m_maxVelocity, &m_maxAngularVelocity, &m_dampening, &m_updateFrameRate, &m_floorHeight})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RigidBodyRootNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    // Read once, before the job is queued, because the same answer decides below whether this
    // submission solves.
    const bool firstThisPass = m_renderJob->m_usageRefCount == 0;
    if (firstThisPass)
        renderManager->AddPreRenderJob(m_renderJob.Get());
    m_solver.m_gravity = m_gravity.GetCurrentValue();
    m_solver.m_maxVelocity = m_maxVelocity.GetCurrentValue();
    m_solver.m_maxAngularVelocity = m_maxAngularVelocity.GetCurrentValue();
    m_solver.m_dampening = m_dampening.GetCurrentValue();
    m_solver.m_floorHeight = m_floorHeight.GetCurrentValue();
    m_solver.m_floorEnabled = m_floorCollisionEnabled;
    // Kept apart from the context because SolveSet overwrites the context's time step with the
    // sub-step length, and a later SolveEffector still needs the length of the whole frame.
    m_frameTimeStep = sceneCtx.m_timeStep;
    // The bodies are solved now, before the traversal reaches them: the
    // elements their children submit keep the world matrix they were given
    // then, so a solve left to the pre-render job would show every body one
    // frame late. The queued job solves only a frame still pending.
    if (firstThisPass)
    {
        m_framePending = true;
        SolvePendingFrame(static_cast<RenderContext&>(sceneCtx));
    }
}

void RigidBodyRootNode::SolvePendingFrame(RenderContext& ctx)
{
    if (!m_framePending)
        return;
    // Cleared before the solve, so the queued job finds nothing left to do.
    m_framePending = false;
    SolveBodies(ctx);
}

RigidBodyRootNode::SubSteps RigidBodyRootNode::SubStepsFor(float frameStep, float rate, int32_t minSteps)
{
    // Written as a negation so that a NaN step gives no sub-steps too, as zero and negative ones
    // do.
    if (!(frameStep > 0.0f))
        return {};
    // After a long frame the bodies advance by kMaxFrameStep at most: a frame of 0.5 s moves them
    // 0.1 s.
    const float dt = std::min(frameStep, kMaxFrameStep);
    const float perSecond = std::max(rate, 1.0f);
    // The quotient is cut down to a whole count and the step stretched to fit. With 0.02 s at a
    // rate of 240, 4.8 steps are wanted, 4 are taken, and each lasts 0.005 s. The bound in the
    // conversion below is the largest float under 2^32, which keeps the cast to uint32_t defined.
    const float wanted = std::max(dt / (1.0f / perSecond), static_cast<float>(minSteps));
    SubSteps steps;
    // At least one step, so the length below never divides by zero.
    steps.m_count = wanted >= 1.0f ? static_cast<uint32_t>(std::min(wanted, 4294967040.0f)) : 1u;
    if (steps.m_count > kMaxSubSteps)
    {
        steps.m_count = kMaxSubSteps;
        steps.m_capped = true;
    }
    // Divided after the cap, so the steps still cover all of dt. With 0.1 s at a rate of 20000,
    // 2000 steps are wanted and 1000 of 0.0001 s are taken.
    steps.m_step = dt / static_cast<float>(steps.m_count);
    return steps;
}

RigidBodyRootNode::SubSteps RigidBodyRootNode::FrameSubSteps()
{
    const SubSteps steps = SubStepsFor(m_frameTimeStep, m_updateFrameRate.GetCurrentValue(), m_minUpdateSteps);
    // The flag stays set, so a root warns once and not on each frame or for each body.
    if (steps.m_capped && !m_reportedSubStepCap)
    {
        m_reportedSubStepCap = true;
        HM_WARNING() << "Rigid Body Root: \"Update Frame Rate\" " << m_updateFrameRate.GetCurrentValue()
                     << " asks more than " << kMaxSubSteps << " sub-steps a frame; " << kMaxSubSteps
                     << " are taken.";
    }
    return steps;
}

// One body runs through all its sub-steps before the next begins. A later child therefore meets an
// earlier one that has already finished the frame, and the order of the children affects the
// result.
void RigidBodyRootNode::SolveBodies(RenderContext& ctx)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(RigidBodyNode::m_nodeTypeId) || !RigidBodyChildIsLive(*child, ctx))
            continue;
        if (auto* body = dynamic_cast<RigidBodyNode*>(child))
            SolveBody(ctx, *body);
    }
}

void RigidBodyRootNode::SolveBody(RenderContext& ctx, RigidBodyNode& body)
{
    if (body.m_mode != RigidBodyNode::kDynamic)
        return;
    if (!body.m_rigidBody)
        body.InitRigidBody(ctx, m_solver);
    // Built after InitRigidBody, which can create the buffers named here. The lease goes in by
    // address so that SolveSet can replace it; if there is still no body, SolveSet returns without
    // doing anything.
    SolveSet(ctx, {&body.m_rigidBody, body.m_countBuffer.Get(), body.m_shapes.Points(), body.m_shapes.Planes()}, &body,
             false, &body);
}

// Clones can touch each other, so self contacts are on. There is no single RigidBodyNode to update
// after a step.
void RigidBodyRootNode::SolveEffector(RenderContext& ctx, RigidBodyMoEffectorNode& effector)
{
    SolveSet(ctx,
             {&effector.m_rigidBodies, effector.m_countBuffer.Get(), effector.m_shapes.Points(),
              effector.m_shapes.Planes()},
             nullptr, true, nullptr);
}

void RigidBodyRootNode::SolveSet(RenderContext& ctx, const SolvedSet& set, Scenegraph::BaseNode* solved,
                                 bool selfContacts, RigidBodyNode* body)
{
    const SubSteps steps = FrameSubSteps();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (steps.m_count == 0 || !cache || !*set.m_bodies || !set.m_count)
        return;
    RigidBodyStepOperations& operations = Operations();
    // The sub-step length reaches the operations and the children through the context, so it is
    // set for the loop and put back afterwards. The loop is left with break, not return, so that
    // the restore is reached.
    const float savedTimeStep = ctx.m_timeStep;
    const ComputeProfileLabel label(kProfileLabel);
    ctx.m_timeStep = steps.m_step;
    for (uint32_t step = 0; step < steps.m_count; ++step)
    {
        D3D11::StructuredBufferLease& bodies = *set.m_bodies;
        // Fetched anew in each step, because the step before replaced the lease. The pointer holds
        // only until the swap below.
        D3D11::StructuredBuffer* current = bodies.Get();
        if (!current)
            break;
        D3D11::StructuredBufferLease next =
            cache->LeaseStructuredBuffer(current->m_elementCount, RigidBodySolver::kBodyBytes, false, false);
        if (!next)
            break;
        // Comes first because the passes after it all work on `next`, which is a newly leased
        // buffer.
        operations.BeginStep(ctx, next, current, set.m_count);
        for (int32_t i = 0; i < GetNumChildren(); ++i)
        {
            Scenegraph::BaseNode* child = GetChild(i);
            if (!child || !child->IsAKindOf(RigidBodyForceAffectorNode::m_nodeTypeId) ||
                !RigidBodyChildIsLive(*child, ctx))
                continue;
            if (auto* affector = dynamic_cast<RigidBodyForceAffectorNode*>(child))
                affector->ApplyForces(ctx, next, set.m_count);
        }
        if (m_solver.m_floorEnabled)
            operations.ApplyFloor(ctx, next, set.m_count, m_solver.m_floorHeight,
                                  RigidBodySolver::kStepFloorCullRadius, set.m_points);
        RunColliders(ctx, set, next, current, solved);
        // The set is handed over as both sides. Its partner side is `current`, the state at the
        // start of the step, and not the `next` that is being changed.
        if (selfContacts)
            operations.SolveContacts({&ctx, next, current, set.m_count, current, set.m_count, set.m_points,
                                      set.m_planes, set.m_points, set.m_planes});
        operations.TimeStep(ctx, next, set.m_count);
        // The step's buffer replaces the body's; the old one goes back to
        // the cache with its lease.
        bodies = std::move(next);
        // Called after the swap, so the body's own lease already holds this step's result.
        if (body)
            body->UpdateFromRigidBody(ctx);
    }
    ctx.m_timeStep = savedTimeStep;
}

void RigidBodyRootNode::RunColliders(RenderContext& ctx, const SolvedSet& set, D3D11::StructuredBuffer* next,
                                     D3D11::StructuredBuffer* current, Scenegraph::BaseNode* solved)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !RigidBodyChildIsLive(*child, ctx))
            continue;
        if (child->IsAKindOf(RigidBodyNode::m_nodeTypeId))
        {
            auto* other = dynamic_cast<RigidBodyNode*>(child);
            // Without the identity check a body would collide with itself. Other bodies are called
            // whatever their mode.
            if (other && child != solved)
                other->CollideWith(ctx, m_solver, next, current, set.m_count, set.m_points, set.m_planes);
        }
        else if (child->IsAKindOf(RigidBodyProceduralNode::m_nodeTypeId))
        {
            if (auto* procedural = dynamic_cast<RigidBodyProceduralNode*>(child))
                procedural->ApplyProcedural(ctx, next, set.m_count, set.m_points);
        }
        else if (child->IsAKindOf(RigidBodyMeshNode::m_nodeTypeId))
        {
            if (auto* mesh = dynamic_cast<RigidBodyMeshNode*>(child))
                mesh->ApplyMesh(ctx, next, set.m_count, set.m_points);
        }
        else if (child->IsAKindOf(RigidBodyMoEffectorNode::m_nodeTypeId))
        {
            // The clones are only the partner side here; they are advanced through SolveEffector.
            if (auto* effector = dynamic_cast<RigidBodyMoEffectorNode*>(child))
                Operations().SolveContacts({&ctx, next, current, set.m_count, effector->m_rigidBodies.Get(),
                                            effector->m_countBuffer.Get(), set.m_points, set.m_planes,
                                            effector->m_shapes.Points(), effector->m_shapes.Planes()});
        }
    }
}

} // namespace Halvenmark::Fwd
