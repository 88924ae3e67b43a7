#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Fields/FieldSineDeformerNode.h"
#include "Fwd/Fields/FieldWaterRippleAffectorNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// What the deformers share: the largest grid side they take and the clamp
// of a stored side.
namespace FieldDeformerWrappers {

inline constexpr int32_t kMaxGridSide = 8192;

// A stored grid side as the engine takes it: 0 (the deformed image's
// size) up to kMaxGridSide.
int32_t GridSide(int32_t stored);

} // namespace FieldDeformerWrappers

// "Water Ripple Deformer": ripples an image with a water heightfield that
// a connected field or the linked objects push. Every property is brought
// to time 0 before an edit is handled.
class FwdWaterRippleAffectorNode : public FwdFieldWrapper<FwdBaseNode, Fwd::FieldWaterRippleAffectorNode>
{
public:
    static constexpr const char* kTypeName = "Field Water Ripple Affector";

    FwdWaterRippleAffectorNode();
    ~FwdWaterRippleAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

protected:
    // The trigger channel's list.
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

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
    : public FwdFieldWrapper<FwdBaseNode, Fwd::FieldPositionBasedDeformerNode>
{
public:
    static constexpr const char* kTypeName = "Field Position-Based Deformer";

    FwdFieldPositionBasedDeformerNode();
    ~FwdFieldPositionBasedDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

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
