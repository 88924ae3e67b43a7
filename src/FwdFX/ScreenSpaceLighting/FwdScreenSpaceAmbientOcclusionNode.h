#pragma once

#include <cstdint>

#include "Fwd/ScreenSpaceLighting/ScreenSpaceAmbientOcclusionNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "Screen Space Ambient Occlusion": the kernel's
// radius, the range past which a hiding surface stops counting, the lift off
// the surface, how strongly the occlusion darkens and which part of the
// lighting it darkens, and the effect that replaces the built-in one.
class FwdScreenSpaceAmbientOcclusionNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ScreenSpaceAmbientOcclusionNode>
{
public:
    static constexpr const char* kTypeName = "Screen Space Ambient Occlusion";

    FwdScreenSpaceAmbientOcclusionNode();
    ~FwdScreenSpaceAmbientOcclusionNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_blurSize = 0.2f;
    float m_maxRayDistance = 10.0f;
    float m_zBias = 0.05f;
    float m_blendAmount = 1.0f;
    int32_t m_applyMode = 0;
};

} // namespace Halvenmark::FwdFX
