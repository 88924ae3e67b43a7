#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Core {
class NodeInput;
struct Matrix;
struct Vector3;
} // namespace Halvenmark::Core

namespace Halvenmark::HalvenmarkResource {
class PhysicsParameters;
}

namespace Halvenmark::Fwd {

class RigidBodySolver;

// What a node connected to a stepping solver's inputs does in each
// sub-step. Affectors (the "Rigid Body Affectors" input) push the new bodies;
// colliders (the "Rigid Bodies" input) either collide them with themselves
// or, as another body set, answer their bodies for a contact solve.
class RigidBodyStepParticipant
{
public:
    // Another body set's buffers; the set takes part when bodies and count
    // are both there.
    struct BodySet
    {
        D3D11::StructuredBuffer* m_bodies = nullptr;
        D3D11::StructuredBuffer* m_count = nullptr;
        D3D11::StructuredBuffer* m_points = nullptr;
        D3D11::StructuredBuffer* m_planes = nullptr;
    };

    virtual ~RigidBodyStepParticipant() = default;

    virtual void ApplyToRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count)
    {
        (void)ctx, (void)bodies, (void)count;
    }
    // True when the node collided the bodies itself.
    virtual bool CollideRigidBodies(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* target,
                                    D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* count,
                                    D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes)
    {
        (void)ctx, (void)solver, (void)target, (void)previous, (void)count, (void)points, (void)planes;
        return false;
    }
    virtual BodySet GetRigidBodySet() const { return {}; }
};

// The operands of one body-body contact solve: the target (written), the
// own bodies before the sub-step, the other set, and both sets' shape
// points and planes.
struct SolveContactsArgs
{
    RenderContext* m_context = nullptr;
    D3D11::StructuredBuffer* m_target = nullptr;
    D3D11::StructuredBuffer* m_bodies = nullptr;
    D3D11::StructuredBuffer* m_count = nullptr;
    D3D11::StructuredBuffer* m_otherBodies = nullptr;
    D3D11::StructuredBuffer* m_otherCount = nullptr;
    D3D11::StructuredBuffer* m_points = nullptr;
    D3D11::StructuredBuffer* m_planes = nullptr;
    D3D11::StructuredBuffer* m_otherPoints = nullptr;
    D3D11::StructuredBuffer* m_otherPlanes = nullptr;
};

// Sets of rigid bodies simulated entirely on the GPU by the shared effect
// "RigidBodySolverShader": sub-steps with gravity, speed limits and
// damping, analytic colliders, body-body contacts through a GPU pair list,
// the debug drawing, and the exchange of bodies with clone records. The
// owners hold the body, count and shape buffers (cache leases) and pass
// them in; counts stay on the GPU. Every operation does nothing without an
// effect or without its technique. Render thread only; no messages.
class RigidBodySolver
{
public:
    static constexpr const char* kShaderName = "RigidBodySolverShader";
    static constexpr uint32_t kBodyBytes = 160;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr float kMaxTimeDelta = 0.1f;
    // One sub-step per 1/240 s, the divisor rounded to single precision.
    static constexpr float kSubStepSeconds = 0.004166667f;
    static constexpr uint32_t kReindexEntries = 0x100000;
    static constexpr uint32_t kNoBody = 0xFFFFFFFFu;
    // The most pairs (and own bodies) one folded dispatch consumes.
    static constexpr uint32_t kMaxPairs = 4194304;
    static constexpr uint32_t kVisualisedPointsPerBody = 4096;
    // Words per body of the contact sums (offsets, weight, count, flags).
    static constexpr uint32_t kContactWords = 12;
    static constexpr float kFloorFriction = 0.05f;
    static constexpr float kStepFloorCullRadius = 1.0f;

    struct SubSteps
    {
        uint32_t m_count = 0;
        float m_step = 0.0f;
    };

    RigidBodySolver();
    ~RigidBodySolver();
    RigidBodySolver(const RigidBodySolver&) = delete;
    RigidBodySolver& operator=(const RigidBodySolver&) = delete;

    // The sub-steps of a frame of `timeDelta` seconds: none unless positive.
    static SubSteps SubStepsFor(float timeDelta, int32_t minSubSteps);
    // The velocity factor kept per sub-step of `timeDelta` seconds.
    static float DampeningFactor(float dampening, float timeDelta);
    // Pairs a contact solve lists at most for these capacities.
    static uint32_t PairCapacity(uint32_t own, uint32_t other);

    // One frame of a body set that no root steps (sub-steps, affectors,
    // floor, colliders, self contacts); `bodies` is replaced per sub-step.
    void Step(D3D11::StructuredBufferLease& bodies, D3D11::StructuredBuffer* count, RenderContext& ctx,
              const Core::NodeInput* affectors, const Core::NodeInput* colliders, D3D11::StructuredBuffer* points,
              D3D11::StructuredBuffer* planes, D3D11::StructuredBuffer* shapeOffsetCounts, uint32_t shapeCount);
    void BeginStep(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* previous,
                   D3D11::StructuredBuffer* count);
    void TimeStep(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count);

