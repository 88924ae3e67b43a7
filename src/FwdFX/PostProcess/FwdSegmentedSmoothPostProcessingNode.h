#pragma once

#include "Fwd/PostProcess/Blur/SegmentedSmoothPostProcessingNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the edge-aware blur: "Active", the blend amount and
// affected channels that mix its mean over the image, and "Sharpness"
// bound to the engine's envelope. The blend modes have no effect on it.
class FwdSegmentedSmoothPostProcessingNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Smooth With Colour Segmentation";
    static constexpr const char* kNodeName = "Edge-Aware Blur";

    FwdSegmentedSmoothPostProcessingNode();
    ~FwdSegmentedSmoothPostProcessingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::SegmentedSmoothPostProcessingNode& GetNode() { return m_node; }

private:
    Fwd::SegmentedSmoothPostProcessingNode m_node;
    float m_sharpness = 4.0f;
};

} // namespace Halvenmark::FwdFX
