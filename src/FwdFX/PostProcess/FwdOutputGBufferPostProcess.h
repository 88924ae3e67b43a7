#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/OutputGBufferPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the G-buffer output: the "Channel" shown, from a
// list of twelve, and a "Shader" that replaces the built-in effect.
class FwdOutputGBufferPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Output GBuffer";

    FwdOutputGBufferPostProcess();
    ~FwdOutputGBufferPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::OutputGBufferPostProcessNode& GetNode() { return m_node; }
    // The base's update, then on the given post-process node (or the
    // wrapper's own): the chosen "Shader" (none: the built-in effect) and,
    // for a G-buffer output node, "Channel".
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::OutputGBufferPostProcessNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_channel = 0;
};

} // namespace Halvenmark::FwdFX
