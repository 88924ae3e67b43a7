#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class EditorObjectRenderer;
}

namespace Halvenmark::Fwd {

class PointCacheNode;
class SkyLightNode;

// Refreshes the sky light's shadow maps before the scene's passes.
class SkyLightShadowMapRenderJob : public RenderJob
{
public:
    explicit SkyLightShadowMapRenderJob(SkyLightNode* node) : m_node(node) {}
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    SkyLightNode* m_node;
};

// Light from a sky dome: an environment cube map (an Environment Map or
// Skybox node's, else a white default) arriving from N sample directions
// over the upper hemisphere (or the whole sphere), each with a shadow map.
// With a point cache the directions are drawn by importance from the map on
// the GPU and each gets an imperfect shadow map splatted from the cache's
// points, a rolling window of them a frame; without one the directions are
// a fixed stratified set and each gets an orthographic shadow map of the
// objects in a tile of a depth atlas, a number of tiles a frame until all
// are done. The node adds a type-9 light record every frame; the deferred
// renderer evaluates it from the members published below. Render thread
// only.
class SkyLightNode : public Scenegraph::Node, public SkyLightSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 2179;
    static constexpr int32_t kSkyLightType = 9;
    static constexpr uint32_t kMinSampleDirections = 16;
    static constexpr uint32_t kMaxSampleDirections = 1024;
    static constexpr uint32_t kMinShadowMapSize = 128;
    // The largest map side: 512, or 1024 above 256 directions.
    static constexpr uint32_t kMaxShadowMapSize = 512;
    static constexpr uint32_t kMaxShadowMapSizeManyDirections = 1024;
    // Tiles a new classic atlas renders in its first frame, at most.
    static constexpr uint32_t kFirstFrameTiles = 64;
    static constexpr int32_t kShadowPass = -6;
    static constexpr int32_t kMainPass = -5;
    static constexpr uint32_t kMaxObjectConnections = 1000;

