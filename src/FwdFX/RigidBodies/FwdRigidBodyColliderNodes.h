#pragma once

#include <cstdint>

#include "FXBase/Effect/PhysicsPropertyGroup.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Rigid Body Force Affector": pushes the bodies of its root along its Z
// axis, away from its centre or towards it, everywhere or fading between
// two radii.
class FwdRigidBodyForceAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::RigidBodyForceAffectorNode>
{
public:
    static constexpr const char* kTypeName = "Rigid Body Force Affector";

    FwdRigidBodyForceAffectorNode();
    ~FwdRigidBodyForceAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_amount = 1.0f;
    int32_t m_mode = Fwd::RigidBodyForceAffectorNode::kDirectionalForce;
    int32_t m_falloffMode = Fwd::RigidBodyForceAffectorNode::kInfinite;
    float m_innerRadius = 0.0f;
    float m_outerRadius = 10.0f;
    float m_randomness = 0.0f;
    FXBase::Resource* m_shader = nullptr;
};

// "Rigid Body Procedural": the bodies collide with the signed-distance
// shape of a procedural graph.
class FwdRigidBodyProceduralNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RigidBodyProceduralNode>
{
public:
    static constexpr const char* kTypeName = "Rigid Body Procedural";

    FwdRigidBodyProceduralNode();
    ~FwdRigidBodyProceduralNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    FXBase::PhysicsPropertyGroup& GetPhysicsGroup() { return m_physics; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::PhysicsPropertyGroup m_physics;
};

// "Rigid Body Mesh": the bodies collide with the triangles of the
// connected objects. Its "Mode" is kept for the projects that store it
// and drives nothing.
class FwdRigidBodyMeshNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RigidBodyMeshNode>
{
public:
    static constexpr const char* kTypeName = "Rigid Body Mesh";

    FwdRigidBodyMeshNode();
    ~FwdRigidBodyMeshNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    FXBase::PhysicsPropertyGroup& GetPhysicsGroup() { return m_physics; }

private:
    int32_t m_mode = 0;
    FXBase::Resource* m_shader = nullptr;
    FXBase::PhysicsPropertyGroup m_physics;
};

} // namespace Halvenmark::FwdFX
