#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DepthStencil;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RawBuffer;
class RenderTarget;
class RenderTargetCache;
class StructuredBuffer;
class Texture;
class TextureArray;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Platform::Gpu {
class ShaderResourceView;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
struct ShadowPoints;
class RaytracedShadows;
class RenderContext;
class RenderLayer;
class RenderManager;
class SkyLightSource;
class TriangleScene;

// The lighting back end of the render manager. It draws no scene geometry:
// the passes fill the layers' G-buffers, and the renderer's twelve jobs,
// queued once a frame, gather the lights and their shadows, list every
// deferred layer's 8 x 8 tiles, light them tile by tile, composite, scatter,
// resolve and copy the result out. Its effects and full-screen quad are
// shared by every renderer of the process and made when a frame first
// renders deferred, so forward-only managers compile nothing. Render thread
// only.
class DeferredRenderer
{
public:
    // Tiles are 8 x 8 pixels.
    static constexpr uint32_t kTileSize = 8;
    // The batched passes upload at most this many lights at a time.
    static constexpr uint32_t kLightsPerBatch = 32;
    static constexpr uint32_t kLightBufferSize = sizeof(ShaderStructures::DeferredLightBuffer);
    static constexpr uint32_t kDirectionalLightBufferSize = sizeof(ShaderStructures::DirectionalLightBuffer);
    static constexpr uint32_t kSampleBufferSize = 64 * 4 * sizeof(float);
    static constexpr uint32_t kGridSampleCount = 64;

    // The names of the shared effects, in the order they are made.
    static constexpr const char* kLightingShaderName = "DeferredLightingShader";
    static constexpr const char* kShadowsShaderName = "DeferredLighting_ShadowsShader";
    static constexpr const char* kCompositingShaderName = "DeferredLighting_CompositingShader";
    static constexpr const char* kRaytracerShaderName = "DeferredLightingRaytracerShader";
    static constexpr const char* kCSBuffersShaderName = "DeferredLighting_CSBUffersShader";
    static constexpr int kSharedShaderCount = 5;

