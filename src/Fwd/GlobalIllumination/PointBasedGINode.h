#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class Node;
}

namespace Halvenmark::Fwd {

class PointBasedGINode;
class PointCacheNode;
class RenderLayer;

// Gathers the frame's indirect light after the scene pass.
class PointBasedGINodeRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit PointBasedGINodeRenderJob(PointBasedGINode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    PointBasedGINode* m_node;
};

// One bounce of diffuse light from the lit points of a Point Cache node,
// added to the deferred lighting of the current layer. Each frame one pixel
// of every 8 x 8 tile (cycling over four positions) and the pixels where the
// normal turns sharply become samples; each sample rasterises the hemisphere
// over its surface from the cache's point hierarchy into a tile of a shared
// raster, the tiles are dilated and reduced to the sample's light, the last
// four frames' samples are projected into the view, and every shading sample
// of the layer interpolates the results around it. Render thread only.
class PointBasedGINode : public Scenegraph::BaseNode
{
public:
    static constexpr const char* kEffectName = "PointBasedGIShader";
    static constexpr uint32_t kPointCachePrime = 2311;
    static constexpr int32_t kMaxObjectConnections = 1000;
    static constexpr int32_t kScenePassId = -5;
    static constexpr int32_t kMinTileSize = 8;
    static constexpr int32_t kMaxTileSize = 64;
    // Sample tiles per side of the raster.
    static constexpr uint32_t kRasterSlotsPerSide = 128;
    static constexpr uint32_t kSamplesPerPass = 16384;
    static constexpr uint32_t kMaxSamplesPerFrame = 131072;
    static constexpr uint32_t kHistoryFrames = 4;
    static constexpr uint32_t kCoarsestLevel = 5;
    static constexpr uint32_t kMinGridResolution = 16;
    static constexpr uint32_t kMaxGridResolution = 256;
    static constexpr uint32_t kDefaultRefineCapacity = 25165824;
    static constexpr uint32_t kMaxDispatchGroups = 4194304;
    static constexpr uint32_t kViewVertices = 8388608;
    static constexpr uint32_t kCellVertices = 36;
    static constexpr uint32_t kSampleInfoBytes = 8;
    static constexpr uint32_t kSampleTransformBytes = 64;
    static constexpr uint32_t kSampleDataBytes = 48;
    static constexpr uint32_t kRefineCellBytes = 8;
    static constexpr float kNearPlane = 0.0001f;
    static constexpr float kMinMaxSampleDistance = 0.001f;
    static constexpr float kFieldOfView = 2.4434609f;
    static constexpr float kFarPlaneScale = 1.1f;

    PointBasedGINode();
    ~PointBasedGINode() override;
    PointBasedGINode(const PointBasedGINode&) = delete;
    PointBasedGINode& operator=(const PointBasedGINode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // One frame of gathering; run by the job after the scene pass.
    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);

    // ---- the rules the passes follow ----------------------------------------------
    // "Tile Size" held to 8..64 and raised to a power of two, which the
    // per-texel steps need to split a position into tile and texel.
    static uint32_t HeldTileSize(int32_t tileSize);
    static uint32_t RasterSide(uint32_t tileSize) { return tileSize * kRasterSlotsPerSide; }
    static uint32_t SlotsPerPass(uint32_t rasterWidth, uint32_t rasterHeight, uint32_t tileSize);
    // The first sample index of each pass of a frame: 0, 16384 ... 114688.
    static uint32_t PassCount() { return kMaxSamplesPerFrame / kSamplesPerPass; }
    static uint32_t PassOffset(uint32_t pass) { return pass * kSamplesPerPass; }
    // "Max Sample Distance" held at 0.001 or more: at or below the near
    // plane the far plane would come before it.
    static float HeldMaxSampleDistance(float distance);
    // Distance within which a cell of hierarchy level L is refined.
    static float RefineDistance(float maxDistance, uint32_t level);
    static Core::Matrix RasteriserProjection(float maxDistance);
    // The in-tile pixel of the regular sample of a frame counter value.
    static void RegularSamplePosition(uint32_t sampleIndexOffset, uint32_t& x, uint32_t& y);
    // The axis the sample frame's tangent is built from.
    static Core::Vector3 ReferenceAxis(const Core::Vector3& gridNormal);
    // Grid space to the frame at grid point g whose z axis is m, as the GPU
    // builds it (rows t, b, m with their translations, applied to (g, 1)).
    static Core::Matrix SampleTransform(const Core::Vector3& g, const Core::Vector3& m);
    // Cells the hierarchy view draws at a "Debug Render Level".
    static uint64_t CellViewCount(uint32_t gridResolution, int32_t debugRenderLevel);

