#pragma once

#include "Fwd/PostProcess/Warp/StretchPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the stretch: the blend and channel properties of
// image effects, alpha included by default, the band's length, the line's
// position in −1..1, the rotation and the effect replacing the built-in
// one.
class FwdStretchPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Stretch";

    FwdStretchPostProcessNode();
    ~FwdStretchPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::StretchPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::StretchPostProcessNode m_node;
    float m_amount = 0.05f;
    float m_position = 0.0f;
    float m_rotation = 0.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
