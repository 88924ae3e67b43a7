#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class ParticleGPUDotMatrixRenderNode;

class ParticleGPUDotMatrixPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUDotMatrixPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUDotMatrixPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// Draws particles as textured screen-facing squares whose centres snap to
// a grid of "Dot Grid Size"-pixel screen cells, so a cloud reads as a
// dot-matrix display. Before the main pass it also splats every particle
// as one point into a screen-sized dot colour target and dot brightness
// target, which a user effect of the main draw may read.
class ParticleGPUDotMatrixRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleDotMatrixRenderShader";
    // The depth range the sort spreads its cells over.
    static constexpr float kSortNear = 50.0f;
    static constexpr float kSortFar = 0.0f;
    static constexpr float kMinVisible = 0.001f;
    static constexpr float kMinTimeDelta = 0.0033333f;
    static constexpr float kMaxTimeDelta = 0.1f;
    // Where a missing pre-render job has always been reported from, so
    // that logs read the same on every build.
    static constexpr const char* kReportFile = "ParticleGPUDotMatrixRenderNode";
    static constexpr int kMissingPreRenderLine = 172;

    ParticleGPUDotMatrixRenderNode();
    ~ParticleGPUDotMatrixRenderNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void PostRender(RenderContext& ctx, RenderManager* renderManager) override;
    BaseShader* GetShader() override;
    // Hands the active-particle list and both dot targets back.
    void ResetState() override;

    // Null selects the shared white texture.
    void SetParticleTexture(D3D11::Texture* texture);
    D3D11::Texture* GetParticleTexture() const { return m_particleTexture; }
    D3D11::Texture* GetWhiteTexture() const { return m_whiteTexture.Get(); }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    ParticleDepthSort& GetDepthSorter() { return m_depthSorter; }
    D3D11::RenderTarget* GetDotColourTarget() const { return m_dotColour; }
    D3D11::RenderTarget* GetDotBrightnessTarget() const { return m_dotBrightness; }
    D3D11::StructuredBuffer* GetActiveParticleList() const { return m_activeList; }

    // The frames the draw cycles through: across x down when animating a
    // set texture, else 1.
    int32_t GetFrameCount() const;
    // Held to this renderer's own range, a little below the base's minimum.
    static float DrawTimeDelta(float timeStep);

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_dotGridSize{"Dot Grid Size", 1.0f};
    // Kept for the wrapper; the draw does not read it.
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_textureAnimationRate{"Texture Animation Rate", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    uint8_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    uint8_t m_useTextureAnimation = 0;
    uint8_t m_randomiseStartFrame = 0;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;

private:
    void BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    void SortOrCapture(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    void RenderDotGrid(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    // Indirect from the sort or the active list, else (where the technique
    // reads slots, not a list) one point a slot.
    void DrawParticles(RenderContext& ctx, BaseShader& shader, bool allowSlotOrder);
    void ReleaseActiveList();
    void ReleaseDotTargets();

    SharedRef<BaseShader> m_builtInShader;
    SharedRef<D3D11::Texture> m_whiteTexture;
    D3D11::Texture* m_particleTexture = nullptr;
    ParticleDepthSort m_depthSorter;
    D3D11::StructuredBufferLease m_activeList;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_activeArguments;
    // The sort's result is the draw's only in the frame it was made.
    bool m_sortedThisFrame = false;
    Core::Ref<BaseGeometry> m_particlePoints;
    D3D11::RenderTargetLease m_dotColour;
    D3D11::RenderTargetLease m_dotBrightness;
};

} // namespace Halvenmark::Fwd