    // ---- the steps ------------------------------------------------------------------
    void EvaluateAmbientOcclusion(RenderContext& ctx, RenderManager* renderManager);
    void RenderDebugSample(RenderContext& ctx);
    // Rasterises the samples [offset, offset + slots) into their tiles.
    void EvaluateSamples(D3D11::Texture* raster, RenderContext& ctx, D3D11::StructuredBuffer* transforms,
                         D3D11::StructuredBuffer* count, uint32_t tileSize, uint32_t offset);
    // Replaces the raster by its dilated copy.
    void DilateAoSamples(D3D11::TextureLease& raster, RenderContext& ctx, uint32_t tileSize);
    // Each used slot's gathered light into the sample data bound as
    // RWSAMPLEDATABUFFER and into the result texture at the sample's pixel.
    void ReduceAoSamples(D3D11::Texture* raster, RenderContext& ctx, uint32_t tileSize,
                         D3D11::StructuredBuffer* info, D3D11::Texture* result, uint32_t offset);

    // The object mask, the scales and the point cache's published buffers
    // and grid placement, bound for every pass.
    void BindPointCache(PointCacheNode& cache, RenderManager& renderManager);
    // The connected node when it is a point cache; else null.
    PointCacheNode* LinkedPointCache() const;
    // The "Debug Sample Node" connection while it is active; else null.
    Scenegraph::Node* ActiveDebugNode(const Scenegraph::RenderContext& ctx) const;
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArgs() const { return m_dispatchArgs.Get(); }
    D3D11::Texture* GetRasterTexture() const { return m_rasterTexture.Get(); }
    D3D11::Texture* GetAoResultTexture() const { return m_aoResultTexture.Get(); }
    D3D11::Texture* GetPrevPositionTexture() const { return m_prevPositionTexture.Get(); }
    // The history pair `age` frames old (0 = newest); null where none.
    D3D11::StructuredBuffer* GetHistoryData(uint32_t age) const;
    D3D11::StructuredBuffer* GetHistoryCount(uint32_t age) const;
    // Takes a frame's sample records and their count (4 uints) as the
    // newest history; the oldest pair goes back to the cache.
    void PushHistory(D3D11::StructuredBufferLease data, D3D11::StructuredBufferLease count);

    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};
    ObjectNodeInput m_objectsInput{"Objects", kMaxObjectConnections};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_debugSampleInput{"Debug Sample Node", 1};

    Scenegraph::Envelope m_maxSampleDistance{"Max Sample Distance", 1.0f};
    Scenegraph::Envelope m_pointDensity{"Point Density", 1.0f};
    Scenegraph::Envelope m_emissiveSurfaceIntensityScale{"Emissive Surface Intensity Scale", 1.0f};
    Scenegraph::Envelope m_directIlluminationScale{"Direct Illumination Scale", 1.0f};
    Scenegraph::Envelope m_indirectIlluminationScale{"Indirect Illumination Scale", 1.0f};

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    Core::Ref<PointBasedGINodeRenderJob> m_renderJob;
    int32_t m_tileSize = 32;
    uint32_t m_gridResolution = kMaxGridResolution;
    int32_t m_debugRenderLevel = 0;
    int32_t m_showDebug = 0;
    uint32_t m_sampleIndexOffset = 0;
    // Records one refinement level may append; the GPU drops the rest.
    uint32_t m_refineCapacity = kDefaultRefineCapacity;
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<BaseGeometry> m_cellGeometry;
    D3D11::SharedRef<BaseGeometry> m_quad;

private:
    struct HistoryFrame
    {
        D3D11::StructuredBufferLease m_data;
        D3D11::StructuredBufferLease m_count;
    };
    struct FrameSamples;

    bool EnsureDispatchArgs();
    // A frame's sample records and count buffer, from the ring.
    void TakeFrameRecords(D3D11::RenderTargetCache& cache, uint32_t pixels, D3D11::StructuredBufferLease& data,
                          D3D11::StructuredBufferLease& count);
    bool PrepareFrameTextures(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height);
    void ProjectHistory(RenderContext& ctx);
    void RasteriseLevel(RenderContext& ctx, D3D11::RenderTargetCache& cache, uint32_t level,
                        D3D11::StructuredBufferLease& previous, uint32_t slotsX, uint32_t slotsY);
    void RasterisePoints(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::StructuredBufferLease& level0);

    D3D11::TextureLease m_aoResultTexture;
    D3D11::TextureLease m_prevPositionTexture;
    D3D11::TextureLease m_rasterTexture;
    HistoryFrame m_history[kHistoryFrames];
    // Record buffers of the layer's size waiting for a frame: with the
    // history, the ring the frames go round.
    HistoryFrame m_spareFrames[kHistoryFrames + 1];
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    ActiveTileDispatch m_tiles;
};

} // namespace Halvenmark::Fwd
