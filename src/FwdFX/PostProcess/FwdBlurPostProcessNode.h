#pragma once

#include "Fwd/PostProcess/Blur/BlurPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the binomial blur: the blend and channel properties
// of image effects and the iterations bound to the engine's envelope.
class FwdBlurPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Blur";
    static constexpr const char* kIterations = "Iterations (Effect Size)";

    FwdBlurPostProcessNode();
    ~FwdBlurPostProcessNode() override;

    // The video-processing base's update, then the iterations envelope on
    // the given blur node (or the wrapper's own).
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::BlurPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::BlurPostProcessNode m_node;
    float m_iterations = 1.0f;
};

} // namespace Halvenmark::FwdFX
