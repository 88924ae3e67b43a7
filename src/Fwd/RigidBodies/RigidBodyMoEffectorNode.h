#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/RigidBodies/RigidBodyShapes.h"
#include "Fwd/RigidBodies/RigidBodySolver.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::Fwd {

// Holder of the shared "CloneAffectorsShader", the template the effectors'
// procedural falloffs are generated from; compiled from its text on first
// use and shared by every holder.
class CloneAffectors
{
public:
    static constexpr const char* kShaderName = "CloneAffectorsShader";
    CloneAffectors();
    ~CloneAffectors();
    CloneAffectors(const CloneAffectors&) = delete;
    CloneAffectors& operator=(const CloneAffectors&) = delete;
    BaseShader* GetShader() const { return m_shader.Get(); }

private:
    SharedRef<BaseShader> m_shader;
};

// Turns the clones of a cloner into GPU rigid bodies: each application it
// builds collision shapes, creates or updates one body per clone, simulates
// them (in its rigid-body root's solve when its first parent is one, else
// with its own solver and inputs) and writes the simulated placements back
// into the clones.
class RigidBodyMoEffectorNode : public Scenegraph::BaseMoEffectorNode, public RigidBodyStepParticipant
{
public:
    static constexpr uint32_t m_nodeTypeId = 2399;
    static constexpr const char* kGateShaderName = "CloneAffectorsStaticShaderS";
    enum ShapeType : int32_t
    {
        kBoxes = 0,
        kSpheres = 1,
        kInput3DObjects = 2,
        kChunked3DObject = 3,
        kClonedObjects = 4,
    };
    enum Mode : int32_t
    {
        kStatic = 0,
        kKinematic = 1,
        kDynamic = 2,
        kDynamicAfterCollision = 3,
    };

    RigidBodyMoEffectorNode();
    ~RigidBodyMoEffectorNode() override;
    RigidBodyMoEffectorNode(const RigidBodyMoEffectorNode&) = delete;
    RigidBodyMoEffectorNode& operator=(const RigidBodyMoEffectorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseMoEffectorNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SetClonedNodes(Scenegraph::BaseNode* const* nodes, int32_t count) override;
    void ApplyToClones(Scenegraph::RenderContext& ctx, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count,
                       D3D11::DrawIndirectArgumentBuffer* arguments, const Core::Matrix& world) override;

    // Another set colliding with these bodies in a contact solve.
    BodySet GetRigidBodySet() const override
    {
        return {m_rigidBodies.Get(), m_countBuffer.Get(), m_shapes.Points(), m_shapes.Planes()};
    }

    // The shapes of the frame, chosen by the shape type and the inputs.
    void GenerateShapes(RenderContext& ctx);
    // The procedural falloff's compiled shader for this frame, or the gate
    // effect outside that mode; null when nothing may run.
    BaseShader* PrepareGate(RenderContext& ctx);

    ObjectNodeInput m_collisionShapes{"Collision Shapes", Core::kManyLinkInput};
    ObjectNodeInput m_dummyCollisionShapes{"Dummy Collision Shapes", Core::kManyLinkInput};
    Scenegraph::NodeInput m_rigidBodyAffectors{"Rigid Body Affectors", Core::kManyLinkInput};
    Scenegraph::NodeInput m_rigidBodyInputs{"Rigid Bodies", Core::kManyLinkInput};

    Scenegraph::Envelope m_gravity{"Gravity", 9.8f};
    Scenegraph::Envelope m_maxVelocity{"Max Velocity", 10.0f};
    Scenegraph::Envelope m_maxAngularVelocity{"Max Angular Velocity", 10.0f};
    Scenegraph::Envelope m_floorHeight{"Floor Height", 0.0f};
    Scenegraph::Envelope m_dampening{"Dampening", 0.0f};
    HalvenmarkResource::PhysicsParameters m_physics;
    int32_t m_pointsPerFaceSqrt = 8;
    int32_t m_shapeType = kInput3DObjects;
    int32_t m_floorCollisionEnabled = 1;
    int32_t m_showRigidBodies = 0;
    int32_t m_mode = kDynamic;
    Core::Array<Scenegraph::BaseNode*> m_clonedNodes;

    RigidBodySolver m_solver;
    D3D11::StructuredBufferLease m_rigidBodies;
    D3D11::StructuredBufferLease m_countBuffer;
    RigidBodyShapes m_shapes{RigidBodyShapes::kMaxObjectShapes};
    SharedRef<BaseShader> m_gateEffect;
    GeneratedProceduralShader m_proceduralFalloffShader;
    std::unique_ptr<CloneAffectors> m_cloneAffectors;
    // How many times the clones were handed to the solve (tests and the
    // benchmark read it).
    uint32_t m_solveCount = 0;

private:
    void GenerateClonedObjectShapes(RenderContext& ctx);
    void PrepareBodies(RenderContext& ctx, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count,
                       const Core::Matrix& world);
};

} // namespace Halvenmark::Fwd
