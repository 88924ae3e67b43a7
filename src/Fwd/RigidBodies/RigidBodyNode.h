#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/RigidBodies/RigidBodyShapes.h"
#include "Fwd/RigidBodies/RigidBodySolver.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// One GPU rigid body: a sphere, a plane, a box or the convex hull of a
// connected object. Dynamic, under a rigid-body root, it is simulated and
// carries its children, drawn either by the transform read back to the CPU
// (one update late) or as one GPU instance whose transform stays on the
// GPU. Static and Kinematic it is only a collider, met through CollideWith.
class RigidBodyNode : public Scenegraph::Node, public RigidBodyStepParticipant
{
public:
    static constexpr uint32_t m_nodeTypeId = 2309;
    enum Mode : int32_t
    {
        kStatic = 0,
        kKinematic = 1,
        kDynamic = 2,
    };
    enum Shape : int32_t
    {
        kSphere = 0,
        kPlane = 1,
        kBox = 2,
        kConvexHull = 3,
    };
    static constexpr float kPlaneCullRadius = 0.2f;
    static constexpr float kHullCullMargin = 0.2f;

    RigidBodyNode();
    ~RigidBodyNode() override;
    RigidBodyNode(const RigidBodyNode&) = delete;
    RigidBodyNode& operator=(const RigidBodyNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // With "show rigid body", the simulated body and its shape points.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The body's record (posed by the node's world matrix) and its shape,
    // each made when missing.
    virtual void InitRigidBody(RenderContext& ctx, RigidBodySolver& solver);
    // This body acting on another set during its sub-step: `next` (written),
    // `current` and `count` are that set's, `points` and `planes` its shapes.
    virtual void CollideWith(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* next,
                             D3D11::StructuredBuffer* current, D3D11::StructuredBuffer* count,
                             D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes);
    // After each sub-step of this body: the new transform on the GPU, and
    // with read-back the transform of the update before on the CPU.
    virtual void UpdateFromRigidBody(RenderContext& ctx);

    // The cull radius a Static or Kinematic collider binds: its shape's
    // extent times the length of the world matrix's three axis lengths.
    float ColliderCullRadius() const;
    // The world matrix the children are drawn with on the read-back path.
    const Core::Matrix& GetReadBackTransform() const { return m_readBackTransform; }
    D3D11::StructuredBuffer* GetTransformBuffer() const { return m_transform.Get(); }

    // Step participant (a rigid-body effector's "Rigid Bodies" input).
    bool CollideRigidBodies(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* target,
                            D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* count,
                            D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes) override;

    ObjectNodeInput m_objectNode{"Object Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_radius{"Radius", 1.0f};
    Scenegraph::Envelope m_sizeX{"Size X", 1.0f};
    Scenegraph::Envelope m_sizeY{"Size Y", 1.0f};
    Scenegraph::Envelope m_sizeZ{"Size Z", 1.0f};
    HalvenmarkResource::PhysicsParameters m_physics;
    int32_t m_mode = kStatic;
    int32_t m_shape = kSphere;
    // Set by the document side as the inverse of "Transform For Rendering
    // Only (Faster)".
    int32_t m_readBack = 0;
    int32_t m_pointsPerFaceSqrt = 12;
    int32_t m_showRigidBody = 1;

    RigidBodySolver m_solver;
    D3D11::StructuredBufferLease m_rigidBody;
    Core::Ref<D3D11::StructuredBuffer> m_countBuffer;
    RigidBodyShapes m_shapes{1};
    D3D11::StructuredBufferLease m_transform;
    D3D11::StructuredBufferLease m_inverseTranspose;
    D3D11::StructuredBufferLease m_previousTransform;
    Core::Ref<D3D11::StructuredBuffer> m_staging[2];
    uint32_t m_updateCounter = 0;
    Core::Matrix m_readBackTransform;

private:
    Core::Vector3 BodySize() const;
    void BuildShape(RenderContext& ctx);
    void ApplyAsCollider(RenderContext& ctx, RigidBodySolver& solver, D3D11::StructuredBuffer* next,
                         D3D11::StructuredBuffer* count);
    void ReadBackTransform();
};

} // namespace Halvenmark::Fwd
