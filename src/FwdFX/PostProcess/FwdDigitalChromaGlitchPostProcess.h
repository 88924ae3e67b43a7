#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/DigitalChromaGlitchPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcess/FwdBlockGlitchProperties.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the digital chroma glitch: the block glitch's
// amounts, the level blend of the luminance split, whether the glitches
// show the held frame, the channel mode and a "Shader". It reports the
// block glitch's type name.
class FwdDigitalChromaGlitchPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Digital Block Glitch";

    FwdDigitalChromaGlitchPostProcess();
    ~FwdDigitalChromaGlitchPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DigitalChromaGlitchPostProcess& GetNode() { return m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // "Glitch Level Blend" is enabled only while "Colour Channel Mode" is
    // the luminance split.
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::DigitalChromaGlitchPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    BlockGlitchProperties m_amounts;
    float m_glitchLevelBlend = 0.5f;
    int32_t m_holdGlitchFrames = 0;
    int32_t m_colourChannelMode = 0;
};

} // namespace Halvenmark::FwdFX
