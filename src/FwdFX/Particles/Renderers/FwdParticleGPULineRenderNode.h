/*
 * Keeps the line renderer's settings on the document side, where the constructor registers them as
 * properties and UpdateEngineNode reads them for the engine node. Initialisers and the
 * constructor's default texts state the same values twice, so they must be edited together.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPULineRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Line Renderer": the document side of the renderer that draws one line
// per particle, to the next particle or to an origin node.
class FwdParticleGPULineRenderNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPULineRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPULineRenderNode();
    ~FwdParticleGPULineRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Line Renderer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
    // May stay null; the update then gives the node its own default texture.
    FXBase::Resource* m_texture = nullptr;
    float m_lineThickness = 1.0f;
    int32_t m_lineOrigin = 0;
    float m_particleAlpha = 1.0f;
    float m_dofAmount = 0.0f;
    float m_luminanceRandomness = 0.0f;
    // Both elements belong to a single property, so the array must keep as many elements as its
    // default text has values.
    float m_screenSizeLimits[2] = {0.0f, 1.0f};
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    int32_t m_lit = 1;
    int32_t m_castShadows = 0;
    int32_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    int32_t m_useThickLines = 0;
};

} // namespace Halvenmark::FwdFX
