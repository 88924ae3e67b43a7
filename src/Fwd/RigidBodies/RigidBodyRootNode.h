#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/RigidBodies/RigidBodySolver.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class RigidBodyRootNode;
class RigidBodyNode;
class RigidBodyMoEffectorNode;

// Queued every pass the root is submitted in; it solves a frame the
// submission left pending (the submission itself solves, see
// RigidBodyRootNode::SubmitRenderJobs).
class RigidBodyRootRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1000;
    explicit RigidBodyRootRenderJob(RigidBodyRootNode* root) : m_root(root) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    RigidBodyRootNode* m_root;
};

// The solver operations a sub-step of the root runs itself, apart from what
// the children do. They go through this one seam so that the order of a
// step can be watched; the root's own forwards to its solver.
class RigidBodyStepOperations
{
public:
    virtual ~RigidBodyStepOperations() = default;
    virtual void BeginStep(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* current,
                           D3D11::StructuredBuffer* count) = 0;
    virtual void ApplyFloor(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* count,
                            float floorHeight, float cullRadius, D3D11::StructuredBuffer* points) = 0;
    virtual void SolveContacts(const SolveContactsArgs& args) = 0;
    virtual void TimeStep(RenderContext& ctx, D3D11::StructuredBuffer* next, D3D11::StructuredBuffer* count) = 0;
};

// The root of a GPU rigid-body world. Each frame it is enabled it queues
// one pre-render job; the job advances every Dynamic rigid body child (and,
// when asked by it, every rigid-body effector child) in fixed sub-steps:
// integration, force affectors, the floor, then the other bodies and the
// colliders among the children, then the end of the step. The bodies keep
// their state in their own buffers; the root keeps none.
class RigidBodyRootNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2411;
    static constexpr const char* kProfileLabel = "RigidBodySolver";
    static constexpr float kMaxFrameStep = 0.1f;
    // More sub-steps than this in one frame are not taken: a rate asking
    // for them would stall the frame for nothing a viewer could see.
    static constexpr uint32_t kMaxSubSteps = 1000;

    struct SubSteps
    {
        uint32_t m_count = 0;
        float m_step = 0.0f;
        // The count the rate asked for was above kMaxSubSteps.
        bool m_capped = false;
    };

    RigidBodyRootNode();
    ~RigidBodyRootNode() override;
    RigidBodyRootNode(const RigidBodyRootNode&) = delete;
    RigidBodyRootNode& operator=(const RigidBodyRootNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // Queues the job and hands the frame's settings to the solver; nothing
    // while the root is disabled.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The sub-steps of a frame of `frameStep` seconds at `rate` steps a
    // second: none unless the frame moves; single precision throughout.
    static SubSteps SubStepsFor(float frameStep, float rate, int32_t minSteps);

    void SolveBodies(RenderContext& ctx);
    // Solves the frame the last first submission of a pass asked for, once;
    // nothing when it has been solved already.
    void SolvePendingFrame(RenderContext& ctx);
    void SolveBody(RenderContext& ctx, RigidBodyNode& body);
    // Called by an effector child for its clone bodies.
    void SolveEffector(RenderContext& ctx, RigidBodyMoEffectorNode& effector);

    Scenegraph::Envelope m_gravity{"Gravity", 9.8f};
    Scenegraph::Envelope m_maxVelocity{"Max Velocity", 10.0f};
    Scenegraph::Envelope m_maxAngularVelocity{"Max Angular Velocity", 10.0f};
    Scenegraph::Envelope m_floorHeight{"Floor Height", 0.0f};
    Scenegraph::Envelope m_dampening{"Dampening", 0.0f};
    Scenegraph::Envelope m_updateFrameRate{"Update Frame Rate", 240.0f};

    RigidBodySolver m_solver;
    Core::Ref<RigidBodyRootRenderJob> m_renderJob;
    int32_t m_floorCollisionEnabled = 1;
    int32_t m_minUpdateSteps = 1;
    float m_frameTimeStep = 0.0f;
    bool m_framePending = false;
    // Where a sub-step's own solver operations go; the root's solver unless
    // an observer stands in.
    RigidBodyStepOperations* m_stepOperations = nullptr;

private:
    // The buffers of one body set a solve advances.
    struct SolvedSet
    {
        D3D11::StructuredBufferLease* m_bodies = nullptr;
        D3D11::StructuredBuffer* m_count = nullptr;
        D3D11::StructuredBuffer* m_points = nullptr;
        D3D11::StructuredBuffer* m_planes = nullptr;
    };
    SubSteps FrameSubSteps();
    // The sub-steps of one set; `solved` is skipped in the collider pass,
    // `effector` gets its self contacts; `body` is updated after each step.
    void SolveSet(RenderContext& ctx, const SolvedSet& set, Scenegraph::BaseNode* solved, bool selfContacts,
                  RigidBodyNode* body);
    void RunColliders(RenderContext& ctx, const SolvedSet& set, D3D11::StructuredBuffer* next,
                      D3D11::StructuredBuffer* current, Scenegraph::BaseNode* solved);

    RigidBodyStepOperations& Operations();
    class SolverOperations;
    SolverOperations* m_ownOperations = nullptr;
    bool m_reportedSubStepCap = false;
};

} // namespace Halvenmark::Fwd
