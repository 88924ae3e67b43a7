#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class PointCacheNode;

// The cache's 16-byte point record, as every effect that reads the cache
// sees it: 16-bit grid coordinates, the material index, and colour and
// normal packed 10:10:10.
struct PBGIPoint
{
    uint32_t m_position[2];
    uint32_t m_colour;
    uint32_t m_normal;
};
static_assert(sizeof(PBGIPoint) == 16);

// Generates and sorts the cache's points before the scene's passes.
class PointCacheNodeRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 55;
    explicit PointCacheNodeRenderJob(PointCacheNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    PointCacheNode* m_node;
};

// The layer the cache's points are lit through; it adds nothing to a layer.
class PointCacheRenderLayer : public RenderLayer
{
};

// Lights the cache's points after they are generated.
class PointCacheNodeApplyLightingJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 400;
    explicit PointCacheNodeApplyLightingJob(PointCacheNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    PointCacheNode* m_node;
};

// A cloud of surface points over the cube [-1, 1]^3 of its grid space, held
// on the GPU and sorted into the cells of a 256^3 grid (through a 64^3 one)
// so that the points of a cell lie together. The node draws nothing itself;
// lights and lighting nodes read its published buffers after its jobs have
// run in the frame. The buffers and volumes the node makes are leased from
// the render-target cache and go back when replaced or at reset; the
// published pointers name them (a reader may also set its own there, which
// the node then only forgets). Render thread only.
class PointCacheNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2311;
    static constexpr const char* kShaderName = "PointCacheShader";
    static constexpr uint32_t kFineGridResolution = 256;
    static constexpr uint32_t kCoarseGridResolution = 64;
    // Each coarse cell covers 4^3 fine cells; the sort relies on the ratio.
    static constexpr uint32_t kCoarseShift = 2;
    static constexpr uint32_t kPointsPerGroup = 256;
    static constexpr uint32_t kMaxDispatchPoints = 16777216;
    static constexpr uint32_t kDefaultMaxPoints = 8388608;
    static constexpr uint32_t kMaxObjectConnections = 1000;
    static constexpr uint32_t kGeneratePointsTargetSize = 2048;
    static constexpr int32_t kPointGenerationPass = -24;

    PointCacheNode();
    ~PointCacheNode() override;
    PointCacheNode(const PointCacheNode&) = delete;
    PointCacheNode& operator=(const PointCacheNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Execute of the generation job: the objects' points, then the sort.
    virtual void GeneratePointCache(RenderContext& ctx, RenderManager* renderManager);
    // Execute of the lighting job: every light of the frame evaluated for
    // every point through the deferred renderer, into m_lightResultBuffer.
    void ApplyLighting(RenderContext& ctx, RenderManager* renderManager);

    // Takes the filled point buffer as the cache's points: the point count
    // buffers from its counter and the indirect arguments of the per-point
    // passes.
    void PublishPoints(RenderContext& ctx, D3D11::StructuredBufferLease points);
    // The indirect arguments of the per-point passes from element 0 of
    // m_pointCountBuffer.
    void UpdatePointDispatch();
    // Element 0 of the count buffer held to the point buffer's capacity.
    void HoldCountToCapacity(RenderContext& ctx, D3D11::StructuredBuffer* count);
    // The two-level counting sort of m_pointBuffer into the cells.
    void SortPointsIntoCells(RenderContext& ctx);
    // The aggregate hierarchy over the sorted, lit points: per level and
    // occupied cell one aggregate point appended to the point and light
    // buffers, its index in that level's mip of m_hierarchyTexture.
    // Aggregates the buffers have no room for are left out (their cells
    // read as empty) and the count is held to the capacity again.
    void AccumulateCellPointsOctree(RenderContext& ctx);
    // Levels of a grid of `resolution` cells per axis: halving while the
    // side is above 8 (256 gives 6 levels, 256 down to 8).
    static uint32_t HierarchyLevelCount(uint32_t resolution);

    // The grid placement: the "Bounding Box" connection's world matrix when
    // there is one, else the node's own.
    void UpdateGridTransforms();
    // The object bits of the render elements drawn for the input's nodes
    // (or for nodes generated for them), by object index mod 32 for the
    // indices 0..255; all bits for an input without connections. The point
    // cache and the sky light take their object masks so.
    static uint32_t ObjectInputMask(const ObjectNodeInput& input, const RenderManager& renderManager);
    // The views of "Show Points": the point discs at "Debug Render Level" 0
    // or below, else the cells of hierarchy level "Debug Render Level" - 1.
    void SubmitViews(RenderContext& ctx, RenderManager& renderManager);
    // The per-draw callback of the point view: the statistics overlay, then
    // the points are drawn as usual.
    static bool DrawOverlayCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                                    RenderManager* renderManager, int32_t passKind, BaseShader* shader);
    // Darkens the view by half ("ClearBg") and writes the statistics line
    // over it; only while "Show Points" is on.
    void DrawOverlay(RenderContext& ctx);
    // The statistics line: points the objects asked for and the capacity.
    static std::string OverlayText(uint32_t requested, uint32_t capacity);
    D3D11::BitmapText* GetOverlayText() const { return m_overlayText.Get(); }
    // The settings the points are lit with: a 512 x 512 deferred layer of
    // its own, single-sampled, at full resolution, without a camera.
    void ConfigureLightingLayer(RenderContext& ctx);
    const PointCacheRenderLayer& GetLightingLayer() const { return m_lightingLayer; }
    // Pixels per side of the point generation's sampling: density x 512,
    // held within 4..2048.
    static uint32_t SamplingSize(float density);
    // "Max Num Points (Millions)" to a capacity; negative or huge values are
    // held so the buffer's byte size fits 32 bits.
    static uint32_t MaxPointsFromMillions(int64_t millions);
    // Record helpers shared with the tests' references.
    static uint32_t EncodeGridCoordinate(float g);
    // Grid space to clip space of the point-generation pass.
    static Core::Matrix GridProjection();
    static uint32_t CellOf(uint32_t q, uint32_t resolution);

    // The effect in use: the "Shader" property's, else the built-in one.
    BaseShader* GetShader() const { return m_shader ? m_shader : m_defaultShader.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetPointDispatchArgs() const { return m_pointDispatchArgs.Get(); }
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }

    ObjectNodeInput m_objectsInput{"Objects", static_cast<int32_t>(kMaxObjectConnections)};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::Envelope m_pointDensity{"Point Density", 1.0f};

    // Published state; null until the first generation. Views of the
    // leases below when the node made them.
    Core::Matrix m_gridToWorld;
    Core::Matrix m_worldToGrid;
    D3D11::StructuredBuffer* m_pointBuffer = nullptr;
    D3D11::StructuredBuffer* m_lightResultBuffer = nullptr;
    D3D11::StructuredBuffer* m_pointCountBuffer = nullptr;
    D3D11::StructuredBuffer* m_surfacePointCountBuffer = nullptr;
    D3D11::VolumeTexture* m_coarseCellOffsetCount = nullptr;
    D3D11::VolumeTexture* m_cellOffsetCount = nullptr;
    D3D11::VolumeTexture* m_hierarchyTexture = nullptr;
    uint32_t m_gridResolution = kFineGridResolution;
    uint32_t m_coarseGridResolution = kCoarseGridResolution;

    // Settings the wrapper writes.
    BaseShader* m_shader = nullptr;
    int32_t m_debugRenderLevel = 0;
    int32_t m_showPoints = 0;
    int32_t m_applyLighting = 0;
    uint32_t m_maxPoints = kDefaultMaxPoints;
    int32_t m_dynamic = 1;

    uint32_t m_readBackPointCount = 0;
    RenderLayer* m_renderLayer = nullptr;
    int32_t m_pointsGenerated = 0;
    int32_t m_lightingApplied = 0;

