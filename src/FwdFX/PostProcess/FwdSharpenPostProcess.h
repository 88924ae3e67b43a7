#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/SharpenPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the sharpen effect: the blend and channel
// properties of image effects, the effect replacing the built-in one, and
// the amount and radius of the unsharp mask.
class FwdSharpenPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Sharpen";
    static constexpr int32_t kNodeShape = 7;

    FwdSharpenPostProcess();
    ~FwdSharpenPostProcess() override;

    // The video-processing base's update, then on the given sharpen node
    // (or the wrapper's own): the two envelopes and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::SharpenPostProcess& GetNode() { return m_node; }

private:
    Fwd::SharpenPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_amount = 1.0f;
    float m_radius = 1.0f;
};

} // namespace Halvenmark::FwdFX