    // The analytic colliders make the matrices the context's world and
    // previous world (the caller restores the context). They read the body
    // points last bound by Step, ApplyFloorPlane, SolveContacts, Visualise
    // or AssignBodyShapes.
    void ApplySphere(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                     const Core::Matrix& world, const Core::Matrix& previousWorld, float radius, float cullRadius,
                     const HalvenmarkResource::PhysicsParameters& physics);
    void ApplyBox(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                  const Core::Matrix& world, const Core::Matrix& previousWorld, const Core::Vector3& halfSize,
                  float cullRadius, const HalvenmarkResource::PhysicsParameters& physics);
    void ApplyPlane(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                    const Core::Matrix& world, const Core::Matrix& previousWorld, float cullRadius,
                    const HalvenmarkResource::PhysicsParameters& physics);
    void ApplyConvexHull(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                         const Core::Matrix& world, const Core::Matrix& previousWorld, D3D11::StructuredBuffer* planes,
                         float cullRadius, const HalvenmarkResource::PhysicsParameters& physics);
    void ApplyFloorPlane(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                         float floorHeight, float cullRadius, D3D11::StructuredBuffer* points);

    // Contacts of the own bodies with the other set, summed into the
    // target's offsets; nothing without the other set or its count.
    void SolveContacts(const SolveContactsArgs& args);
    // The candidate pairs (own index, other index) of overlapping bounding
    // spheres, and their count in element 0 of `pairCount`.
    void GenerateNeighbourList(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                               D3D11::StructuredBuffer* otherBodies, D3D11::StructuredBuffer* otherCount,
                               D3D11::StructuredBufferLease& pairs, D3D11::StructuredBufferLease& pairCount);
    // Wireframe boxes of the bodies (reddish in contact, bluish otherwise)
    // and their shape points, into the bound targets.
    void Visualise(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                   D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes);

    // One body posed by the context's world matrix.
    void InitRigidBody(D3D11::StructuredBufferLease& body, RenderContext& ctx,
                       const HalvenmarkResource::PhysicsParameters& physics, const Core::Vector3& size,
                       float radiusFactor, uint32_t pointCount, uint32_t planeCount);
    void InitRigidBodiesFromClones(D3D11::StructuredBufferLease& bodies, D3D11::StructuredBufferLease& count,
                                   RenderContext& ctx, D3D11::StructuredBuffer* clones,
                                   D3D11::StructuredBuffer* cloneCount, const Core::Matrix& cloner, bool initialState,
                                   const HalvenmarkResource::PhysicsParameters& physics, float radiusFactor);
    void UpdateRigidBodiesFromClones(D3D11::StructuredBufferLease& bodies, D3D11::StructuredBufferLease& count,
                                     RenderContext& ctx, D3D11::StructuredBuffer* clones,
                                     D3D11::StructuredBuffer* cloneCount, const Core::Matrix& cloner,
                                     const HalvenmarkResource::PhysicsParameters& physics, float radiusFactor);
    // Clone identity -> body index, kNoBody where there is none.
    D3D11::StructuredBufferLease ReindexRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                                    D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* clones,
                                                    D3D11::StructuredBuffer* cloneCount);
    void AssignBodyShapes(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                          D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes,
                          D3D11::StructuredBuffer* shapeOffsetCounts, uint32_t shapeCount);
    void UpdateClonesFromRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                     D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* clones,
                                     D3D11::StructuredBuffer* cloneCount, const Core::Matrix& cloner,
                                     float blendAmount, D3D11::StructuredBuffer* reindex);
    // The single body's transform relative to the context's world inverse,
    // and its inverse transpose.
    void UpdateFromRigidBody(D3D11::StructuredBufferLease& transform, D3D11::StructuredBufferLease& inverseTranspose,
                             RenderContext& ctx, D3D11::StructuredBuffer* body);

    // The shared built-in effect while any solver holds it, else null.
    static BaseShader* SharedEffect();

    // Not owned: a substitute an owner puts here, or the shared effect once
    // an operation has run.
    BaseShader* m_effect = nullptr;
    SharedRef<BaseShader> m_sharedEffect;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_pointGeometry;
    float m_mass = 1.0f;
    float m_gravity = 10.0f;
    float m_maxVelocity = 10.0f;
    float m_maxAngularVelocity = 10.0f;
    float m_dampening = 0.0f;
    int32_t m_floorEnabled = 1;
    float m_floorHeight = 0.0f;
    int32_t m_minSubSteps = 5;

private:
    // `m_effect`, made the shared effect when null.
    BaseShader* Effect();
    void BindStepLimits(BaseShader& shader) const;
    void BindPhysics(BaseShader& shader, const HalvenmarkResource::PhysicsParameters& physics) const;
    void BindCloneExchange(BaseShader& shader, const Core::Matrix& cloner,
                           const HalvenmarkResource::PhysicsParameters& physics, float radiusFactor) const;
    // Selects the collider's technique and binds what every analytic
    // collider reads; false when the technique is missing.
    bool BeginCollider(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::StructuredBuffer* bodies,
                       D3D11::StructuredBuffer* count, const Core::Matrix& world, const Core::Matrix& previousWorld,
                       float cullRadius, const HalvenmarkResource::PhysicsParameters& physics);
    void RunColliderInputs(RenderContext& ctx, const Core::NodeInput* colliders, D3D11::StructuredBuffer* target,
                           D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* count,
                           D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes);
    bool EnsureDispatchArguments();

    bool m_reportedPairCap = false;
};

} // namespace Halvenmark::Fwd