    SkyLightNode();
    ~SkyLightNode() override;
    SkyLightNode(const SkyLightNode&) = delete;
    SkyLightNode& operator=(const SkyLightNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // What the deferred renderer reads.
    void BindSkyParameters(BaseShader& shader, RenderManager* renderManager) override;
    bool UsesPointCache(RenderContext& ctx) override { return FindPointCacheNode(&ctx) != nullptr; }
    Platform::Gpu::ShaderResourceView* GetImperfectShadowAtlas() const override
    {
        return m_imperfectShadowMapView.Get();
    }
    D3D11::Texture* GetShadowAtlas() const override;

    // The connected environment node's cube map, else the default white one.
    D3D11::TextureArray* GetEnvironmentMap() const;
    // The object bits the sky lights: 0 without a manager, all bits without
    // "Objects" connections, else the bits of the connected nodes' elements.
    uint32_t ComputeAffectingObjectMask(RenderManager* renderManager) const;
    // The last qualifying "Point Cache" connection, else the last qualifying
    // point cache the context saw submitted this frame; null for none.
    PointCacheNode* FindPointCacheNode(RenderContext* ctx) const;
    // The same rule over any one-connection "Point Cache" input.
    static PointCacheNode* FindPointCacheNode(const Scenegraph::NodeInput& input, RenderContext* ctx);

    // N changes only to a different count (held at 16 or more); the
    // directions are made anew and the classic atlas dropped.
    void SetNumSampleDirections(uint32_t count);
    // The same for a changed flag.
    void SetOmnidirectional(int32_t flag);
    // S; a changed size drops the classic atlas, which is made anew at it.
    void SetShadowMapSize(uint32_t size);
    void GenerateSampleDirections();
    void RenderSkyLightShadowMaps(RenderContext& ctx, RenderManager* renderManager);
    void BuildEnvironmentCDF(RenderContext& ctx);
    void GenerateSamplePoints(RenderContext& ctx);
    void GatherPointCachePoints(RenderContext& ctx);
    void ComputeSampleViewMatrix(Core::Matrix& out, uint32_t index) const;

    // The wrapper's clamps: "Num Sample Directions" to 16..1024, "Shadow Map
    // Size" to 128..512 (1024 above 256 directions).
    static uint32_t ClampSampleDirections(int32_t value);
    static uint32_t ClampShadowMapSize(int32_t value, uint32_t directions);
    // Columns and rows of the classic atlas: grown alternately, columns
    // first, until they hold n tiles.
    static void AtlasGrid(uint32_t n, uint32_t& cols, uint32_t& rows);
    // The imperfect maps refreshed this frame: k = min(N, renders a frame)
    // from the offset, which moves on by k modulo N (the window itself does
    // not wrap); all N, cleared at once, when k reaches N.
    struct RefreshWindow
    {
        uint32_t m_start = 0;
        uint32_t m_count = 0;
        bool m_clearAll = false;
    };
    static RefreshWindow NextRefreshWindow(uint32_t& offset, uint32_t n, uint32_t rendersPerFrame);
    // Levels of the importance pyramid of a w x h face.
    static uint32_t CDFLevelCount(uint32_t w, uint32_t h);

    ObjectNodeInput m_objectsInput{"Objects", static_cast<int32_t>(kMaxObjectConnections)};
    Scenegraph::NodeInput m_environmentMapInput{"Environment Map", 1};
    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};
    Scenegraph::Envelope m_skyDomeRadius{"Sky Dome Radius", 100.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_domeVerticalWeight{"Dome Vertical Weight", 1.0f};

    // Settings.
    BaseShader* m_shader = nullptr;
    uint32_t m_rendersPerFrame = 256;
    float m_shadowBias = 0.0001f;

    // State and published results; the pointers name the leases below.
    uint32_t m_shadowMapIndexOffset = 0;
    uint32_t m_numSampleDirections = 256;
    uint32_t m_shadowMapSize = 512;
    uint32_t m_bakedObjectMask = 0;
    uint32_t m_staticObjectMask = 0;
    int32_t m_omnidirectional = 0;
    uint32_t m_shadowMapsRendered = 0;
    D3D11::DepthStencil* m_shadowMapAtlas = nullptr;
    D3D11::TextureArray* m_imperfectShadowMapAtlas = nullptr;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_imperfectShadowMapView;
    D3D11::TextureArray* m_environmentCDF = nullptr;
    std::vector<Core::Vector3> m_sampleDirections;
    std::vector<Core::Matrix> m_sampleViewMatrices;
    Core::Ref<D3D11::StructuredBuffer> m_sampleTransformBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_samplePositionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_sampleColourBuffer;
    D3D11::StructuredBuffer* m_pointBuffer = nullptr;
    D3D11::StructuredBuffer* m_pointCountBuffer = nullptr;
    PointCacheNode* m_pointCache = nullptr;
    RenderLayer* m_renderLayer = nullptr;
    // The white cube used while no environment node supplies a map: the
    // shared one, unless a caller set its own.
    D3D11::TextureArray* m_defaultEnvironmentMap = nullptr;

private:
    bool RenderClassicShadowMaps(RenderContext& ctx, RenderManager& renderManager);
    void RenderImperfectShadowMaps(RenderContext& ctx);
    void DropShadowMapAtlas();
    // A buffer of n elements of `size` bytes, made anew when its count or
    // its writability differs.
    static void EnsureBuffer(Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t n, uint32_t size, bool gpuWritable);

    D3D11::DepthStencilLease m_ownShadowMapAtlas;
    D3D11::TextureArrayLease m_ownImperfectShadowMapAtlas;
    D3D11::TextureArrayLease m_ownEnvironmentCDF;
    uint32_t m_environmentCDFLevels = 0;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<BaseGeometry> m_quad;
    SharedRef<D3D11::TextureArray> m_sharedEnvironmentMap;
    Core::Ref<SkyLightShadowMapRenderJob> m_shadowMapJob;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_pointDispatchArgs;
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_gizmoRenderer;
};

} // namespace Halvenmark::Fwd
