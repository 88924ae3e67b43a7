#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/EdgeDetectPostProcessingNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of edge detection: the blend and channel properties of
// image effects (colour blend "Multiply" by default, so a new node darkens
// the edges of the image), the detector and its settings, the tint and the
// effect replacing the built-in one.
class FwdEdgeDetectPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Edge Detect";
    static constexpr int32_t kNodeShape = 7;

    FwdEdgeDetectPostProcessNode();
    ~FwdEdgeDetectPostProcessNode() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the tint, threshold and scale bound to
    // their envelopes, the detector's settings and the shader copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::EdgeDetectPostProcessingNode& GetNode() { return m_node; }

protected:
    // With `blendProperties` false the base declares no blend or channel
    // properties, and changing the colour blend default reports that.
    explicit FwdEdgeDetectPostProcessNode(bool blendProperties);

private:
    Fwd::EdgeDetectPostProcessingNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_mode = Fwd::EdgeDetectPostProcessingNode::kSimple;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_threshold = 0.05f;
    float m_scale = 10.0f;
    int32_t m_width = 1;
    int32_t m_pixelWidth = Fwd::EdgeDetectPostProcessingNode::kSobel3x3;
};

} // namespace Halvenmark::FwdFX
