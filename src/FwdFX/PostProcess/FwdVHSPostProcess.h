#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Distortion/VHSPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the VHS blur: the blend and channel properties of
// image effects, the blur's widths, biases and gains, and the effect
// replacing the built-in one.
class FwdVHSBlurPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "VHS Blur";
    static constexpr int32_t kNodeShape = 7;

    FwdVHSBlurPostProcess();
    ~FwdVHSBlurPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VHSBlurPostProcess& GetNode() { return m_node; }

private:
    Fwd::VHSBlurPostProcess m_node;
    float m_blurScale = 1.0f;
    float m_chromaticBlurScale = 0.4f;
    float m_chromaticIntensityScale = 0.4f;
    float m_noiseAmount = 0.1f;
    float m_chromaticBias[3] = {1.0f, 0.0f, 0.5f};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

// The document side of the VHS scanlines: the blend and channel properties
// of image effects, the pattern's amount, scales and intensity, and the
// effect replacing the built-in one.
class FwdVHSScanlinePostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "VHS Scanlines";
    static constexpr int32_t kNodeShape = 7;

    FwdVHSScanlinePostProcess();
    ~FwdVHSScanlinePostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VHSScanlinePostProcess& GetNode() { return m_node; }

private:
    Fwd::VHSScanlinePostProcess m_node;
    float m_intensity = 1.5f;
    float m_amount = 1.0f;
    float m_scaleX = 0.5f;
    float m_scaleY = 0.5f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
