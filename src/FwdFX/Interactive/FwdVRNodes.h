#pragma once

#include <cstdint>

#include "Fwd/Interactive/VRLookatTriggerNode.h"
#include "Fwd/Interactive/VRTouchControllerNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "VR Controller": a tracked device of the headset placed in the scene; its
// transform is written back every frame as read-only values.
class FwdVRTouchControllerNode : public FwdEngineWrapper<FwdBaseNode, Fwd::VRTouchControllerNode>
{
public:
    FwdVRTouchControllerNode();
    ~FwdVRTouchControllerNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "VR Controller"; }

private:
    int32_t m_controllerId = 0;
};

// "VR Look-At Trigger": two values that fill while the viewer looks at,
// points at or touches the node's box.
class FwdVRLookatTriggerNode : public FwdEngineWrapper<FwdBaseNode, Fwd::VRLookatTriggerNode>
{
public:
    FwdVRLookatTriggerNode();
    ~FwdVRLookatTriggerNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "VR Look-At Trigger"; }

private:
    float m_currentValue = 0.0f;
    float m_currentValueWithButton = 0.0f;
    float m_requiredHitDuration = 1.0f;
    float m_requiredHitDurationWithButton = 1.0f;
    float m_lookatSpeedMultiplier = 0.2f;
    int32_t m_checkControllers = 1;
    int32_t m_showHitPoints = 0;
    float m_hitPointSize = 0.1f;
    float m_hitPointAlpha = 1.0f;
    float m_hitPointColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_hitPointImage = nullptr;
};

} // namespace Halvenmark::FwdFX
