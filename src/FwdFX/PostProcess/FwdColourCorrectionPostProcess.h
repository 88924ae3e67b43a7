#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/ColourCorrectionNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of colour correction: the blend and channel properties
// of image effects, the solid-geometry and clamp switches, the levels and
// colour-matrix settings, the scale and three curve points of each colour
// channel, and the effect replacing the built-in one.
class FwdColourCorrectionPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Colour Correction";
    static constexpr int32_t kNodeShape = 7;
    static constexpr float kLevelsRangeMax = 2.0f;
    static constexpr float kHueRangeMax = 6.0f;

    FwdColourCorrectionPostProcess();
    ~FwdColourCorrectionPostProcess() override;

    // The modifier update, then the solid-geometry switch on the own node.
    void Update(const FXBase::UpdateContext& context) override;
    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): every levels and colour property bound
    // to its envelope (on a colour-correction node), the shader and the
    // clamp switch.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ColourCorrectionNode& GetNode() { return m_node; }

private:
    Fwd::ColourCorrectionNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_solidOnly = 0;
    int32_t m_clampSource = 0;
    float m_inBlack = 0.0f;
    float m_inWhite = 1.0f;
    float m_outBlack = 0.0f;
    float m_outWhite = 1.0f;
    float m_gamma = 1.0f;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    float m_saturation = 1.0f;
    float m_hue = 0.0f;
    float m_channelScale[3] = {1.0f, 1.0f, 1.0f};
    float m_highs[3] = {1.0f, 1.0f, 1.0f};
    float m_mids[3] = {0.5f, 0.5f, 0.5f};
    float m_lows[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
