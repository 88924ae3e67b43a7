#pragma once

#include <cstdint>

#include "FXBase/Effect/PhysicsPropertyGroup.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Rigid Body": one body, simulated when "Dynamic" and otherwise a
// collider for the others, shaped as a sphere, a plane, a box or a convex
// hull, with its physics group.
class FwdRigidBodyNode : public FwdEngineWrapper<FwdBaseNode, Fwd::RigidBodyNode>
{
public:
    static constexpr const char* kTypeName = "Rigid Body";

    FwdRigidBodyNode();
    ~FwdRigidBodyNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    FXBase::PhysicsPropertyGroup& GetPhysicsGroup() { return m_physics; }

private:
    int32_t m_mode = Fwd::RigidBodyNode::kStatic;
    int32_t m_shape = Fwd::RigidBodyNode::kSphere;
    float m_radius = 1.0f;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    float m_sizeZ = 1.0f;
    int32_t m_showRigidBody = 0;
    int32_t m_transformForRenderingOnly = 0;
    FXBase::PhysicsPropertyGroup m_physics;
};

} // namespace Halvenmark::FwdFX
