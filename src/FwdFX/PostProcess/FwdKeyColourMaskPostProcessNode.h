#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/KeyColourMaskPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of Key Colour Mask: the key colour, the mask switches,
// edge repair, the RGB tolerance and gain and the HSV tolerances. No blend
// or channel properties.
class FwdKeyColourMaskPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Key Colour Mask";

    FwdKeyColourMaskPostProcessNode();
    ~FwdKeyColourMaskPostProcessNode() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the colour and switches copied, the
    // tolerances and hardness bound.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Colour widget, check boxes, and "Colour Difference" enabled only
    // without the HSV comparison, the HSV tolerances only with it.
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::KeyColourMaskPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::KeyColourMaskPostProcessNode m_node;
    float m_keyColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 1;
    int32_t m_processHSV = 0;
    int32_t m_fixEdges = 0;
    float m_hardness = 5.0f;
    float m_colourDifference = 0.0f;
    float m_hueDifference = 0.05f;
    float m_saturationDifference = 0.1f;
    float m_luminanceDifference = 3.0f;
};

} // namespace Halvenmark::FwdFX
