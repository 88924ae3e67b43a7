#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/VolumetricLighting.h"

namespace Halvenmark::D3D11 {
class GenerateDrawCall;
class DrawIndirectArgumentBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class NoiseLookupTextures;
class TiledVolumetricLightingNode;

// Integrates the light that scatters towards the eye along every view ray
// of a render layer, from the eye to the first surface or to the maximum
// depth. The frustum is cut into N depth slices, grouped into blocks of
// 8 x 8 pixels by 8 slices. Per light a cull pass lists the blocks the light
// reaches in front of the scene's surfaces, and an accumulation pass marches
// every pixel of each listed block through its slices, adding the light in
// fixed point into a per-pixel buffer. The medium's density follows a
// screen-aligned smokiness volume of animated noise.
//
// The deferred renderer drives it while it lights the layer the owner node
// registered it on: BeginLayer once, then one Accumulate call a scattering
// light. The owner's composite resolves and composites it, then gives the
// frame's targets back.
class VolumetricLightingAccumulator : public VolumetricLighting
{
public:
    // Light in the accumulation buffer is stored as value x this, in
    // 32-bit unsigned words.
    static constexpr float kFixedPointScale = 60000.0f;
    static constexpr uint32_t kBlockSize = 8;
    // Thread-group edge of the cull and smokiness passes.
    static constexpr uint32_t kGroupEdge = 4;
    // The accumulation buffer's four words a pixel (red, green, blue, unused).
    static constexpr uint32_t kWordsPerPixel = 4;
    static constexpr uint32_t kMinSmokinessDepth = 64;
    static constexpr float kUniformSmokiness = 0.001f;
    // A dispatch argument holds up to this many groups on an axis; more
    // blocks are folded into rows.
    static constexpr uint32_t kMaxListedBlocks = 65535u * 65535u;

    struct Grid
    {
        uint32_t x = 0, y = 0, z = 0;
        bool operator==(const Grid&) const = default;
    };

    // The views a multi-view layer's targets are split into, up to four
    // side by side a row, as the passes read them: every pixel is marched,
    // culled and composited within its own view, from that view's eye,
    // projection and cell of the target.
    static constexpr int32_t kMaxViews = CameraViewSet::kMaxViews;
    static constexpr uint32_t kViewsPerRow = 4;
    struct Views
    {
        uint32_t count = 1;
        // One view's cell in pixels.
        uint32_t width = 1, height = 1;
        // Clip space to view space, and view space to the world.
        Core::Matrix inverseProjections[kMaxViews];
        Core::Matrix viewToWorld[kMaxViews];
        // x: 1 for an orthographic view (parallel rays); y: 1 for the
        // second eye of a 360-degree stereo camera, whose points are moved
        // sideways by the camera's interocular offset.
        Core::Vector4 modes[kMaxViews];
    };
    // A W x H layer split by the context's view set: one view (the
    // context's own matrices) below two.
    static Views LayerViews(const RenderContext& ctx, uint32_t width, uint32_t height);

    explicit VolumetricLightingAccumulator(TiledVolumetricLightingNode* owner);
    ~VolumetricLightingAccumulator();

