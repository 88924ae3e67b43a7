#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/AutoKeyColourMaskPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the automatic colour key: the blend and channel
// properties of image effects, the mask switches, the stored mask blend
// mode, the HSV comparison, the colour preview, the tolerances and the
// effect replacing the built-in one. A new node is named "Key Colour Mask".
class FwdAutoKeyColourMaskPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Auto Key Colour Mask";
    static constexpr const char* kNodeName = "Key Colour Mask";

    FwdAutoKeyColourMaskPostProcessNode();
    ~FwdAutoKeyColourMaskPostProcessNode() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the switches copied, the shader set (none
    // falls back to the built-in effect), the six envelopes bound.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::AutoKeyColourMaskPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::AutoKeyColourMaskPostProcessNode m_node;
    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 0;
    int32_t m_blendMode = 0;
    int32_t m_processHSV = 0;
    int32_t m_showColours = 0;
    float m_hardness = 5.0f;
    float m_vignetteWidth = 0.3f;
    float m_colourDifference = 0.0f;
    float m_hueDifference = 0.05f;
    float m_saturationDifference = 0.1f;
    float m_luminanceDifference = 3.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
