#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUGradient2DRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Gradient 2D Renderer": the document side of the renderer that turns a
// particle system into a soft screen-wide colour field, with its falloff,
// alpha and blend settings and its shader.
class FwdParticleGPUGradient2DRenderNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUGradient2DRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUGradient2DRenderNode();
    ~FwdParticleGPUGradient2DRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Gradient 2D Renderer"; }

private:
    float m_visible = 1.0f;
    float m_alpha = 1.0f;
    int32_t m_blendMode = 0;
    float m_falloffScale = 1.0f;
    float m_falloffPower = 1.0f;
    float m_sortKeyValue = 0.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
