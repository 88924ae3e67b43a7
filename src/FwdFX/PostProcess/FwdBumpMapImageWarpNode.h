#pragma once

#include "Fwd/PostProcess/Warp/BumpMapWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the bump map warp: the blend and channel properties
// of image effects, alpha included by default, the displacement's amounts,
// the falloff's range and the effect replacing the built-in one.
class FwdBumpMapImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Bump Map Warp";

    FwdBumpMapImageWarpNode();
    ~FwdBumpMapImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::BumpMapWarpNode& GetNode() { return m_node; }

private:
    Fwd::BumpMapWarpNode m_node;
    float m_displacementAmount = 0.05f;
    float m_falloffRange = 1000.0f;
    float m_displacementXAmount = 1.0f;
    float m_displacementYAmount = 1.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
