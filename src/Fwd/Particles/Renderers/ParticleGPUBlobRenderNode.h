#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The blob renderer's three jobs: the renderer family's jobs under the
// renderer's own names.
class ParticleGPUBlobPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUBlobPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUBlobPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// Draws the particles as one soft merged surface. After lighting each
// particle is splatted as a small sphere into screen-sized colour-coverage,
// depth and normal buffers, depth and normal are smoothed edge-aware, and
// optionally a shadow map is splatted from one spot light; in the main pass
// a full-screen pass shades the merged surface over the scene.
class ParticleGPUBlobRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleBlobRenderShader";
    static constexpr float kSortNear = 50.0f;
    static constexpr float kSortFar = 0.0f;
    static constexpr uint32_t kShadowMapSize = 1024;
    // A gathered sprite: view position and radius, colour and alpha.
    static constexpr uint32_t kSpriteBytes = 32;
    // The light kind that may shadow the blobs.
    static constexpr int32_t kShadowLightType = 2;
    // Where the missing pre-render job is reported from.
    static constexpr const char* kReportFile = "ParticleGPUBlobRenderNode";
    static constexpr int32_t kReportLine = 151;

    ParticleGPUBlobRenderNode();
    ~ParticleGPUBlobRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    bool RendersInPass(int32_t passId) const override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    BaseShader* GetShader() override;

    // Splats the particles and smooths the buffers (after sorting).
    void RenderBlobs(RenderContext& ctx);
    // Gives every borrowed buffer back to the render-target cache.
    void ReleaseTargets();

    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    ParticleDepthSort& GetDepthSorter() { return m_depthSorter; }
    D3D11::RenderTarget* GetColourTarget() const { return m_colourTarget; }
    D3D11::RenderTarget* GetNormalTarget() const { return m_normalTarget; }
    D3D11::RenderTarget* GetDepthTarget() const { return m_depthTarget; }
    D3D11::RenderTarget* GetShadowMap() const { return m_shadowMap; }
    const Core::Matrix& GetShadowTransform() const { return m_shadowTransform; }

    Scenegraph::NodeInput m_affectingLights{"Affecting Lights", 1000};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_blobCutoff{"Blob Cutoff", 0.0f};
    Scenegraph::Envelope m_alphaScale{"Alpha Scale", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    uint8_t m_castShadows = 0;
    // The document's "Lit"; kept for it, the blob draw does not read it.
    uint8_t m_lit = 1;

private:
    void BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    void DrawSplat(RenderContext& ctx, BaseShader& shader);
    // The sprites of the points the splat draws, in draw order, when the
    // effect has the gathering pass (a cache entry the caller gives back);
    // the splat technique stays selected.
    D3D11::StructuredBufferLease GatherSprites(RenderContext& ctx, BaseShader& shader,
                                               D3D11::DrawIndirectArgumentBuffer* sorted);
    // Blurs `source` into a new target of its format with `technique`; the
    // new target replaces it. Nothing changes when the technique or a
    // target is missing.
    void Blur(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetLease& source, const char* semantic,
              const char* technique, uint32_t width, uint32_t height);
    void RenderShadowMap(RenderContext& ctx, BaseShader& shader);

    SharedRef<BaseShader> m_builtInShader;
    ParticleDepthSort m_depthSorter;
    Core::Ref<BaseGeometry> m_particlePoints;
    Core::Ref<BaseGeometry> m_quad;
    D3D11::RenderTargetLease m_colourTarget;
    D3D11::RenderTargetLease m_normalTarget;
    D3D11::RenderTargetLease m_depthTarget;
    D3D11::RenderTargetLease m_shadowMap;
    Core::Matrix m_shadowTransform;
};

} // namespace Halvenmark::Fwd
