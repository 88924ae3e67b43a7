#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/DataMoshPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the pixel sorting: the blend and channel properties
// of image effects, the animatable "Brightness Threshold", the "Direction"
// of the lines and a "Shader" that replaces the built-in effect.
class FwdDataMoshPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Datamosh";

    FwdDataMoshPostProcess();
    ~FwdDataMoshPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DataMoshPostProcess& GetNode() { return m_node; }
    // The base's update, then on the given node (or the wrapper's own) the
    // threshold's envelope, the shader and the direction.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::DataMoshPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_brightnessThreshold = 0.5f;
    int32_t m_direction = 0;
};

} // namespace Halvenmark::FwdFX