    // ---- Jobs ----------------------------------------------------------------
    // Every job knows the renderer that made it and calls one of its entry
    // points. The order keys place them among other families' jobs in the
    // same lists.
    class DeferredJob : public RenderJob
    {
    public:
        explicit DeferredJob(DeferredRenderer* owner) : m_owner(owner) {}
        DeferredRenderer* m_owner;
    };
    class PreLightingRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 100; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class LightAccumulationRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 10000; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class EarlyCompositeRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 20000; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class CompositeRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 30000; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    // A marker holding its key in the pass's post-jobs; it does nothing.
    class EnvmapApplyRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 40000; }
    };
    class ResolveAlphaOITRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 101; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class ScatteringRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 101; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class ApplyPostFXRenderJob : public DeferredJob
    {
    public:
        ApplyPostFXRenderJob(DeferredRenderer* owner, int32_t stage, int32_t order)
            : DeferredJob(owner), m_stage(stage), m_order(order)
        {
        }
        int32_t GetOrder() override { return m_order; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
        int32_t m_stage;
        int32_t m_order;
    };
    class ResolveMSAARenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 1000; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class CopyOutputRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 100000; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };
    class GenerateOITOffsetCountRenderJob : public DeferredJob
    {
    public:
        using DeferredJob::DeferredJob;
        int32_t GetOrder() override { return 101; }
        void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    };

    // ---- Lights ----------------------------------------------------------------
    // A resource a shadow-list light's shadow work took from the
    // render-target cache. The entry whose work took it holds it as a lease
    // and hands it back with the frame's light resources; a copy of that
    // entry (the evaluation lists sort copies, so that what one layer's
    // evaluation marks on a light stays with that layer) only reads it and
    // hands nothing back. A resource that is not the cache's is lent with
    // Borrow.
    template <typename T>
    class LightResource
    {
    public:
        LightResource() = default;
        LightResource(const LightResource& other) : m_view(other.m_view) {}
        LightResource(LightResource&& other) noexcept
            : m_lease(std::move(other.m_lease)), m_view(std::exchange(other.m_view, nullptr))
        {
        }
        LightResource& operator=(const LightResource& other)
        {
            if (this != &other)
            {
                m_lease.Reset();
                m_view = other.m_view;
            }
            return *this;
        }
        LightResource& operator=(LightResource&& other) noexcept
        {
            if (this != &other)
            {
                m_lease = std::move(other.m_lease);
                m_view = std::exchange(other.m_view, nullptr);
            }
            return *this;
        }
        // Holds the lease; one held before goes back once it is taken.
        LightResource& operator=(D3D11::CacheLease<T>&& lease)
        {
            m_view = lease.Get();
            m_lease = std::move(lease);
            return *this;
        }
        // Reads a resource someone else keeps.
        void Borrow(T* resource)
        {
            m_lease.Reset();
            m_view = resource;
        }
        void Reset()
        {
            m_lease.Reset();
            m_view = nullptr;
        }
        T* Get() const { return m_view; }
        T* operator->() const { return m_view; }
        T& operator*() const { return *m_view; }
        operator T*() const { return m_view; }

    private:
        D3D11::CacheLease<T> m_lease;
        T* m_view = nullptr;
    };

    // One gathered light and the per-light shadow resources its shadow work
    // takes from the render-target cache (all empty between frames once
    // handed back).
    struct LightEntry
    {
        Scenegraph::LightDescription m_light;
        LightResource<D3D11::DepthStencil> m_shadowDepthMap;
        LightResource<D3D11::RenderTarget> m_shadowNormalMap;
        LightResource<D3D11::RenderTarget> m_transparentShadowMap;
        LightResource<D3D11::TextureArray> m_pointShadowCube;
        LightResource<D3D11::RenderTarget> m_shadowMinMaxMap;
        LightResource<D3D11::Texture> m_varianceShadowMap;
        LightResource<D3D11::TextureArray> m_variancePointShadowCube;
        LightResource<D3D11::RenderTarget> m_shadowViewDepthMap;
        LightResource<D3D11::StructuredBuffer> m_gpuLightBuffer;
        LightResource<D3D11::StructuredBuffer> m_gpuLightCountBuffer;
        LightResource<D3D11::Texture> m_deepOpaqueShadowMap;
        LightResource<D3D11::VolumeTexture> m_deepShadowVolume;
        LightResource<D3D11::TextureArray> m_imperfectShadowAtlas;
        LightResource<D3D11::StructuredBuffer> m_areaLightSampleTransforms;
        LightResource<D3D11::StructuredBuffer> m_areaLightSampleDirections;
        Core::Ref<Platform::Gpu::ShaderResourceView> m_imperfectShadowAtlasView;
        // A raytraced spot light's own triangle lists (list heads, nodes).
        LightResource<D3D11::Texture> m_triangleListTexture;
        LightResource<D3D11::StructuredBuffer> m_triangleListBuffer;

        // Hands every resource the entry holds back (and lets go of the
        // ones it reads).
        void ResetResources();
    };

    // A list of light entries that keeps its storage when emptied, so a
    // scene whose light count does not grow allocates nothing per frame.
    // Growing gives room for 16 entries, then twice the capacity.
    class LightEntryArray
    {
    public:
        LightEntryArray() = default;
        ~LightEntryArray() { Free(); }
        LightEntryArray(const LightEntryArray&) = delete;
        LightEntryArray& operator=(const LightEntryArray&) = delete;

        // A copy reads the resources `entry` holds; a moved entry brings
        // its own.
        LightEntry& Add(const LightEntry& entry);
        LightEntry& Add(LightEntry&& entry);
        void Clear() { m_count = 0; }
        // Gives the storage back (not when it was lent from outside).
        void Free();
        int32_t GetCount() const { return m_count; }
        int32_t GetCapacity() const { return m_capacity; }
        LightEntry& operator[](int32_t index) { return m_items[index]; }
        const LightEntry& operator[](int32_t index) const { return m_items[index]; }
        LightEntry* begin() { return m_items; }
        LightEntry* end() { return m_items + m_count; }

    private:
        // The next slot, after room is made for it.
        LightEntry& Grow();

        LightEntry* m_items = nullptr;
        int32_t m_count = 0;
        int32_t m_capacity = 0;
        bool m_externalStorage = false;
    };

    // The record the tile-list techniques append once per listed tile.
    struct DeferredTileInfo
    {
        float m_worldMinPos[3];
        float m_worldMaxPos[3];
        float m_minDepth;
        float m_maxDepth;
        uint32_t m_tilePixelPosition[2];
        uint32_t m_samplesOffset;
        uint32_t m_samplesCount;
        uint32_t m_materialFlags;
        uint32_t m_pad;
    };

    DeferredRenderer();
    ~DeferredRenderer();
    DeferredRenderer(const DeferredRenderer&) = delete;
    DeferredRenderer& operator=(const DeferredRenderer&) = delete;

    // ---- Structure -----------------------------------------------------------
    // Queues the frame's jobs once (the manager's queued flag guards it).
    void QueueRenderJobs(RenderManager* renderManager);
    // Takes the shared effects and quad and makes the renderer's buffers,
    // once; every path that renders deferred calls it first. False without
    // a render device.
    bool EnsureResources();
    bool HasResources() const { return m_resourcesMade; }
    // Takes only what the output steps draw with (the compositing effect and
    // the quad): a forward frame copies its layers through them and never
    // needs the lighting effects. False without a render device.
    bool EnsureOutputResources();
    void PreLighting(RenderContext& ctx, RenderManager* renderManager);
    void AccumulateLights(RenderContext& ctx);
    // The post-process entries of one stage, layer by layer.
    void ApplyPostFX(RenderContext& ctx, RenderManager* renderManager, int32_t stage);

    // The shared objects, for checks: null when no renderer holds them.
    static BaseShader* GetSharedShader(int index);
    static BaseGeometry* GetSharedQuad();

    // ---- Lights and tile lists --------------------------------------------------
    void GatherLights(RenderContext& ctx);
    void BuildDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                            RenderContext& ctx);
    void ReleaseLightResources();
    // The jittered 8 x 8 grid before it is shuffled: sample 8a + k lies in
    // row a, column k.
    static void FillGridSamples(float (&samples)[kGridSampleCount][4]);
    // The grid shuffled with this renderer's generator, in a new buffer.
    Core::Ref<D3D11::ConstantBuffer> CreateGridSampleConstantBuffer();
    // 640 swaps of the grid by the renderer's generator.
    void ShuffleGridSamples(float (&samples)[kGridSampleCount][4]);
    void GenerateTileListsForLayers(RenderContext& ctx);
    void GenerateTileMSAAList(RenderContext& ctx, RenderLayer* layer);
    // The tile-list technique for a layer of that sample count; the
    // world-position form wins when the layer has such a target.
    static const char* ChooseTileListTechnique(uint32_t sampleCount, bool worldPositions);
    static uint32_t GetTileCount(uint32_t pixels) { return (pixels + kTileSize - 1) / kTileSize; }

    // ---- Entry points of the other stages (each in its own file) ----------------
    void RenderLightShadow(LightEntry& entry, RenderContext& ctx, RenderManager* renderManager);
    void EvaluateLightTilesForLayers(RenderContext& ctx);
    void Composite(RenderContext& ctx, bool early);
    void RenderScattering(RenderContext& ctx);
    void ResolveMSAA(RenderContext& ctx, RenderManager* renderManager);
    void CopyToScreen(RenderContext& ctx);
    void ResolveAlphaOIT(RenderContext& ctx, RenderManager* renderManager);
    void GenerateOITOffsetCountTexture(RenderContext& ctx, RenderManager* renderManager);
    void SortOITSamples(RenderContext& ctx, RenderLayer* layer);
    void OutputLightingBuffer(D3D11::RenderTarget* target, RenderContext& ctx, RenderManager* renderManager,
                              RenderLayer* layer);

    // ---- Order-independent transparency and accumulation -------------------------------
    // A transparent deferred sample: its colour as four halves and its depth.
    static constexpr uint32_t kOITSampleSize = 12;
    // Room for four samples a pixel on average in the shared sample buffer.
    static constexpr uint32_t kOITSamplesPerPixel = 4;
    static uint32_t GetOITSampleCapacity(uint32_t width, uint32_t height)
    {
        return kOITSamplesPerPixel * width * height;
    }
    // The lighting effect in use: the current one, else the default.
    BaseShader* GetCurrentLightingShader() const;
    // Lays the layer's sorted samples over its composite target.
    void CompositeOIT(RenderContext& ctx, RenderLayer* layer);
    // Adds the sub-frame's colour into the accumulation target (cleared
    // first for the first sub-frame).
    void AccumulateRenderPass(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                              D3D11::RenderTarget* sourceTarget, bool clear);
    // The average of the accumulated sub-frames, drawn into the current
    // target; nothing for a count of 0.
    void CompositeAccumulationBuffer(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                                     uint32_t subFrameCount);

    // ---- Composition, scattering, resolve and output ---------------------------------
    // The compositing effect in use: the current one, else the default.
    BaseShader* GetCurrentCompositingShader() const;
    // One layer's resolve and gamma step, for a caller that renders a layer
    // on its own; the frame's pending gamma step stays pending.
    void ResolveMSAALayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);
    // The value under `position` (-1..1 on both axes, y up) of the picking
    // target: the first word of its record; 0 where nothing was picked.
    // Waits for the GPU.
    uint32_t EvaluatePicking(RenderContext& ctx, const Core::Vector2& position, D3D11::RenderTarget* pickingTarget);
    // The whole 8-byte record under `position`: the first word in the low
    // half. The picking pass writes a node's address there.
    uint64_t EvaluatePickingRecord(RenderContext& ctx, const Core::Vector2& position,
                                   D3D11::RenderTarget* pickingTarget);
    // The technique a debug view code draws instead of the composite; null
    // where the layer is composited normally.
    static const char* GetDebugViewTechnique(int32_t viewMode, bool standardView, bool multisampled);
    // The ambient that the context's lights add evenly to every layer: the
    // colour of omni-ambient lights, else their ambient colour, over the
    // lights that reach every object.
    static Core::Vector4 SumLightAmbient(RenderContext& ctx);
    // The scattering lights from `begin` on (one batch at most) that the
    // layer takes, as GPU records with their count; answers the count.
    uint32_t BuildScatteringChunk(ShaderStructures::DeferredLightBuffer& out, RenderContext& ctx,
                                  const RenderLayer* layer, int32_t begin);
    // Scatters every chunk of lights onto the layer's composite target;
    // answers the number of draws.
    int32_t ScatterLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer, BaseShader* shader);
    // ---- Tiled light evaluation -------------------------------------------------
    // Point lists are lit in groups of this many points, one group where a
    // screen has a tile.
    static constexpr uint32_t kPointsPerGroup = 256;
    // Shadowed omni and spot lights share one upload (and tile shadow
    // buffer) per this many lights.
    static constexpr int32_t kShadowBatchSize = 4;
    // Decoding of the packed tile shadow word: a byte a light.
    static constexpr float kShadowIntScale = 1.0f / 255.0f;
    static constexpr uint32_t kShadowIntMask = 255;

    // One element of a point list lit by GenerateLightingBuffer in mode 0:
    // the colours are four halves each (specular: rgb and the roughness).
    struct DeferredGBufferSample
    {
        float m_worldPosition[3];
        uint32_t m_materialIndex;
        float m_worldNormal[3];
        uint32_t m_objectId;
        uint32_t m_diffuseColour[2];
        uint32_t m_specularColour[2];
    };

    static uint32_t GetPointGroupCount(uint32_t points) { return (points + kPointsPerGroup - 1) / kPointsPerGroup; }
    // Lights one layer into its lighting buffer.
    void EvaluateLightTiles(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);
    // Lights a point list (mode 0: DeferredGBufferSample elements, mode 1:
    // point-based GI points) into `lightingBuffer`, point for point. The
    // layer lends its bindings and camera; its tile count and dispatch
    // arguments are replaced by the point groups'.
    void GenerateLightingBuffer(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                RenderManager* renderManager, D3D11::StructuredBuffer* gbuffer,
                                D3D11::StructuredBuffer* gcountBuffer, RenderLayer* layer, int32_t mode);

    // ---- Shadow maps and tile shadow buffers (DeferredShadows.cpp) -----------------
    // Exponents of the exponential variance warp: positive, negative.
    static constexpr float kEvsmExponents[2] = {10.0f, 4.0f};
    // The far plane a point light's depth cube is drawn with (twice the
    // light's reach plus 10 units); every reader decodes the cube's depths
    // with it.
    static float PointShadowFarPlane(float attenuation);
    // The depth bias of a spot or area map: five times larger for a camera
    // far from the light's cone than for one inside it.
    static float ComputeShadowDepthBias(const Core::Vector3& cameraPosition, const Scenegraph::LightDescription& light);
    // World to shadow-map texture space (v down, half-texel offset) with the
    // depth bias subtracted.
    static Core::Matrix BuildShadowMatrix(const Core::Matrix& view, const Core::Matrix& projection, uint32_t size,
                                          float bias);
    // The projection moved by up to two texels while sub-frames accumulate,
    // drawn from the sub-frame index; unchanged otherwise.
    static Core::Matrix JitterShadowProjection(const Core::Matrix& projection, const RenderContext& ctx,
                                               uint32_t size);
    // Rotation of cube face 0..5 (+X, -X, +Y, -Y, +Z, -Z).
    static void BuildCubeFaceRotation(Core::Matrix& out, int32_t face);
    void RenderSpotShadowMap(RenderContext& ctx, LightEntry& entry, uint32_t size, bool multisampled);
    D3D11::TextureArrayLease RenderPointShadowCube(RenderContext& ctx, LightEntry& entry, uint32_t size);
    D3D11::RenderTargetLease GenerateMinMaxShadowMap(RenderContext& ctx, D3D11::DepthStencil* depthMap,
                                                     LightEntry& entry);
    D3D11::TextureLease GenerateVarianceShadowMap(D3D11::RenderTargetLease* viewDepth, RenderContext& ctx,
                                                  D3D11::DepthStencil* depthMap, LightEntry& entry);
    D3D11::TextureArrayLease GenerateVariancePointShadowMap(RenderContext& ctx, D3D11::TextureArray* depthCube,
                                                            LightEntry& entry);
    void GenerateAreaLightShadowMaps(RenderContext& ctx, LightEntry& entry, uint32_t size);
    D3D11::VolumeTextureLease GenerateDeepShadowVolume(RenderContext& ctx, D3D11::Texture* deepOpaqueMap,
                                                       D3D11::Texture* viewDepthTexture);
    // Lights first .. first + 3 of the list packed into one blurred tile
    // shadow buffer of the layer's size (byte 8k of a pixel's word: the k-th
    // light that produced shadow work; each such light's channel shift is
    // written into its entry). Null without a lighting effect, G-buffer or
    // lights.
    D3D11::TextureLease EvaluateShadowTiles(D3D11::TextureLease* tileShadowDepth, RenderContext& ctx,
                                            RenderManager* renderManager, RenderLayer* layer,
                                            LightEntryArray& lights, int32_t first);
    // The same packed word for every point of `positions`.
    D3D11::StructuredBufferLease EvaluateShadowTilesForBuffer(RenderContext& ctx, RenderManager* renderManager,
                                                              D3D11::StructuredBuffer* positions,
                                                              RenderLayer* layer, LightEntryArray& lights,
                                                              int32_t first);
    // Separable blur of the buffer (replaced by the blurred copy).
    void BlurTileShadowBuffer(RenderContext& ctx, D3D11::TextureLease& tileShadow, D3D11::Texture* tileShadowDepth);
    // "SHADOWZBIAS": the node's z bias scaled for the shaders; 0, with an
    // assertion, for a record without a light node.
    static float ComputeShadowZBias(const Scenegraph::LightDescription& light);
    // For checks: the lights that produced shadow work in the last tile
    // evaluation, and the slice triangles drawn into each level of the last
    // deep volume.
    int32_t m_lastShadowLightCount = 0;
    uint32_t m_deepVolumeSliceDraws[4] = {};
    // A spot light's tile evaluation into the tile shadow buffer runs as one
    // full-screen pixel pass over a map of its jobs (the same bytes as the
    // job dispatch, which spreads worse over a software rasteriser's
    // threads); off, every light takes the job dispatch.
    bool m_shadowTilesPerPixel = true;
    // For checks: the lights of the last evaluation that took the pixel pass.
    int32_t m_lastPerPixelShadowLightCount = 0;

    // ---- Imperfect shadow maps (DeferredImperfectShadows.cpp) ------------------------
    // A light list's atlas: a 512 x 512 map for each of its first 256
    // lights (256 MiB of R32).
    static constexpr uint32_t kLightListAtlasSize = 512;
    static constexpr uint32_t kLightListAtlasSlices = 256;
    // A point-based area light's atlas: a 256 x 256 map for each of up to
    // 2048 samples of its grid (512 MiB of R32).
    static constexpr uint32_t kAreaAtlasSize = 256;
    static constexpr uint32_t kAreaAtlasSlices = 2048;
    // The GPU light list of a light of type 7 or 8 and its counter; with
    // `imperfectShadows` (type 7), a shadowed light whose node finds a
    // point cache also gets its atlas.
    void RenderLightList(RenderContext& ctx, LightEntry& entry, bool imperfectShadows);
    void RenderLightListShadowAtlas(RenderContext& ctx, LightEntry& entry, const ShadowPoints& points);
    // Cuts the count copied from a light list's counter to the list's
    // capacity, on the GPU.
    void ClampLightListCount(RenderContext& ctx, D3D11::StructuredBuffer* count, uint32_t capacity);
    // The "Point-Based" branch of GenerateAreaLightShadowMaps.
    void GenerateAreaLightImperfectShadowMaps(RenderContext& ctx, LightEntry& entry, uint32_t size);
    void RasteriseAreaLightPoints(RenderContext& ctx, BaseShader* shader, const ShadowPoints& points);
    void BindAreaImperfectShadows(BaseShader* shader, const LightEntry& entry);
    static void BindImperfectAtlas(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view);
    // Part of ReleaseLightResources: no atlas view outlives the frame.
    void DropImperfectAtlasViews();
    // The atlas read as floats: every slice of mip 0.
    static Core::Ref<Platform::Gpu::ShaderResourceView> CreateImperfectAtlasView(D3D11::TextureArray* atlas);
    // For checks: whether the last area atlas was splatted through the
    // populated cells.
    bool m_lastAreaRasterisedCulled = false;

    // ---- Members ---------------------------------------------------------------
    Core::Ref<PreLightingRenderJob> m_preLightingJob;
    Core::Ref<LightAccumulationRenderJob> m_lightAccumulationJob;
    Core::Ref<CompositeRenderJob> m_compositeJob;
    Core::Ref<EarlyCompositeRenderJob> m_earlyCompositeJob;
    Core::Ref<EnvmapApplyRenderJob> m_envmapApplyJob;
    Core::Ref<CopyOutputRenderJob> m_copyOutputJob;
    Core::Ref<ScatteringRenderJob> m_scatteringJob;
    Core::Ref<ResolveMSAARenderJob> m_resolveMSAAJob;
    Core::Ref<ApplyPostFXRenderJob> m_postFXBeforeResolveJob;
    Core::Ref<ApplyPostFXRenderJob> m_postFXAfterResolveJob;
    Core::Ref<GenerateOITOffsetCountRenderJob> m_generateOITOffsetCountJob;
    Core::Ref<ResolveAlphaOITRenderJob> m_resolveAlphaOITJob;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_tileDrawArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    RaytracedShadows* m_raytracedShadows = nullptr;
    Core::Ref<D3D11::ConstantBuffer> m_pointSpotLightBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_areaLightBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_directionalLightBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_scatteringLightBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_discSamples;
    Core::Ref<D3D11::ConstantBuffer> m_gridSamples;
    Core::Ref<D3D11::StructuredBuffer> m_pickingReadback;
    LightEntryArray m_shadowLights;
    LightEntryArray m_pointSpotLights;
    LightEntryArray m_areaLights;
    LightEntryArray m_scatteringLights;
    LightEntryArray m_skyLights;
    LightEntryArray m_batchedShadowLights;
    LightEntryArray m_singleShadowLights;
    uint32_t m_numDirectionalLights = 0;
    // The directional lights in the buffer, in its order: a bake marks the
    // objects it lit after they were gathered, so the buffer is written
    // again before each layer is lit.
    LightEntryArray m_directionalLights;
    bool m_raytraceLightingEnabled = false;
    bool m_raytraceLightingActive = false;
    bool m_ditherOutput = false;
    BaseShader* m_lightingShader = nullptr;
    BaseShader* m_defaultLightingShader = nullptr;
    BaseShader* m_compositingShader = nullptr;
    BaseShader* m_defaultCompositingShader = nullptr;
    BaseShader* m_shadowsShader = nullptr;
    BaseShader* m_defaultShadowsShader = nullptr;
    BaseShader* m_raytracerShader = nullptr;
    BaseShader* m_defaultRaytracerShader = nullptr;
    BaseShader* m_bufferLightingShader = nullptr;
    BaseShader* m_csBuffersShader = nullptr;
    BaseGeometry* m_fullScreenQuad = nullptr;
    // What the default slots above and the quad hold of the device's shared
    // objects, in the order of kSharedShaderSources.
    D3D11::SharedRef<BaseShader> m_sharedShaders[kSharedShaderCount];
    D3D11::SharedRef<BaseGeometry> m_sharedQuad;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    Core::Ref<BaseGeometry> m_tileGeometry;
    TriangleScene* m_triangleOctree = nullptr;
    // The scene's off-screen target while a frame renders into it: a
    // forward frame's output copy leaves it as the scene drew it.
    D3D11::RenderTarget* m_offscreenTarget = nullptr;
    // Directional lights past the buffer's room, dropped this frame.
    uint32_t m_droppedDirectionalLights = 0;

