#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of frame feedback: "Active" from the image-effect base
// (no blend or channel properties), the previous-frame feedback and its
// update rate and mode, the ghosts and the feedback transform.
class FwdFrameFeedback : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Feedback";
    static constexpr const char* kGhosting = "Ghosting";
    static constexpr const char* kFeedback = "Feedback";

    FwdFrameFeedback();
    ~FwdFrameFeedback() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FrameFeedbackPostProcess& GetNode() { return m_node; }

    // The base's update, then on the given frame feedback node (or the
    // wrapper's own): the fifteen envelopes, the shader and the
    // previous-frame mode.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::FrameFeedbackPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shader;
    float m_previousFrameFeedback = 0.2f;
    float m_maxFrameRate = 1000.0f;
    int32_t m_previousFrameBlendMode = 0;
    float m_ghostAlpha = 0.0f;
    float m_numGhosts = 0.0f;
    float m_ghostFeedback = 0.0f;
    float m_ghostFrameRate = 0.0f;
    float m_ghostOffsetX = 0.2f;
    float m_ghostOffsetY = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    float m_rotation = 0.0f;
    float m_feedbackBlend = 1.0f;
};

} // namespace Halvenmark::FwdFX
