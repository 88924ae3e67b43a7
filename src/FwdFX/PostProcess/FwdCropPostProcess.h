#pragma once

#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of crop: "Active" and the four edges of the kept
// rectangle in group "Crop", bound to the engine's envelopes.
class FwdCropPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Crop";

    FwdCropPostProcessNode();
    ~FwdCropPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CropPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::CropPostProcessNode m_node;
    float m_edges[4] = {0.0f, 1.0f, 0.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
