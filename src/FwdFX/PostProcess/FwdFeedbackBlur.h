#pragma once

#include "Fwd/PostProcess/Blur/FeedbackBlurPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the feedback stretch and blur: the blend and
// channel properties of image effects, the feedback, the stretch and the
// blur scale. "Amount" and "Intensity" reach only a custom effect and have
// no property.
class FwdFeedbackBlur : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Feedback Stretch+Blur";
    static constexpr int32_t kNodeShape = 7;

    FwdFeedbackBlur();
    ~FwdFeedbackBlur() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FeedbackBlurPostProcess& GetNode() { return m_node; }

    // The base's update, then on the given feedback blur node (or the
    // wrapper's own): the five envelopes and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::FeedbackBlurPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shader;
    float m_feedback = 0.2f;
    float m_rotation = 0.0f;
    float m_stretchPosition = 0.6f;
    float m_stretchFalloff = 0.2f;
    float m_blurScale = 4.0f;
};

} // namespace Halvenmark::FwdFX
