#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/MotionDataMoshPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the motion datamosh: the blend and channel
// properties of image effects, the velocity scale, hold time and flow
// update rate, the scene-motion switch and a "Shader". "Reset Hold" has no
// property: a modifier drives its envelope.
class FwdMotionDataMoshPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Motion Datamosh";

    FwdMotionDataMoshPostProcess();
    ~FwdMotionDataMoshPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::MotionDataMoshPostProcess& GetNode() { return m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::MotionDataMoshPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_velocityScale = 0.5f;
    float m_holdTime = 1.0f;
    float m_velocityUpdateRate = 25.0f;
    int32_t m_useSceneMotionVectors = 0;
};

} // namespace Halvenmark::FwdFX
