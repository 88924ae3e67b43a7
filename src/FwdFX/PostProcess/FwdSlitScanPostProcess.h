#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/SlitScanPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the slit scan: "Gap Width" and "Delay Range" bound
// to the engine's envelopes, the direction copied, and a "Shader" resource
// that replaces the built-in effect.
class FwdSlitScanPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Slit Scan";

    FwdSlitScanPostProcess();
    ~FwdSlitScanPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::SlitScanPostProcess& GetNode() { return m_node; }

private:
    Fwd::SlitScanPostProcess m_node;
    float m_gapWidth = 0.0f;
    float m_delayRange = 30.0f;
    int32_t m_direction = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
