#pragma once

#include "Fwd/PostProcess/Blur/DirectionalBlurNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the directional blur: the blend and channel
// properties of image effects, the length and angle bound to the engine's
// envelopes and the effect replacing the built-in one. The angle and length
// images reach the engine node through the graph's links.
class FwdDirectionalBlurPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Directional Blur";
    static constexpr const char* kBlurLength = "Blur Length";
    static constexpr const char* kAngle = "Angle";

    FwdDirectionalBlurPostProcess();
    ~FwdDirectionalBlurPostProcess() override;

    // The video-processing base's update, then on the given directional
    // blur node (or the wrapper's own): length and angle bound, the shader
    // copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // "Angle" runs from 0 to 360; "Shader" lists shader resources.
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DirectionalBlurNode& GetNode() { return m_node; }

private:
    Fwd::DirectionalBlurNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_blurLength = 0.1f;
    float m_angle = 0.0f;
};

} // namespace Halvenmark::FwdFX