private:
    struct SavedView;
    D3D11::StructuredBufferLease RenderPointsFromObjects(RenderContext& ctx, RenderManager* renderManager);
    // Draws the objects' elements in the point-generation pass; the number
    // of nodes or elements drawn.
    uint32_t DrawObjectsForPoints(RenderContext& ctx, RenderManager& renderManager);
    void GeneratePoints(RenderContext& ctx, RenderManager* renderManager);
    void SortPass(RenderContext& ctx, uint32_t resolution, bool fine);
    void BindPoints();
    void ReturnBuffers();
    // Puts the lease in `owned` and publishes it in `slot`; an empty lease
    // clears both.
    template <typename T>
    static void Publish(T*& slot, D3D11::CacheLease<T>& owned, D3D11::CacheLease<T> lease);
    template <typename T>
    static void Return(T*& slot, D3D11::CacheLease<T>& owned);

    D3D11::StructuredBufferLease m_ownPointBuffer;
    D3D11::StructuredBufferLease m_ownLightResultBuffer;
    D3D11::StructuredBufferLease m_ownPointCountBuffer;
    D3D11::StructuredBufferLease m_ownSurfacePointCountBuffer;
    D3D11::VolumeTextureLease m_ownCoarseCellOffsetCount;
    D3D11::VolumeTextureLease m_ownCellOffsetCount;
    D3D11::VolumeTextureLease m_ownHierarchyTexture;
    SharedRef<BaseShader> m_defaultShader;
    Core::Ref<PointCacheNodeRenderJob> m_renderJob;
    Core::Ref<PointCacheNodeApplyLightingJob> m_applyLightingJob;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_pointDispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_pointDrawArgs;
    BoundingBoxRenderer m_boundingBoxRenderer;
    PointCacheRenderLayer m_lightingLayer;
    // The process-wide quad the overlay's backdrop is drawn with, and the
    // node's own text, made at the first overlay.
    SharedRef<BaseGeometry> m_quad;
    Core::Ref<D3D11::BitmapText> m_overlayText;

public:
    // The views drawn with "Show Points": one vertex a point, or 36 a cell
    // of the shown hierarchy level.
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<BaseGeometry> m_cellGeometry;
    static constexpr uint32_t kCellVertices = 36;
};

} // namespace Halvenmark::Fwd
