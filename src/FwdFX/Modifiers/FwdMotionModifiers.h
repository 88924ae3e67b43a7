#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Control/MotionDirectionFollowerNode.h"
#include "Scenegraph/Control/MotionPredictorNode.h"
#include "Scenegraph/Modifiers/SpeedTrackingModifierNode.h"

namespace Halvenmark::FwdFX {

// "Speed Tracking Modifier": how fast a tracked node moves.
class FwdSpeedTrackingModifierNode : public FwdBaseModifier
{
public:
    // A jump to a time before this (seconds) starts the tracking afresh.
    static constexpr double kResetBefore = 0.2;

    FwdSpeedTrackingModifierNode();
    ~FwdSpeedTrackingModifierNode() override;

    void HandleEvent(FXBase::Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Speed Tracking Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Scenegraph::SpeedTrackingModifierNode& GetNode() { return m_node; }

private:
    float m_scale = 1.0f;
    float m_smoothing = 0.7f;
    float m_decay = 1.0f;
    float m_maxSpeed = 1.0f;
    int32_t m_operation = 0;
    int32_t m_restoreValues = 1;
    Scenegraph::SpeedTrackingModifierNode m_node;
};

// "Direction-Weighted Motion Modifier": a tracked node's speed weighted by
// its direction relative to a controller.
class FwdDirectionWeightedModifierNode : public FwdBaseModifier
{
public:
    FwdDirectionWeightedModifierNode();
    ~FwdDirectionWeightedModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Direction-Weighted Motion Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Scenegraph::DirectionWeightedMotionModifierNode& GetNode() { return m_node; }

private:
    float m_coneAngle = 90.0f;
    float m_scale = 1.0f;
    float m_smoothing = 0.7f;
    float m_decay = 1.0f;
    float m_maxSpeed = 1.0f;
    int32_t m_operation = 0;
    Scenegraph::DirectionWeightedMotionModifierNode m_node;
};

// "Proximity Modifier": how close target nodes come to a point.
class FwdProximityModifierNode : public FwdBaseModifier
{
public:
    FwdProximityModifierNode();
    ~FwdProximityModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Proximity Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Scenegraph::ProximityModifierNode& GetNode() { return m_node; }

private:
    float m_currentValue = 0.0f;
    float m_blendAmount = 1.0f;
    float m_scale = 1.0f;
    int32_t m_operation = 0;
    float m_position[3] = {};
    float m_innerDistance = 0.0f;
    float m_outerDistance = 10.0f;
    int32_t m_useAxis[3] = {1, 1, 1};
    Scenegraph::ProximityModifierNode m_node;
};

// "Motion Direction Follower": a scene node that turns to the direction its
// followed nodes move in.
class FwdMotionDirectionFollowerNode : public FwdBaseModifier
{
public:
    FwdMotionDirectionFollowerNode();
    ~FwdMotionDirectionFollowerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const override { return "Motion Direction Follower"; }

    Scenegraph::MotionDirectionFollowerNode& GetNode() { return m_node; }

private:
    Scenegraph::MotionDirectionFollowerNode m_node;
};

// "Motion Predictor": a scene node ahead of where its followed nodes go.
class FwdMotionPredictorNode : public FwdBaseModifier
{
public:
    FwdMotionPredictorNode();
    ~FwdMotionPredictorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Motion Predictor"; }

    Scenegraph::MotionPredictorNode& GetNode() { return m_node; }

private:
    float m_predictAmount = 1.0f;
    float m_smoothing = 0.5f;
    float m_maxStep = 0.2f;
    Scenegraph::MotionPredictorNode m_node;
};

} // namespace Halvenmark::FwdFX
