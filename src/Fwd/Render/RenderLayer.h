#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {
class DepthStencil;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RawBuffer;
class RenderTarget;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
class BaseNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;
class RenderManager;
class VolumetricLighting;

// One set of render targets a part of the scene is drawn into and later
// composed into the output. A layer owns no GPU memory between frames: while
// it is registered with the render manager it takes its targets from the
// device's render-target cache, lazily, pass by pass, as leases, and ends
// every lease when its last registration of the frame ends. Slots that are
// filled are never refilled within a frame, so several passes may run the
// same preparation step.
class RenderLayer
{
public:
    // Pass ids a layer binds targets for.
    static constexpr int32_t kPassForward = 0;
    static constexpr int32_t kPassTransparent = 1;
    static constexpr int32_t kPassGBuffer = -5;
    static constexpr int32_t kPassUV = -8;
    static constexpr int32_t kPassPixelCounts = -9;
    static constexpr int32_t kPassNormalDepthSamples = -11;
    static constexpr int32_t kPassForwardDepth = -18;
    static constexpr int32_t kPassDeferredDepth = -19;
    static constexpr int32_t kPassAlphaOIT = -23;
    static constexpr int32_t kPassPicking = -25;
    // Clear-mode bits: pass 0 clears to the clear colour, pass -5 clears the
    // layer's own depth.
    static constexpr int32_t kClearToColour = 1;
    static constexpr int32_t kClearOwnDepth = 2;
    // Views per row of a multi-view target.
    static constexpr int32_t kViewsPerRow = 4;
    static constexpr uint32_t kTilesPerDispatchGroup = 64;
    static constexpr uint32_t kMaxDispatchTiles = 4194304;
    static constexpr float kFloatMax = 3.4028235e38f;

    RenderLayer();
    virtual ~RenderLayer();
    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;

    // Binds the layer's targets for a pass; `End` with the same pass id
    // unbinds exactly what this call pushed.
    virtual void Begin(RenderContext& ctx, RenderManager* renderManager, int32_t passId, int32_t clearMode);
    virtual void End(RenderContext& ctx, RenderManager* renderManager, int32_t passId);
    // The transparent pass draws over inverted alpha. The inversion waits for
    // the pass's first draw, so that a frame with nothing transparent in this
    // layer pays no full-screen passes for it; whoever draws into an open
    // transparent pass calls this first (a second call does nothing).
    void BeforeTransparentDraws(RenderContext& ctx);

    // The G-buffer set, then the composition targets.
    void PrepareTargets(RenderContext& ctx);
    // The composition buffer, the motion target and the baked-shadow target.
    void PrepareCompositionTargets(RenderContext& ctx);
    // After the G-buffer pass: the colour target must exist; then the
    // composition targets.
    void PrepareComposition(RenderContext& ctx);
    void PrepareOITCountTarget(RenderContext& ctx);
    void PrepareAlphaOITTargets();
    void PrepareDepthOfFieldTargets(RenderContext& ctx);

    // Fill an empty slot from the cache. With a view set of two or more
    // views the size is that of a grid of at most four views per row.
    void AllocateTarget(D3D11::RenderTargetLease& slot, uint32_t width, uint32_t height,
                        Platform::Gpu::Format format, uint32_t sampleCount, const CameraViewSet* viewSet);
    void AllocateDepth(D3D11::DepthStencilLease& slot, uint32_t width, uint32_t height, uint32_t sampleCount,
                       const CameraViewSet* viewSet);
    static void ClearTarget(D3D11::RenderTarget* slot, const float colour[4]);
    static void ClearDepth(D3D11::DepthStencil* slot);

    // Binds the layer's targets, buffers and sizes to an effect by semantic.
    void BindBuffers(RenderContext& ctx, BaseShader* shader);

    // The affecting list first, then the excluded list, then whether another
    // registered layer claims the light.
    bool AcceptsLight(Scenegraph::BaseNode* lightNode, const RenderContext& ctx) const;

    uint32_t GetWidth(const RenderContext& ctx) const;
    uint32_t GetHeight(const RenderContext& ctx) const;
    // The layer's own depth, else the first registered layer's.
    D3D11::DepthStencil* GetDepthTarget(const RenderContext& ctx) const;
    D3D11::Texture* GetDepthTexture(const RenderContext& ctx) const;
    D3D11::Texture* GetOwnDepthTexture() const;
    // The sample count of the layer's G-buffer: the manager's count when the
    // layer and the manager both multisample, else 1.
    uint32_t GetSampleCount(const RenderManager* renderManager) const;

    D3D11::RenderTarget* GetColourTarget() const { return m_colourTarget; }
    D3D11::RenderTarget* GetCompositionBuffer() const { return m_compositionBuffer; }

    // The previous source goes back to the cache; the new one may be empty.
    void SetCompositionSource(D3D11::RenderTargetLease target);
    void SetCompositionSource(std::nullptr_t) { m_compositionSource.Reset(); }
    void SetClearColour(float r, float g, float b, float a);
    // What the G-buffer pass clears the colour target to: the clear colour,
    // in linear space when the manager lights in linear space, with the
    // clear alpha kept or 0 (m_gbufferKeepsClearAlpha).
    Core::Vector4 GetGBufferClearColour(const RenderManager* renderManager) const;
    void SetCameraPosition(float x, float y, float z);

    // Ends one registration; the last one returns every target.
    void ReleaseUsage();
    void ReleaseTargets();
    // The G-buffer and the deferred per-frame resources only.
    void ReleaseFrameResources();

