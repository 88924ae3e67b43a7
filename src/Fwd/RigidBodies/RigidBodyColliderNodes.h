#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/RigidBodies/RigidBodySolver.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Pushes the velocities of a set of rigid bodies in each sub-step: along
// the node's Z axis, away from its centre or towards it, with full force
// everywhere or fading between two radii.
class RigidBodyForceAffectorNode : public Scenegraph::Node, public RigidBodyStepParticipant
{
public:
    static constexpr uint32_t m_nodeTypeId = 2297;
    static constexpr const char* kShaderName = "RigidBodyForceAffectorShader";
    enum ForceMode : int32_t
    {
        kDirectionalForce = 0,
        kRepel = 1,
        kAttract = 2,
    };
    enum FalloffMode : int32_t
    {
        kInfinite = 0,
        kSpherical = 1,
    };
    // The falloff spans at least this much beyond the inner radius, so
    // equal radii never divide by zero.
    static constexpr float kMinFalloffSpan = 0.001f;

    RigidBodyForceAffectorNode();
    ~RigidBodyForceAffectorNode() override;
    RigidBodyForceAffectorNode(const RigidBodyForceAffectorNode&) = delete;
    RigidBodyForceAffectorNode& operator=(const RigidBodyForceAffectorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void ApplyForces(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count);
    void ApplyToRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                            D3D11::StructuredBuffer* count) override
    {
        ApplyForces(ctx, bodies, count);
    }

    // The values the pass binds: the amount (negated to attract) and the
    // outer radius (at least the inner one plus kMinFalloffSpan).
    float BoundAmount() const;
    float BoundOuterRadius() const;

    Scenegraph::Envelope m_amount{"Amount", 1.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_outerRadius{"Outer Radius", 10.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    int32_t m_forceMode = kDirectionalForce;
    int32_t m_falloffMode = kInfinite;
    // A user shader set by the document side; the shared effect when null.
    BaseShader* m_currentShader = nullptr;
    SharedRef<BaseShader> m_sharedEffect;
};

// Makes rigid bodies collide with the signed-distance shape of a
// procedural graph (the node on "Procedural Root", else the distance nodes
// below this one); without a graph the shape is a sphere of radius 0.5
// around the world origin.
class RigidBodyProceduralNode : public Scenegraph::Node, public RigidBodyStepParticipant
{
public:
    static constexpr uint32_t m_nodeTypeId = 2381;
    static constexpr const char* kTemplateName = "RigidBodyProceduralShader";
    static constexpr uint32_t kGraphGridSize = 256;
    static constexpr float kCullRadius = 0.01f;

    RigidBodyProceduralNode();
    ~RigidBodyProceduralNode() override;
    RigidBodyProceduralNode(const RigidBodyProceduralNode&) = delete;
    RigidBodyProceduralNode& operator=(const RigidBodyProceduralNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void ApplyProcedural(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                                 D3D11::StructuredBuffer* points);
    bool CollideRigidBodies(RenderContext& ctx, RigidBodySolver&, D3D11::StructuredBuffer* target,
                            D3D11::StructuredBuffer*, D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points,
                            D3D11::StructuredBuffer*) override
    {
        ApplyProcedural(ctx, target, count, points);
        return true;
    }

    // The node whose distance children make the shape.
    Scenegraph::BaseNode* GraphSource();
    // The effect a pass runs: the generated one for a graph, the template
    // as it stands without one; null when neither compiles.
    BaseShader* PrepareProceduralShader(RenderContext& ctx);
    Core::Matrix GridToWorld() const;
    GeneratedProceduralShader& GetGeneratedShader() { return m_proceduralShader; }

    Scenegraph::NodeInput m_proceduralRoot{"Procedural Root", Core::kSingleLinkInput};
    GeneratedProceduralShader m_proceduralShader;
    NoiseLookupTextures m_noiseTextures;
    HalvenmarkResource::PhysicsParameters m_physics;
    // A user template set by the document side; the shared one when null.
    BaseShader* m_currentTemplate = nullptr;
    SharedRef<BaseShader> m_plainTemplate;
    SharedRef<BaseShader> m_graphTemplate;

private:
    void BindProceduralParams(RenderContext& ctx, BaseShader& shader, Scenegraph::BaseNode& source);
};

// Makes rigid bodies collide with the triangles of the connected objects,
// looked up through a collision database rebuilt on every pass.
class RigidBodyMeshNode : public Scenegraph::Node, public RigidBodyStepParticipant
{
public:
    static constexpr uint32_t m_nodeTypeId = 2393;
    static constexpr const char* kShaderName = "RigidBodyMeshShader";
    static constexpr float kCullRadius = 0.01f;

    RigidBodyMeshNode();
    ~RigidBodyMeshNode() override;
    RigidBodyMeshNode(const RigidBodyMeshNode&) = delete;
    RigidBodyMeshNode& operator=(const RigidBodyMeshNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void ApplyMesh(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                           D3D11::StructuredBuffer* points);
    bool CollideRigidBodies(RenderContext& ctx, RigidBodySolver&, D3D11::StructuredBuffer* target,
                            D3D11::StructuredBuffer*, D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points,
                            D3D11::StructuredBuffer*) override
    {
        ApplyMesh(ctx, target, count, points);
        return true;
    }

    ObjectNodeInput m_objects{"Objects", Core::kManyLinkInput};
    ObjectCollisionDatabase m_collisionDatabase;
    HalvenmarkResource::PhysicsParameters m_physics;
    BaseShader* m_currentShader = nullptr;
    SharedRef<BaseShader> m_sharedEffect;
};

} // namespace Halvenmark::Fwd
