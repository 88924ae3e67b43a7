#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class LightingBakeNode;
class TriangleOctree;

// Bakes one frame: start rays, the traces, the result.
class LightingBakeRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 7000000;
    explicit LightingBakeRenderJob(LightingBakeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    LightingBakeNode* m_node;
};

// Holds the node's place after the G-buffer pass; it does no work.
class LightingBakeRenderApplyJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 12000;
    explicit LightingBakeRenderApplyJob(LightingBakeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext&, RenderManager*) override {}
    LightingBakeNode* m_node;
};

// Shows the baked map over the first layer's lit image.
class LightingBakeRenderPreviewJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit LightingBakeRenderPreviewJob(LightingBakeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    LightingBakeNode* m_node;
};

// Bakes global illumination through the bidirectional path tracer into a
// camera map (the scene seen from a camera), a lightmap laid out by the
// objects' lightmap coordinates, or one value per vertex of the linked
// objects. Each frame the sums start afresh and take a number of
// refinement passes; a map is averaged, blended towards the previous map,
// its holes filled from covered neighbours and halved into an 8-bit map
// that can be previewed, given to the linked objects and saved.
class LightingBakeNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1459;
    static constexpr const char* kEffectName = "LightingBakeShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kGpuParticleRenderPrime = 409;
    static constexpr uint32_t kBakedSurfaceNetPrime = 1453;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr uint32_t kCameraPrime = 5;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    static constexpr uint32_t kMinLightmapSide = 4;
    static constexpr uint32_t kMaxLightmapSide = 4096;
    static constexpr uint32_t kMinRefinementPasses = 1;
    static constexpr uint32_t kMaxRefinementPasses = 500;
    static constexpr float kBlendStartTime = 0.0001f;
    // The preview quad's corners go to 0.4 x corner + 0.4 in clip space.
    static constexpr float kPreviewScale = 0.4f;

    // Values of m_mode.
    static constexpr int32_t kCameraMap = 0;
    static constexpr int32_t kUvMap = 1;
    static constexpr int32_t kVertexColours = 2;

    // The run of output slots of one vertex source, and of its bytes in the
    // node's per-vertex lighting array.
    struct VertexSpan
    {
        Scenegraph::BaseNode* m_node = nullptr;
        uint32_t m_offset = 0;
        uint32_t m_count = 0;
    };

    // A rectangle of pixels, last column and row included.
    struct PixelRect
    {
        int32_t m_left = 0;
        int32_t m_top = 0;
        int32_t m_right = -1;
        int32_t m_bottom = -1;
    };

    LightingBakeNode();
    ~LightingBakeNode() override;
    LightingBakeNode(const LightingBakeNode&) = delete;
    LightingBakeNode& operator=(const LightingBakeNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One bake frame.
    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);

    void SetOctreeShader(BaseShader* shader);
    // Null restores the tracer's built-in effect.
    void SetPathTracerShader(BaseShader* shader);
    void RenderPreview(RenderContext& ctx, RenderManager* renderManager);
    // Copies the last 8-bit map into `destination`, rows of `width` bytes;
    // the given matrix receives the camera map's view x projection. False in
    // the vertex mode, before the first map, or when the map's size is not
    // the destination's.
    bool CopyLightmapToMemory(uint8_t* destination, uint32_t width, uint32_t height, Core::Matrix* matrix);

    // ---- the steps, callable on their own ------------------------------------
    // Start rays, appended to a cleared ray buffer; null without rays.
    D3D11::StructuredBufferLease GenerateCameraMapRays(RenderContext& ctx, RenderManager* renderManager,
                                                       const TriangleOctree& octree);
    D3D11::StructuredBufferLease GenerateLightMapRays(RenderContext& ctx, RenderManager* renderManager,
                                                      const TriangleOctree& octree);
    D3D11::StructuredBufferLease GenerateVertexRays(RenderContext& ctx, const TriangleOctree& octree);
    // The camera-map rays of a G-buffer already drawn: colour, normal and
    // depth of the map's size.
    D3D11::StructuredBufferLease AppendCameraMapRays(RenderContext& ctx, D3D11::Texture* colour,
                                                     D3D11::Texture* normal, D3D11::Texture* depth,
                                                     const TriangleOctree& octree);
    // The rays of one vertex source, whose vertices own the output slots
    // from `offset` on.
    void AppendVertexRays(RenderContext& ctx, D3D11::StructuredBuffer& rays, D3D11::StructuredBuffer* positions,
                          D3D11::StructuredBuffer* normals, const Core::Matrix& world, uint32_t offset,
                          uint32_t count, const TriangleOctree& octree);
    // The averaged, blended, filled and halved map of the tracer's sums.
    void EmitLightmap(RenderContext& ctx, D3D11::StructuredBuffer* results, D3D11::StructuredBuffer* rays);
    void ApplyLightMap(RenderContext& ctx, RenderManager* renderManager, D3D11::StructuredBuffer* results,
                       D3D11::StructuredBuffer* rays);
    void ApplyVertexResults(RenderContext& ctx, D3D11::StructuredBuffer* results, D3D11::StructuredBuffer* rays);
    // Draws the preview of the baked map into the current target.
    void DrawPreview(RenderContext& ctx);

    // ---- values, for checks ------------------------------------------------
    static uint32_t ClampLightmapSide(int32_t side);
    static uint32_t ClampRefinementPasses(int32_t passes);
    // The pixels the preview covers on a target of this size.
    static PixelRect PreviewRect(uint32_t width, uint32_t height);
    // The byte of one vertex from its sum: red over weight (red alone
    // without weight), clamped to 0..1, times 255 truncated.
    static uint8_t VertexByte(const BidirOutputElement& sum);
    // The bytes of every span from the sums indexed by output slot; each
    // Baked Surface Net source is given its own.
    static void ReadVertexBytes(const BidirOutputElement* sums, uint32_t sumCount,
                                const std::vector<VertexSpan>& spans, std::vector<uint8_t>& bytes);
    // The vertex sources of "Objects" and their slot runs, in link order.
    std::vector<VertexSpan> CollectVertexSources(RenderContext& ctx, bool createGpuData);
    TriangleOctree* ChooseOctree(RenderContext& ctx, RenderManager* renderManager);
    D3D11::TextureArray* LinkedSkybox() const;
    uint32_t AffectingObjectMask(const RenderManager* renderManager) const;

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    int32_t m_mode = kCameraMap;
    uint32_t m_lightmapWidth = 1024;
    uint32_t m_lightmapHeight = 1024;
    uint32_t m_numRefinementPasses = 100;
    bool m_visualiseResults = true;
    Core::Matrix m_bakeView;
    Core::Matrix m_bakeProjection;
    D3D11::TextureLease m_currentLightmap;
    D3D11::TextureLease m_bakedLightmap;
    Core::Ref<D3D11::Texture> m_readbackTexture;
    Core::Ref<D3D11::StructuredBuffer> m_outputReadback;
    Core::Ref<D3D11::StructuredBuffer> m_rayReadback;
    std::unique_ptr<TriangleOctree> m_octree;
    BidirectionalPathTracer m_pathTracer;
    // The per-vertex lighting of the vertex sources, each in its span, as
    // the last vertex bake left it.
    std::vector<VertexSpan> m_vertexSpans;
    std::vector<uint8_t> m_vertexLighting;
    // Bake frames that traced, for checks.
    uint32_t m_bakedFrames = 0;

    Core::Ref<LightingBakeRenderJob> m_renderJob;
    Core::Ref<LightingBakeRenderApplyJob> m_applyJob;
    Core::Ref<LightingBakeRenderPreviewJob> m_previewJob;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::NodeInput m_cameraInput{"Camera", 1};

    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    Scenegraph::Envelope m_previousFrameBlend{"Previous Frame Blend", 0.0f};
    Scenegraph::Envelope m_emissiveSurfaceIntensityScale{"Emissive Surface Intensity Scale", 1.0f};

private:
    D3D11::StructuredBufferLease LeaseRayBuffer(RenderContext& ctx, uint32_t count);
    D3D11::TextureLease CleanupLightmap(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* map);
    void CompressLightmap(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* map);
    void DrawLinkedObjects(RenderContext& ctx, RenderManager* renderManager);
    void DrawLightmapUvs(RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
