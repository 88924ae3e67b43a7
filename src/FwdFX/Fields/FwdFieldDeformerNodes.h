#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Fields/FieldSineDeformerNode.h"
#include "Fwd/Fields/FieldWaterRippleAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// What the deformers share: the largest grid side they take, the clamp of
// a stored side, and the answers of the ripple and position-based ones.
namespace FieldDeformerWrappers {

inline constexpr int32_t kMaxGridSide = 8192;

// A stored grid side as the engine takes it: 0 (the deformed image's
// size) up to kMaxGridSide.
int32_t GridSide(int32_t stored);

// The ripple and position-based deformers' answers: the trigger channel's
// list, then the answers every field wrapper gives; false for anything
// else.
bool AnswerDeformerQuery(FXBase::PropertyQuery& query);

} // namespace FieldDeformerWrappers

// "Water Ripple Deformer": ripples an image with a water heightfield that
// a connected field or the linked objects push.
class FwdWaterRippleAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::FieldWaterRippleAffectorNode>
{
public:
    static constexpr const char* kTypeName = "Field Water Ripple Affector";

    FwdWaterRippleAffectorNode();
    ~FwdWaterRippleAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Every property is brought to time 0 before the engine node is filled.
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    float m_simulationSpeed = 1.0f;
    float m_speed = 1.0f;
    float m_length = 1.0f;
    float m_displacementScale = 0.01f;
    float m_velocityDampening = 0.0f;
    float m_brightness = 0.0f;
    int32_t m_triggerSourceChannel = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Position-Based Deformer": displaces an image or a volume by a position
// map that a source field's velocities move.
class FwdFieldPositionBasedDeformerNode
    : public FwdEngineWrapper<FwdBaseNode, Fwd::FieldPositionBasedDeformerNode>
{
public:
    static constexpr const char* kTypeName = "Field Position-Based Deformer";

    FwdFieldPositionBasedDeformerNode();
    ~FwdFieldPositionBasedDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    float m_simulationSpeed = 1.0f;
    float m_velocityScale = 1.0f;
    float m_displacementScale = 1.0f;
    float m_velocityDampening = 0.0f;
    float m_brightness = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Sine Deformer": displaces a field by crossed sine waves, spherically or
// in a plane, on the timecode or running on.
class FwdFieldSineDeformerNode : public FwdEngineWrapper<FwdBaseNode, Fwd::FieldSineDeformerNode>
{
public:
    static constexpr const char* kTypeName = "Field Sine Deformer";

    FwdFieldSineDeformerNode();
    ~FwdFieldSineDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_sineScaleMajorAxis = 1.0f;
    float m_sineScaleMinorAxis = 1.0f;
    float m_displacementAmount = 0.05f;
    float m_noiseAmount = 1.0f;
    float m_falloffRange = 1000.0f;
    float m_maxDisplacement = 10.0f;
    float m_animationRate = 0.0f;
    int32_t m_displacementDirection = Fwd::FieldSineDeformerNode::kPlanar;
    int32_t m_updateTimeMode = Fwd::FieldSineDeformerNode::kRunning;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
