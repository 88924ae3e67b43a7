#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ViewportPathTracerNode;
class TriangleOctree;

// Runs one refinement iteration of its node after the G-buffer pass.
class ViewportPathTracerRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 7000000;
    explicit ViewportPathTracerRenderJob(ViewportPathTracerNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ViewportPathTracerNode* m_node;
};

// Replaces a layer's lit image with a path-traced image of the same view
// that refines over the frames. Every frame each G-buffer pixel becomes one
// eye ray on its visible surface, the tracer adds one sample per ray into a
// per-pixel sum, and the sums are averaged into a lightmap drawn over the
// layer's composite. A pixel whose surface moved starts its sum again, so
// motion restarts refinement only where the image changed.
class ViewportPathTracerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1609;
    static constexpr const char* kEffectName = "ViewportPathTracerShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr uint32_t kCameraPrime = 5;
    static constexpr uint32_t kLightPrime = 29;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr uint32_t kGroupRays = kGroupSide * kGroupSide;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    // Layer sides at or above this are not a layer's own: the viewport's
    // size is taken instead.
    static constexpr uint32_t kMaxLayerSide = 16384;
    // Below this scene time the sums restart (every loop of the timeline).
    static constexpr float kRestartTime = 0.01f;
    // The previous lightmap blends in only after the first instant.
    static constexpr float kBlendStartTime = 0.0001f;

    // Values of m_refinementMode.
    static constexpr uint32_t kRefineForever = 0;
    static constexpr uint32_t kRefineFixedCount = 1;
    static constexpr uint32_t kRefineThenReset = 2;

    ViewportPathTracerNode();
    ~ViewportPathTracerNode() override;
    ViewportPathTracerNode(const ViewportPathTracerNode&) = delete;
    ViewportPathTracerNode& operator=(const ViewportPathTracerNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One refinement iteration: eye rays, a trace, the emit and the draw.
    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);

    // The eye rays of the layer's G-buffer; null without the technique or a
    // layer. The ray count buffer comes back through the first argument.
    D3D11::StructuredBufferLease GenerateViewportEyeRays(D3D11::StructuredBufferLease& countBuffer,
                                                         RenderContext& ctx, RenderManager* renderManager,
                                                         TriangleOctree& octree);
    void EmitLightmapResult(RenderContext& ctx, RenderManager* renderManager, D3D11::StructuredBuffer* results,
                            D3D11::StructuredBuffer* rays);
    // Null restores the tracer's built-in effect.
    void SetPathTracerShader(BaseShader* shader);

    // ---- the iteration's decisions, for checks --------------------------------
    // The sums restart at the start of the timeline, and in the reset mode
    // once the maximum is reached.
    static bool RestartsAt(float time, uint32_t mode, uint32_t iteration, uint32_t maxIterations);
    // The fixed-count mode stops tracing at the maximum.
    static bool TracesAt(uint32_t mode, uint32_t iteration, uint32_t maxIterations);
    // A young sum does not replace the shown image yet, except the very
    // first one and those close to the maximum.
    static bool EmitsAt(bool hasLightmap, uint32_t iteration, uint32_t minVisible, uint32_t maxIterations);
    // Groups of 8 covering a side, the last one partial.
    static uint32_t GroupsFor(uint32_t side) { return (side + kGroupSide - 1) / kGroupSide; }
    // Ray records of a W x H view: every group that holds a ray reserves 64.
    static uint32_t RayCapacity(uint32_t width, uint32_t height)
    {
        return GroupsFor(width) * GroupsFor(height) * kGroupRays;
    }

    // The layer traced: the one remembered at submission, else the first.
    RenderLayer* TracedLayer(const RenderManager* renderManager) const;
    // The per-pixel size of the traced layer.
    static uint32_t LayerWidth(RenderLayer& layer, const RenderContext& ctx);
    static uint32_t LayerHeight(RenderLayer& layer, const RenderContext& ctx);
    // The octree of the first "Triangle Octree" link that is a Triangle
    // Octree node; null without one.
    TriangleOctreeNode* LinkedOctreeNode() const;
    // The environment cube of the last linked skybox; null without one.
    D3D11::TextureArray* LinkedSkybox() const;
    // Makes the last linked camera active at the context time the context's
    // camera; false when none is.
    bool ApplyCameraOverride(RenderContext& ctx) const;
    // Bit (object index mod 32) of every element of the frame that belongs
    // to a linked object; every bit without links.
    uint32_t AffectingObjectMask(const RenderManager& renderManager) const;

    BidirectionalPathTracer m_pathTracer;
    Core::Ref<ViewportPathTracerRenderJob> m_renderJob;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    RenderLayer* m_renderLayer = nullptr;
    D3D11::TextureLease m_currentLightmap;
    D3D11::TextureLease m_rayIndexMap;
    D3D11::TextureLease m_previousRayIndexMap;
    D3D11::TextureLease m_previousPositionIdTexture;
    Core::Matrix m_previousViewProjection;
    uint32_t m_refinementMode = 0;
    uint32_t m_maxRefinementIterations = 0;
    uint32_t m_minVisibleRefinementIterations = 0;
    uint32_t m_iterationCount = 0;
    // The pixel count the tracer's sums were made for: a view of another
    // size starts them again rather than indexing a buffer of the old size.
    uint32_t m_tracedPixels = 0;
    // Traces and emits run since construction, for checks.
    uint32_t m_traceCount = 0;
    uint32_t m_emitCount = 0;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::NodeInput m_cameraInput{"Camera", kManyConnections};
    Scenegraph::NodeInput m_affectingLightsInput{"Affecting Lights", kManyConnections};
    Scenegraph::NodeInput m_excludedLightsInput{"Excluded Lights", kManyConnections};

    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    Scenegraph::Envelope m_previousFrameBlend{"Previous Frame Blend", 0.0f};
    Scenegraph::Envelope m_emissiveSurfaceIntensityScale{"Emissive Surface Intensity Scale", 1.0f};
    Scenegraph::Envelope m_directIlluminationScale{"Direct Illumination Scale", 1.0f};
    Scenegraph::Envelope m_indirectIlluminationScale{"Indirect Illumination Scale", 1.0f};

private:
    void BindFrameParameters(BaseShader& shader, RenderManager* renderManager, const TriangleOctree& octree,
                             uint32_t objectMask);
    void DrawLightmap(RenderContext& ctx, RenderLayer& layer);
};

} // namespace Halvenmark::Fwd