private:
    // ---- Composition, resolve and output steps ----
    struct LayerCopy
    {
        float alpha;
        int32_t blendMode;
        bool showAlpha;
        bool alphaBlend;
    };
    // The compositing effect, made on first use: forward frames reach the
    // screen through the same output copy.
    BaseShader* GetOutputShader();
    void CompositeLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer, BaseShader* shader,
                        const Core::Vector4& lightAmbient);
    void CompositeTiles(RenderContext& ctx, RenderLayer* layer, BaseShader* shader);
    void CompositeBackground(RenderLayer* layer);
    void DrawTileClass(RenderContext& ctx, BaseShader* shader, D3D11::StructuredBuffer* list, D3D11::RawBuffer* count,
                       const char* technique);
    // Draws the technique from the layer's composite into a new single-sample
    // target that replaces it; false when the effect lacks the technique.
    bool ReplaceCompositeByTechnique(RenderContext& ctx, RenderLayer* layer, BaseShader* shader,
                                     const char* technique);
    void ResolveLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer, BaseShader* shader,
                      bool linear, bool clearPendingAfterGamma);
    bool HandOverSingleLayer(const RenderManager* renderManager);
    void CopyLayers(RenderContext& ctx, RenderManager* renderManager, BaseShader* shader);
    void DrawLayerCopy(RenderContext& ctx, BaseShader* shader, D3D11::RenderTarget* source, const LayerCopy& copy);
    // m_raytraceLightingActive from the octree, the raytracer slot and the
    // switch.
    void UpdateRaytraceLightingActive();
    // The compositing and shadows slots take their defaults when empty.
    void DefaultCurrentShaders();
    void AcquireSharedObjects();
    void AcquireOutputObjects();
    BaseShader* TakeSharedShader(int index);
    void ReleaseSharedObjects();
    void CreateBuffers();
    // Sorts one light into the lists, the directional ones counted.
    void SortLight(const Scenegraph::LightDescription& light, RenderManager* renderManager,
                   uint32_t& directionalCount);
    // Writes the gathered directional lights into their buffer, each with
    // the objects a bake lit with it left out as it stands now.
    void UploadDirectionalLights(RenderManager* renderManager);
    // Hands last frame's tile resources of the layer back and builds new
    // ones with one dispatch of a group per tile.
    void BuildTileList(RenderContext& ctx, BaseShader& shader, RenderLayer* layer);
    // The next value of the grid shuffle's generator (0 to 32767).
    uint32_t NextShuffleValue();

    // ---- Transparency steps ----
    void GenerateLayerOITOffsets(RenderContext& ctx, BaseShader* shader, D3D11::RenderTargetCache* cache,
                                 RenderLayer* layer);
    // Three 2 x 2 reductions of the per-pixel depth ranges; the layer keeps
    // the last level.
    void DownsampleOITDepths(RenderContext& ctx, BaseShader* shader, D3D11::RenderTargetCache* cache,
                             RenderLayer* layer, uint32_t width, uint32_t height);
    void ResolveLayerAlphaOIT(RenderContext& ctx, BaseShader* shader, D3D11::RenderTargetCache* cache,
                              RenderLayer* layer);

    // ---- Tiled light evaluation steps ---------------------------------------------
    // A job buffer of `jobCount` elements, the visible pass over the listed
    // tiles, the job count into m_dispatchArguments, the evaluation.
    void EvaluateJobs(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, uint32_t jobCount,
                      const char* visible, const char* evaluate);
    // One group per listed tile of the layer.
    void DispatchOverListedTiles(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, const char* technique);
    void BindLightingInputs(BaseShader* shader, RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);
    // Writes the records of the layer's lights among the 32 from `first`;
    // answers the mask of those written.
    uint32_t UploadLightBatch(D3D11::ConstantBuffer* buffer, const LightEntryArray& lights, int32_t first,
                              RenderContext& ctx, RenderLayer* layer);
    void EvaluateLightBatches(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                              const LightEntryArray& lights, D3D11::ConstantBuffer* buffer, const char* label,
                              const char* evaluate, uint32_t tileCount);
    // reportLine: the line a failed check of this path reports at.
    SkyLightSource* BindSkyLight(BaseShader* shader, const LightEntry& entry, RenderManager* renderManager,
                                 int reportLine);
    bool BindSkyPointCache(BaseShader* shader, SkyLightSource* sky, const char* technique, int reportLine);
    void EvaluateSkyLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer);
    void EvaluatePointSkyLights(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* gcountBuffer);
    void SetLightTextures(BaseShader* shader, const LightEntry& entry);
    void UploadCurrentLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx);
    void SortShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, uint32_t tileCount,
                          bool multiPointShadows, int reportLine);
    void EvaluateOwnListLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx, RenderLayer* layer,
                              uint32_t tileCount, bool multiPointShadows);
    void EvaluateBatchedShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, uint32_t tileCount);
    void EvaluateSingleShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, uint32_t tileCount);
    void AccumulateVolumetricLighting(RenderContext& ctx, RenderLayer* layer);
    D3D11::StructuredBufferLease GeneratePointGroups(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                                     uint32_t groups);

    // ---- Shadow steps ----
    BaseShader* CurrentShadowsShader() const { return m_shadowsShader ? m_shadowsShader : m_defaultShadowsShader; }
    void UploadShadowLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx);
    void CopyIntoForwardShadowArray(RenderContext& ctx, LightEntry& entry, RenderManager* renderManager);
    // View and jittered projection of a spot or area map; writes the
    // light's shadow matrix.
    void SetUpShadowView(RenderContext& ctx, LightEntry& entry, uint32_t size);
    void BlurVarianceLevel(RenderContext& ctx, D3D11::Texture* map, D3D11::Texture* scratch, uint32_t level,
                           const char* blurX, const char* blurY, const char* input);
    static bool HasShadowMaps(const LightEntry& entry);
    const char* ChooseShadowTileTechniques(const LightEntry& entry, const char*& visible, bool imperfectMaps) const;
    // The full-screen form of a spot light's evaluation technique, or null.
    static const char* PerPixelShadowTileTechnique(const char* evaluate);
    bool UsesTriangleLists(const LightEntry& entry) const;
    void BindShadowMaps(BaseShader* shader, const LightEntry& entry);
    // A batch's tile shadow buffer and depth, bound for its evaluation
    // (none for the point-list effect, which lights unshadowed).
    struct TileShadowBuffers
    {
        D3D11::TextureLease shadow;
        D3D11::TextureLease depth;
    };
    TileShadowBuffers TakeTileShadowBuffers(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                            LightEntryArray& lights, int32_t first);
    // Unbinds the batch's buffers, then they go back to the cache.
    void EndTileShadowBuffers(BaseShader* shader, TileShadowBuffers& buffers);
    // The clears of a tile shadow buffer and its depth, put off until the
    // first light's evaluation: a per-pixel pass that covers the buffer
    // writes the cleared values itself, and any other writer finds them
    // cleared first.
    struct PendingTileShadowClears
    {
        D3D11::Texture* shadow = nullptr;
        D3D11::Texture* depth = nullptr;
        bool done = false;
        void Run();
    };
    int32_t EvaluateShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, LightEntryArray& lights,
                                 int32_t first, uint32_t jobCount, PendingTileShadowClears* clears = nullptr);

    bool m_resourcesMade = false;
    bool m_outputObjectsTaken = false;
    uint32_t m_shuffleState = 1;
    // Reused by the sorting so that gathering allocates nothing per light.
    LightEntry m_scratchEntry;
};

static_assert(sizeof(DeferredRenderer::DeferredTileInfo) == 56);
static_assert(offsetof(DeferredRenderer::DeferredTileInfo, m_minDepth) == 24 &&
              offsetof(DeferredRenderer::DeferredTileInfo, m_tilePixelPosition) == 32 &&
              offsetof(DeferredRenderer::DeferredTileInfo, m_samplesOffset) == 40 &&
              offsetof(DeferredRenderer::DeferredTileInfo, m_materialFlags) == 48);

} // namespace Halvenmark::Fwd
