#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/ColourKeyPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of Replace Colour: the key and replacement colours,
// the RGB threshold and falloff, the mask switch and the HSV comparison
// with its three tolerances. No blend or channel properties.
class FwdColourKeyPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Replace Colour";

    FwdColourKeyPostProcessNode();
    ~FwdColourKeyPostProcessNode() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the colours and switches copied, the
    // threshold, falloff and HSV tolerances bound.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Colour widgets, check boxes, and the RGB threshold enabled only
    // without the HSV comparison, the HSV tolerances only with it.
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ColourKeyPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::ColourKeyPostProcessNode m_node;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_replaceColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_threshold = 0.05f;
    float m_falloff = 10.0f;
    int32_t m_outputMaskOnly = 0;
    int32_t m_processHSV = 0;
    float m_hueDifference = 1.0f;
    float m_saturationDifference = 1.0f;
    float m_luminanceDifference = 1.0f;
};

} // namespace Halvenmark::FwdFX
