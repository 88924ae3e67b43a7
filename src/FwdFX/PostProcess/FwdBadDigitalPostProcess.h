#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/BadDigitalPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the broken digital line: the blend and channel
// properties of image effects, the animatable break threshold, stretch and
// repeat length, the "Direction" of the lines and a "Shader" that replaces
// the built-in effect.
class FwdBadDigitalPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Bad Digital";

    FwdBadDigitalPostProcess();
    ~FwdBadDigitalPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::BadDigitalPostProcess& GetNode() { return m_node; }
    // The base's update, then on the given node (or the wrapper's own) the
    // four envelopes, the shader and the direction.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::BadDigitalPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_breakThreshold = 0.5f;
    float m_breakPosMin = 0.0f;
    float m_breakPosMax = 1.0f;
    float m_maxRepeatLength = 0.5f;
    int32_t m_direction = 0;
};

} // namespace Halvenmark::FwdFX
