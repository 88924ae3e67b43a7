#pragma once

#include <cstdint>

#include "Fwd/RigidBodies/RigidBodyRootNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Rigid Body Root": the world the rigid bodies below it are simulated in,
// with its gravity, floor, speed limits, sub-step rate and solver shader.
class FwdRigidBodySolverNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RigidBodyRootNode>
{
public:
    static constexpr const char* kTypeName = "Rigid Body Root";
    static constexpr int32_t kMaxMinUpdateSteps = 100;

    FwdRigidBodySolverNode();
    ~FwdRigidBodySolverNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

    // The root's least sub-step count for a stored value: at most 100, and
    // 1 for anything below 2.
    static int32_t MinUpdateSteps(int32_t stored);

private:
    float m_gravity = 9.8f;
    int32_t m_floorCollisionEnabled = 1;
    float m_floorHeight = 0.0f;
    float m_maxVelocity = 20.0f;
    float m_maxAngularVelocity = 10.0f;
    float m_dampening = 0.0f;
    float m_updateFrameRate = 240.0f;
    int32_t m_minUpdateSteps = 1;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
