#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Control/MotionDirectionFollowerNode.h"
#include "Scenegraph/Control/MotionPredictorNode.h"
#include "Scenegraph/Modifiers/SpeedTrackingModifierNode.h"

namespace Halvenmark::FwdFX {

// "Speed Tracking Modifier": how fast a tracked node moves.
class FwdSpeedTrackingModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::SpeedTrackingModifierNode>
{
public:
    // A jump to a time before this (seconds) starts the tracking afresh.
    static constexpr double kResetBefore = 0.2;

    FwdSpeedTrackingModifierNode();
    ~FwdSpeedTrackingModifierNode() override;

    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Speed Tracking Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_scale = 1.0f;
    float m_smoothing = 0.7f;
    float m_decay = 1.0f;
    float m_maxSpeed = 1.0f;
    int32_t m_operation = 0;
    int32_t m_restoreValues = 1;
};

// "Direction-Weighted Motion Modifier": a tracked node's speed weighted by
// its direction relative to a controller.
class FwdDirectionWeightedModifierNode
    : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::DirectionWeightedMotionModifierNode>
{
public:
    FwdDirectionWeightedModifierNode();
    ~FwdDirectionWeightedModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Direction-Weighted Motion Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_coneAngle = 90.0f;
    float m_scale = 1.0f;
    float m_smoothing = 0.7f;
    float m_decay = 1.0f;
    float m_maxSpeed = 1.0f;
    int32_t m_operation = 0;
};

// "Proximity Modifier": how close target nodes come to a point.
class FwdProximityModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::ProximityModifierNode>
{
public:
    FwdProximityModifierNode();
    ~FwdProximityModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Proximity Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_currentValue = 0.0f;
    float m_blendAmount = 1.0f;
    float m_scale = 1.0f;
    int32_t m_operation = 0;
    float m_position[3] = {};
    float m_innerDistance = 0.0f;
    float m_outerDistance = 10.0f;
    int32_t m_useAxis[3] = {1, 1, 1};
};

// "Motion Direction Follower": a scene node that turns to the direction its
// followed nodes move in.
class FwdMotionDirectionFollowerNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::MotionDirectionFollowerNode>
{
public:
    FwdMotionDirectionFollowerNode();
    ~FwdMotionDirectionFollowerNode() override;

    const char* GetNodeTypeName() const override { return "Motion Direction Follower"; }
};

// "Motion Predictor": a scene node ahead of where its followed nodes go.
class FwdMotionPredictorNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::MotionPredictorNode>
{
public:
    FwdMotionPredictorNode();
    ~FwdMotionPredictorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Motion Predictor"; }

private:
    float m_predictAmount = 1.0f;
    float m_smoothing = 0.5f;
    float m_maxStep = 0.2f;
};

} // namespace Halvenmark::FwdFX