    // Dispatch arguments over the tile list, 64 tiles per group.
    void UpdateTileDispatchArguments();

    CameraViewSet m_viewSet;
    D3D11::DepthStencilLease m_depthStencil;
    D3D11::RenderTargetLease m_colourTarget;
    D3D11::RenderTargetLease m_normalTarget;
    D3D11::RenderTargetLease m_specularTarget;
    D3D11::RenderTargetLease m_motionTarget;
    D3D11::RenderTargetLease m_compositionBuffer;
    D3D11::RenderTargetLease m_bakedLightingTarget;
    D3D11::RenderTargetLease m_pickingTarget;
    D3D11::RenderTargetLease m_depthOfFieldTargets[4];
    D3D11::RenderTargetLease m_depthOfFieldFocusTarget;
    D3D11::RenderTargetLease m_uvTarget;
    D3D11::RenderTargetLease m_bakedShadowTarget;
    D3D11::RenderTargetLease m_worldPositionTarget;
    D3D11::RenderTargetLease m_oitCountBuffer;
    D3D11::StructuredBufferLease m_tileInfoBuffer;
    D3D11::RawBufferLease m_tileCountBuffer;
    D3D11::TextureLease m_tileIndexTexture;
    D3D11::TextureLease m_tileMinMaxDepthTexture;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_tileDispatchArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    D3D11::StructuredBufferLease m_tileMsaaCounts;
    D3D11::StructuredBufferLease m_lightingMsaaBuffer;
    D3D11::StructuredBufferLease m_pixelSampleInfoBuffer;
    D3D11::RenderTargetLease m_alphaOITTarget;
    D3D11::TextureLease m_alphaOITCountTexture;
    D3D11::StructuredBufferLease m_alphaOITSampleBuffer;
    D3D11::TextureLease m_oitOffsetCountTexture;
    D3D11::TextureLease m_oitTileOffsetCountTexture;
    D3D11::StructuredBufferLease m_oitSampleBuffer;
    D3D11::StructuredBufferLease m_oitSampleLightingBuffer;
    D3D11::StructuredBufferLease m_oitSampleLocationBuffer;
    // The transparent G-buffer the shaders may write (a cache entry like
    // the rest).
    D3D11::StructuredBufferLease m_oitGBuffer;
    D3D11::RenderTargetLease m_tileDepthBounds[3];
    D3D11::RenderTargetLease m_compositionSource;
    Scenegraph::BaseCameraNode* m_camera = nullptr;
    float m_cameraPosition[3] = {};
    float m_bounds[6] = {kFloatMax, kFloatMax, kFloatMax, -kFloatMax, -kFloatMax, -kFloatMax};
    int32_t m_usageRefCount = 0;
    int32_t m_blendMode = 0;
    float m_compositionKey = 0.0f;
    float m_alpha = 1.0f;
    float m_specularScale = 1.0f;
    float m_albedoColourBlend = 1.0f;
    float m_clearColour[4] = {};
    float m_ambientColour[4] = {};
    Scenegraph::BaseNode* m_ownerNode = nullptr;
    bool m_ownDepthBuffer = false;
    bool m_allLayers = true;
    bool m_gbufferValid = true;
    bool m_halfResolution = false;
    bool m_showAlpha = false;
    bool m_alphaBlend = true;
    bool m_deferred = false;
    bool m_multisampled = false;
    int32_t m_lightingEnabled = 1;
    bool m_compositeEarly = false;
    // The G-buffer's colour keeps the clear colour's alpha instead of 0:
    // set on the scene's main layer, the one the scene's background colour
    // clears, so that a deferred frame shows that background as a forward
    // frame does. Other layers stay transparent where nothing was drawn.
    bool m_gbufferKeepsClearAlpha = false;
    D3D11::StructuredBuffer* m_materialBufferOverride = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    Core::Array<Scenegraph::BaseNode*> m_affectingLights;
    Core::Array<Scenegraph::BaseNode*> m_excludedLights;
    VisionProcessingUtils m_imageUtils;

    // The volumetric accumulator registered for this frame, or null. Set
    // only through SetVolumetricLighting, which keeps the link known to
    // both sides.
    VolumetricLighting* GetVolumetricLighting() const { return m_volumetricLighting; }
    void SetVolumetricLighting(VolumetricLighting* accumulator);

private:
    // What each open Begin did, so that its End undoes only that: whether
    // it pushed on the target stack and whether it inverted the composition
    // buffer's alpha.
    struct OpenPass
    {
        int32_t passId = 0;
        bool pushed = false;
        bool inverted = false;
        bool invertPending = false;
    };
    static constexpr int32_t kMaxOpenPasses = 8;
    // Sets the view set's viewports on the device context.
    void ApplyViewports() const;
    // Binds colour targets and depth on the device's target stack.
    bool Bind(OpenPass* open, D3D11::RenderTarget* const* targets, uint32_t count, D3D11::DepthStencil* depth);
    // The composition buffer (and motion target) at the manager's sample
    // count, for the forward passes once the frame is prepared.
    void PrepareForwardTargets(RenderContext& ctx, const RenderManager* renderManager);

    OpenPass* OpenBegin(int32_t passId);
    VolumetricLighting* m_volumetricLighting = nullptr;
    OpenPass m_openPasses[kMaxOpenPasses];
    int32_t m_openPassCount = 0;
};

} // namespace Halvenmark::Fwd
