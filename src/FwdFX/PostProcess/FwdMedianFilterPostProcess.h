#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/MedianFilterPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the median filter: "Active", the blend amount and
// colour blend mode of its composite, and the pass count.
class FwdMedianFilterPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Median Filter";
    static constexpr const char* kIterations = "Iterations (Effect Size)";

    FwdMedianFilterPostProcessNode();
    ~FwdMedianFilterPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::MedianFilterPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::MedianFilterPostProcessNode m_node;
    int32_t m_iterations = 1;
};

} // namespace Halvenmark::FwdFX
