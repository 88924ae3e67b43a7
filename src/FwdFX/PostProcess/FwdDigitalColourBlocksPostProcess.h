#pragma once

#include "Fwd/PostProcess/Glitch/DigitalColourBlocksPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcess/FwdBlockGlitchProperties.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the digital block glitch: the blend and channel
// properties of image effects, the block, breakup, displacement and timing
// amounts, and a "Shader" that replaces the built-in effect.
class FwdDigitalColourBlocksPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Digital Block Glitch";

    FwdDigitalColourBlocksPostProcess();
    ~FwdDigitalColourBlocksPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DigitalColourBlocksPostProcess& GetNode() { return m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;

private:
    Fwd::DigitalColourBlocksPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    BlockGlitchProperties m_amounts;
};

} // namespace Halvenmark::FwdFX
