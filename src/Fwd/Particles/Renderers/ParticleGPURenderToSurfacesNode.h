#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPURenderToSurfacesNode;

class ParticleGPURenderToSurfacesPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

// Marks painted into albedo or baked shadows must be there before the
// lighting reads them; marks on the composite image come after it.
class ParticleGPURenderToSurfacesPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    static constexpr int32_t kBeforeLightingOrder = 5000;
    static constexpr int32_t kAfterLightingOrder = 6000000;
    explicit ParticleGPURenderToSurfacesPostLightingRender(ParticleGPURenderToSurfacesNode* node);
    int32_t GetOrder() override;
    ParticleGPURenderToSurfacesNode* m_surfacesNode = nullptr;
};

class ParticleGPURenderToSurfacesPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// Particles painted onto the visible surfaces of chosen objects. Each frame
// the particles are sorted into a 64 x 64 x 64 grid over a bounding volume,
// each into the eight cells around it; then, for every render layer, a
// full-screen pass over the layer's G-buffer adds to each pixel of an
// affected object the soft, textured footprints of the particles of the
// cell under its surface point, projected onto the surface's tangent plane,
// into the layer's composite image, its albedo or its baked shadows. It
// adds no render element: all its work is in its post-lighting job.
class ParticleGPURenderToSurfacesNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleRenderToSurfacesShader";
    static constexpr uint32_t kGridSize = 64;
    static constexpr uint32_t kCellsPerParticle = 8;
    static constexpr float kMinimumVisible = 0.001f;
    static constexpr float kMotionBlurFrameRate = 30.0f;
    static constexpr float kMinimumTimeDelta = 1.0f / 300.0f;
    static constexpr float kMaximumTimeDelta = 0.1f;

    enum OutputTarget : int32_t
    {
        kComposite = 0,
        kBakedShadow = 1,
        kAlbedo = 2,
    };

    ParticleGPURenderToSurfacesNode();
    ~ParticleGPURenderToSurfacesNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    bool AddsParticleRenderElement() const override { return false; }
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void PostRender(RenderContext& ctx, RenderManager* renderManager) override;
    void ResetState() override;
    BaseShader* GetShader() override;

    // The post-lighting job's order for the output target.
    static int32_t PostLightingOrderFor(int32_t outputTarget);
    // Grid coordinates 0..1 to -1..1, then through the "Bounds Node".
    Core::Matrix GetGridToWorld() const;
    // Bit (index mod 32) of each mesh element of the layer whose node, or
    // the node it was made for, is connected to "Affected Object Nodes";
    // all ones while nothing is connected.
    uint32_t AffectedObjectMask(const RenderManager& renderManager, const RenderLayer* layer) const;
    // "PARTICLETEXTURENUMFRAMES": frames x times y with animation on and a
    // texture of the user's set, at least 1; else 1.
    int32_t TextureFrameCount() const;
    static float TimeDelta(float timeStep);

    // The user's particle texture; null selects the built-in white one at
    // the next submission.
    void SetTexture(D3D11::Texture* texture) { m_particleTexture = texture; }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    D3D11::VolumeTexture* GetGridCountTexture() const { return m_gridCount; }
    D3D11::VolumeTexture* GetGridOffsetTexture() const { return m_gridOffset; }
    D3D11::StructuredBuffer* GetParticleIndexBuffer() const { return m_particleIndices; }

    Scenegraph::NodeInput m_boundsNode{"Bounds Node", 1};
    Scenegraph::NodeInput m_affectedObjects{"Affected Object Nodes", 1000};

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleXScale{"Particle X Scale", 1.0f};
    Scenegraph::Envelope m_particleYScale{"Particle Y Scale", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_sizeRandomness{"Size Randomness", 0.0f};
    Scenegraph::Envelope m_screenSizeMin{"Screen Size Min", 0.0f};
    Scenegraph::Envelope m_screenSizeMax{"Screen Size Max", 1.0f};
    // Listed, never read.
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 0.0f};
    Scenegraph::Envelope m_textureAnimationRate{"Texture Animation Rate", 0.0f};

    int32_t m_outputTarget = kComposite;
    uint8_t m_blendMax = 0;
    uint8_t m_pixelMode = 0;
    uint8_t m_rotationFollowsDirection = 0;
    uint8_t m_sizeLimitsInPixels = 0;
    uint8_t m_useTextureAnimation = 0;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    uint8_t m_randomiseFrame = 0;
    // The scale coefficients over a particle's life, then four
    // size-randomisation coefficients; kept for the document, which copies
    // them every frame.
    float m_scaleCoefficients[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The user's texture and effect; the built-in ones when null.
    D3D11::Texture* m_particleTexture = nullptr;
    BaseShader* m_shader = nullptr;
    // Stored for the FX layer; marks are summed, so their order is not
    // needed.
    BaseShader* m_depthSortShader = nullptr;

private:
    void BindParameters(RenderContext& ctx, BaseShader& shader);
    void BindGrid(BaseShader& shader, bool writable);
    // Algorithm steps: the grid, then one surface pass per layer.
    bool BuildGrid(RenderContext& ctx, BaseShader& shader);
    void SurfacePass(RenderContext& ctx, BaseShader& shader, RenderLayer& layer);
    void ReturnGrid();

    SharedRef<BaseShader> m_builtInShader;
    SharedRef<D3D11::Texture> m_whiteTexture;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    Core::Matrix m_gridToWorld;
    Core::Matrix m_worldToGrid;
    // Cache entries from the grid build until the post-render step.
    D3D11::VolumeTextureLease m_gridCount;
    D3D11::VolumeTextureLease m_gridOffset;
    D3D11::StructuredBufferLease m_particleIndices;
};

} // namespace Halvenmark::Fwd
