#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Blob Renderer": the document side of the renderer that merges particles
// into blobs by a cutoff, with its size, alpha, cutoff and lighting
// settings and its shader.
class FwdParticleGPUBlobRenderNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUBlobRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUBlobRenderNode();
    ~FwdParticleGPUBlobRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Blob Renderer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    // Kept with the document only: blobs are neither depth sorted by a
    // shader of the user's nor textured.
    FXBase::Resource* m_depthSortShader = nullptr;
    FXBase::Resource* m_texture = nullptr;
    float m_particleSize = 1.0f;
    ParticleRendererWrappers::ScaleCoefficients m_scaleCoefficients;
    float m_particleAlpha = 1.0f;
    float m_blobCutoff = 0.3f;
    float m_alphaScale = 1.0f;
    float m_visible = 1.0f;
    float m_luminanceRandomness = 0.0f;
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    int32_t m_lit = 1;
    int32_t m_castShadows = 0;
};

} // namespace Halvenmark::FwdFX
