#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Modifiers/VideoSamplerModifierNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Video Sampler Modifier": the brightness of an image at one location,
// sampled on the GPU, as a value.
class FwdVideoSamplerModifierNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::VideoSamplerModifierNode>
{
public:
    FwdVideoSamplerModifierNode();
    ~FwdVideoSamplerModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Video Sampler Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // The sampled value as " : 0.2500".
    std::string& GetInfoText(std::string& out) override;

private:
    float m_sampleLocation[2] = {0.5f, 0.5f};
    float m_smoothing = 0.0f;
    float m_scale = 1.0f;
    int32_t m_operation = 0;
    int32_t m_latencyMode = Fwd::VideoSamplerModifierNode::kPerformance;
    int32_t m_locationInPixels = 0;
};

} // namespace Halvenmark::FwdFX
