#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/FieldWarpPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the field warp: the blend and channel properties
// of image effects, alpha included by default, the push's amount, the two
// radii the effect receives, the switch that reads a field's velocity and
// the effect replacing the built-in one.
class FwdFieldWarpPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Field Warp";

    FwdFieldWarpPostProcess();
    ~FwdFieldWarpPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FieldWarpPostProcess& GetNode() { return m_node; }

private:
    Fwd::FieldWarpPostProcess m_node;
    float m_amount = 1.0f;
    float m_innerRadius = 0.0f;
    float m_outerRadius = 1.0f;
    int32_t m_useVelocities = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
