#pragma once

#include <cstdint>

#include "FXBase/Effect/PhysicsPropertyGroup.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "FwdFX/FwdBaseMoEffectorNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Rigid Body Effector": turns the clones of a cloner into simulated rigid
// bodies. Besides the effector base's blend, space and falloff it declares
// the solver's settings, how the clones are shaped, the transform channels
// the simulation writes back and the physics group. Under a rigid-body
// root the root's gravity, floor and speed limits apply, so the effector's
// own are shown disabled there.
class FwdRigidBodyMoEffectorNode : public FwdBaseMoEffectorNode
{
public:
    static constexpr const char* kTypeName = "Rigid Body Effector";

    FwdRigidBodyMoEffectorNode();
    ~FwdRigidBodyMoEffectorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseMoEffectorNode* GetEngineEffector() override { return &m_node; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::RigidBodyMoEffectorNode& GetNode() { return m_node; }
    FXBase::PhysicsPropertyGroup& GetPhysicsGroup() { return m_physics; }

    // The apply mask of the two switches: bit 0 position, bit 1 rotation.
    static int32_t ApplyMask(int32_t position, int32_t rotation) { return (position ? 1 : 0) + (rotation ? 2 : 0); }

private:
    // The engine node sits below a rigid-body root, whose settings win.
    bool UnderRigidBodyRoot();

    Fwd::RigidBodyMoEffectorNode m_node;
    FXBase::Resource* m_shader = nullptr;
    int32_t m_mode = Fwd::RigidBodyMoEffectorNode::kDynamic;
    int32_t m_shapeType = Fwd::RigidBodyMoEffectorNode::kClonedObjects;
    float m_maxVelocity = 20.0f;
    float m_maxAngularVelocity = 10.0f;
    float m_dampening = 0.0f;
    float m_gravity = 9.8f;
    int32_t m_floorCollisionEnabled = 1;
    float m_floorHeight = 0.0f;
    int32_t m_showRigidBodies = 0;
    int32_t m_applyToPosition = 1;
    int32_t m_applyToRotation = 1;
    FXBase::PhysicsPropertyGroup m_physics;
};

} // namespace Halvenmark::FwdFX
