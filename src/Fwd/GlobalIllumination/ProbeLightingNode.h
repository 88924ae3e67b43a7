#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class PointCacheNode;
class ProbeLightingNode;

// Splats the point cache's lit points into the probes' maps among the
// pre-render jobs, after the point cache has generated and lit them.
class ProbeLightingProbeMapRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 500;
    explicit ProbeLightingProbeMapRenderJob(ProbeLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ProbeLightingNode* m_node;
};

// Adds the probes' light to the reflective samples after the scene pass.
class ProbeLightingRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit ProbeLightingRenderJob(ProbeLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ProbeLightingNode* m_node;
};

// Image-based reflection and diffuse light from light probes, the node's
// active children. Each frame the lit surface points of a point cache are
// splatted into one small octahedral depth map per probe (the nearest point
// of every direction wins, by an atomic maximum over a packed closeness and
// colour word); with more probes than renders a frame the splat walks the
// probes as a ring. Every probe's map is then unpacked into a bordered
// reflection atlas slice and blurred into a diffuse slice, and the samples
// of the layer's reflective tiles blend the probes by distance into the
// lighting buffer. The atlases are leases of the render-target cache that
// persist between frames. Render thread only.
class ProbeLightingNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2389;
    static constexpr const char* kEffectName = "ProbeLightingShader";
    static constexpr int32_t kMainPass = -5;
    static constexpr uint32_t kMaxObjectConnections = 1000;
    static constexpr uint32_t kDefaultMapSize = 256;
    static constexpr uint32_t kMinMapSize = 32;
    static constexpr uint32_t kMaxMapSize = 1024;
    static constexpr uint32_t kPointsPerGroup = 256;
    static constexpr uint32_t kTexelGroupSide = 8;
    static constexpr uint32_t kSliceGroupDepth = 8;
    // A depth-map texel: the closeness in the upper half, RGB565 below.
    static constexpr uint32_t kClosenessScale = 65535;

    ProbeLightingNode();
    ~ProbeLightingNode() override;
    ProbeLightingNode(const ProbeLightingNode&) = delete;
    ProbeLightingNode& operator=(const ProbeLightingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The lighting job's work: the probes' light added to the layer.
    virtual void EvaluateProbeLighting(RenderContext& ctx, RenderManager* renderManager);

    // The probe-map job's work: splat, resolve and blur.
    void GenerateProbeMaps(RenderContext& ctx, RenderManager* renderManager);
    // The active children at the context's time and their world positions.
    void GatherProbes(RenderContext* ctx);
    // The object bits that take probe lighting: all bits without "Affected
    // Objects" connections.
    uint32_t ComputeAffectingObjectMask(RenderManager* renderManager) const;

    // ---- the rules the passes follow, for checks ---------------------------------
    // The splat window of one frame: the first probe and how many; the
    // whole set, cleared at once, when every probe fits in a frame. The
    // offset moves on by the window modulo n and the window itself wraps.
    struct RefreshWindow
    {
        uint32_t m_first = 0;
        uint32_t m_count = 0;
        bool m_clearAll = false;
    };
    static RefreshWindow NextRefreshWindow(uint32_t& offset, uint32_t n, uint32_t rendersPerFrame);
    // "Map Size" held within 32..1024 and raised to a power of two.
    static uint32_t HoldMapSize(int32_t size);
    // The groups of the passes over n probes of side S.
    struct Groups
    {
        uint32_t x = 0, y = 0, z = 0;
        bool operator==(const Groups&) const = default;
    };
    static Groups ClearGroups(uint32_t mapSize);
    static Groups ResolveGroups(uint32_t mapSize, uint32_t probes);
    static Groups BlurXGroups(uint32_t mapSize, uint32_t probes);
    static Groups BlurYGroups(uint32_t mapSize, uint32_t probes);
    // The octahedral code of a direction, in [-1, 1]^2.
    static Core::Vector2 OctahedralCode(const Core::Vector3& direction);
    // The depth-map word of a point at `distance` with an RGB565 colour.
    static uint32_t DepthMapTexel(float distance, uint32_t colour565);
    // A probe's blending weight at `distance` from a sample.
    static float ProbeWeight(float distance);
    // The depth-map texel (x, y) a texel of the bordered map of side 2S is
    // unpacked from.
    static void BorderSource(uint32_t x, uint32_t y, uint32_t mapSize, uint32_t& sourceX, uint32_t& sourceY);

    ObjectNodeInput m_affectedObjectsInput{"Affected Objects", static_cast<int32_t>(kMaxObjectConnections)};
    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    // Listed with the node's envelopes; nothing of this node reads them.
    Scenegraph::Envelope m_skyDomeRadius{"Sky Dome Radius", 100.0f};
    Scenegraph::Envelope m_domeVerticalWeight{"Dome Vertical Weight", 1.0f};

    // Settings the wrapper writes.
    BaseShader* m_shader = nullptr;
    uint32_t m_rendersPerFrame = 256;
    uint32_t m_probeMapSize = kDefaultMapSize;

    // State; the atlas pointers name the leases below.
    uint32_t m_mapIndexOffset = 0;
    uint32_t m_numProbes = 0;
    std::vector<Core::Vector3> m_probePositions;
    Core::Ref<D3D11::StructuredBuffer> m_probePositionBuffer;
    D3D11::TextureArray* m_probeDepthMapAtlas = nullptr;
    D3D11::TextureArray* m_probeMapAtlas = nullptr;
    D3D11::TextureArray* m_probeDiffuseMapAtlas = nullptr;
    D3D11::StructuredBuffer* m_pointBuffer = nullptr;
    D3D11::StructuredBuffer* m_pointCountBuffer = nullptr;
    PointCacheNode* m_pointCache = nullptr;
    RenderLayer* m_renderLayer = nullptr;
    // Frames whose maps were splatted, and the last window, for checks.
    uint32_t m_mapsGenerated = 0;
    RefreshWindow m_lastWindow;

    Core::Ref<ProbeLightingRenderJob> m_renderJob;
    Core::Ref<ProbeLightingProbeMapRenderJob> m_probeMapJob;

    // Steps of the probe maps, public so that each can run alone: the three
    // atlases at the current size and count (false when one cannot be
    // had), their views bound to an effect, and the unpacking of every
    // depth map into its bordered map and the two blurs.
    bool EnsureAtlases(RenderContext& ctx);
    void BindAtlases(BaseShader& shader);
    void ResolveAndBlur(RenderContext& ctx, BaseShader& shader);

private:
    void UpdatePositionBuffer();
    // The point cache's points bound for the splat; false without points.
    bool GeneratePoints(RenderContext& ctx);
    void RasterisePoints(RenderContext& ctx, BaseShader& shader);
    void DropAtlases();

    D3D11::TextureArrayLease m_ownDepthMapAtlas;
    D3D11::TextureArrayLease m_ownMapAtlas;
    D3D11::TextureArrayLease m_ownDiffuseMapAtlas;
    SharedRef<BaseShader> m_sharedShader;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_pointDispatchArgs;
    ActiveTileDispatch m_tiles;
};

} // namespace Halvenmark::Fwd
