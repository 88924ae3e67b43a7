#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/LocalContrastPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of local contrast: the blend and channel properties of
// image effects, the brightness, contrast and weight of the adjustment, the
// opaque-only switch and the effect replacing the built-in one.
class FwdLocalContrastPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Local Contrast";
    static constexpr int32_t kNodeShape = 7;

    FwdLocalContrastPostProcess();
    ~FwdLocalContrastPostProcess() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the three envelopes, the shader and the
    // opaque-only switch.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::LocalContrastPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::LocalContrastPostProcessNode m_node;
    PostProcessWrappers::OpaqueOnlyToggle m_solidOnly;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    float m_localAreaSize = 1.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