    // ---- the deferred renderer's calls ----------------------------------------
    void BeginLayer(RenderContext& ctx, DeferredRenderer* renderer, RenderLayer* layer) override;
    void AccumulateLight(RenderContext& ctx, DeferredRenderer* renderer,
                         const DeferredRenderer::LightEntry& light) override;
    void AccumulateSpotLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                     const DeferredRenderer::LightEntry& light, D3D11::Texture* shadowDepth,
                                     D3D11::Texture* varianceShadowMap) override;
    void AccumulatePointLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                      const DeferredRenderer::LightEntry& light, D3D11::TextureArray* pointShadowCube,
                                      D3D11::TextureArray* varianceCube) override;
    bool AffectsLight(Scenegraph::BaseNode* lightNode) const override;

    // ---- the owner's composite ------------------------------------------------
    // Resolves the accumulation buffer into the first accumulation texture.
    void AccumulatePass(RenderContext& ctx);
    // Resolves, adds (u >= 0) or subtracts the result on the current layer's
    // composition buffer and gives the frame's targets back.
    void Composite(float uniformScattering, RenderContext& ctx, RenderManager* renderManager);
    void ReleaseFrameResources();
    // Builds the smokiness volume and binds it.
    void GenerateSmokinessTexture(RenderContext& ctx);

    // ---- rules, for the passes and for checks ---------------------------------
    // The blocks of a W x H layer with N slices.
    static Grid BlockGrid(uint32_t width, uint32_t height, uint32_t slices);
    // P: the row pitch of the accumulation buffer, 8 x ceil(W / 8).
    static uint32_t TargetWidth(uint32_t width);
    // (W + 8) x (H + 8) elements: every block's pixels fit at pitch P.
    static uint32_t AccumulationElements(uint32_t width, uint32_t height);
    static uint32_t PackBlock(uint32_t x, uint32_t y, uint32_t z);
    // The windowed inverse-square falloff at squared distance q.
    static float Attenuation(float squaredDistance, float outer);
    // k: `before` bounded below, times the density, bounded below again,
    // truncated.
    static uint32_t SampleCount(float before, float lowerBefore, float density, float lowerAfter);
    // The point techniques' k from the larger attenuation of a segment's ends.
    static uint32_t PointSampleCount(float maxAttenuation, float density, bool shadowed);
    // |u| x the maximum depth / the slice count: one slice's length, with
    // the strength of the composite.
    static float UniformAmount(float uniformScattering, float maxDepth, uint32_t slices);
    // The smokiness volume of a W x H layer: 4 x 4 x 4 for a uniform medium.
    static Grid SmokinessVolumeSize(uint32_t width, uint32_t height, uint32_t slices, float sampleDensity,
                                    float smokiness);

    TiledVolumetricLightingNode* m_owner;
    uint32_t m_numDepthSlices = 64;
    float m_maxDepth = 20.0f;
    float m_smokiness = 1.0f;
    float m_smokeScale = 1.0f;
    float m_shadowNoise = 0.0f;
    float m_sampleDensity = 0.1f;
    D3D11::StructuredBufferLease m_accumulationBuffer;
    D3D11::VolumeTextureLease m_smokinessTexture;
    // The resolved light, and a cleared texture offered to custom effects.
    std::array<D3D11::RenderTargetLease, 4> m_accumulationTextures;
    BaseShader* m_activeShader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    std::unique_ptr<NoiseLookupTextures> m_noiseTextures;
    uint32_t m_targetWidth = 0;
    uint32_t m_targetHeight = 0;
    uint32_t m_targetSlices = 0;
    // The current layer's views, taken when it is prepared.
    Views m_views;

    // ---- the two passes of a light, apart so each can be run alone -------------
    // The cull pass of the bound light: a fresh block list whose counter
    // holds the blocks kept (empty without the technique).
    D3D11::StructuredBufferLease CullBlocks(RenderContext& ctx, const char* technique);
    // Marches every listed block of the bound light into the accumulation
    // buffer, one group a block, the group count read from the list's
    // counter on the GPU.
    void AccumulateBlocks(RenderContext& ctx, D3D11::StructuredBuffer& list, const char* technique);

private:
    struct Techniques
    {
        const char* cull = nullptr;
        const char* accumulate = nullptr;
    };
    static Techniques UnshadowedTechniques(const DeferredRenderer::LightEntry& light);
    BaseShader* Shader();
    // Binds the light record and the projected texture of the entry.
    void BindLight(RenderContext& ctx, DeferredRenderer* renderer, const DeferredRenderer::LightEntry& light,
                   bool shadowed);
    void BindProjection(const DeferredRenderer::LightEntry& light);
    // The cull pass into a fresh block list, then the indirect accumulation
    // over the listed blocks.
    void Integrate(RenderContext& ctx, const Techniques& techniques, const char* cullLabel,
                   const char* accumulateLabel, const DeferredRenderer::LightEntry* projectedAfterCull);
    // One view's cell of the current layer, in pixels.
    void ViewSize(const RenderContext& ctx, float& width, float& height) const;
    void BindViews(BaseShader& shader) const;
};

} // namespace Halvenmark::Fwd
