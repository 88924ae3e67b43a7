#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class RawBuffer;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::HalvenmarkResource {
class ObjectNode;
}

namespace Halvenmark::Fwd {

class LightmapBaker;
class RenderLayer;
class TriangleOctreeNode;

// Runs one frame of its baker after the G-buffer pass.
class LightmapBakerRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit LightmapBakerRenderJob(LightmapBaker* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    LightmapBaker* m_node;
};

// Replaces the lit colour of a layer's view with a global-illumination
// estimate that refines over the frames. Every traced pixel finds its
// visible triangle in an octree; about half as many eye paths as pixels
// start where few samples have landed so far; each eye path is joined with
// a random path of a pool of light paths from the omni lights (65,536 new
// ones a frame, up to 1,048,576 kept); the sums are carried from frame to
// frame along the motion vectors and multiply the layer's colour through a
// normal-aware 5 x 5 filter. The sky mode gathers sky visibility instead.
class LightmapBaker : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "LightmapTracer";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr uint32_t kCameraPrime = 5;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr uint32_t kGroupThreads = 64;
    static constexpr uint32_t kNewLightPaths = 65536;
    static constexpr uint32_t kMaxLightPaths = 1048576;
    // Old paths carried per frame: the pool less the newest 65,536.
    static constexpr uint32_t kMaxCarriedLightPaths = kMaxLightPaths - kNewLightPaths;
    static constexpr uint32_t kPathSlots = 4;
    static constexpr uint32_t kMaxAmbientOcclusionRays = 64;
    static constexpr uint32_t kSeedModulus = 151051;
    static constexpr float kBoundsMargin = 0.2f;
    // Eye rays per triangle in the facet mode, per triangle in the vertex
    // mode.
    static constexpr uint32_t kTriangleEyeRays = 16;
    static constexpr uint32_t kVertexEyeRays = 3;

    // Values of m_mode and m_lightingMode.
    static constexpr int32_t kViewportPixels = 0;
    static constexpr int32_t kTriangleFacets = 1;
    static constexpr int32_t kVertexColours = 2;
    static constexpr int32_t kBidirectionalPathTrace = 0;
    static constexpr int32_t kAmbientOcclusionOnly = 1;

    LightmapBaker();
    ~LightmapBaker() override;
    LightmapBaker(const LightmapBaker&) = delete;
    LightmapBaker& operator=(const LightmapBaker&) = delete;

    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One frame: hits, carry-over, eye and light paths, joins, composite.
    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);

    // Null restores the octree's shared build effect.
    void SetOctreeShader(BaseShader* shader);

    // One light record in the octree's grid space; the ray tracers convert
    // their lights the same way.
    static void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                                  const TriangleOctree& octree);
    // The omni lights of the list, up to 128, then their count; answers the
    // count.
    static uint32_t FillLights(ShaderStructures::DeferredLightBuffer& out,
                               const Core::Array<Scenegraph::LightDescription>& lights, const TriangleOctree& octree);
    // The frame's omni lights, up to 128, then their count, into the light
    // buffer; answers the count.
    uint32_t FillLightBuffer(RenderContext& ctx, const TriangleOctree& octree);
    // The same into a constant buffer of 61,456 bytes (the ray tracers'
    // too); 0, with nothing written, without one.
    static uint32_t WriteLightBuffer(D3D11::ConstantBuffer* buffer,
                                     const Core::Array<Scenegraph::LightDescription>& lights,
                                     const TriangleOctree& octree);
    // The linked objects that show a layer, their widened world bounds,
    // and the start of a new accumulation.
    void GatherObjects();

    // ---- the frame's decisions, for checks -------------------------------------
    struct PoolStep
    {
        // Whether "AppendLightPaths" runs, over how many groups.
        bool appends;
        uint32_t appendGroups;
        // The pool's count after the frame, and NUMLIGHTRAYS for the joins.
        uint32_t pathCount;
        uint32_t numLightRays;
    };
    static PoolStep LightPoolStep(bool hasPool, uint32_t pathCount);
    static uint32_t AmbientOcclusionRays(uint32_t requested);
    static uint32_t RandomSeed(uint32_t frameCounter);
    // Eye-ray records (and output slots) a frame needs: one a traced pixel,
    // or 16 a triangle (facets) or 3 (vertices) when that is more.
    static uint32_t EyeRayCapacity(int32_t mode, uint32_t pixels, uint32_t triangles);
    // The own octree's box: the gathered bounds as a scaled, moved cube.
    static Core::Matrix OwnOctreeWorld(const Core::Vector3& boundsMin, const Core::Vector3& boundsMax);
    static Core::Vector4 SceneAmbientColour(const RenderContext& ctx);

    // The octree traced this frame: a linked Triangle Octree node's, else
    // the own one.
    TriangleOctreeNode* LinkedOctreeNode() const;
    D3D11::TextureArray* LinkedSkybox() const;

    Core::Ref<LightmapBakerRenderJob> m_renderJob;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    int32_t m_mode = kViewportPixels;
    uint32_t m_downsampleAmount = 0;
    int32_t m_lightingMode = kBidirectionalPathTrace;
    uint32_t m_numAmbientOcclusionRaysPerPixel = 8;
    uint32_t m_frameCounter = 1;
    TriangleOctree m_octree;
    bool m_octreeBuilt = false;
    Core::Array<HalvenmarkResource::ObjectNode*> m_objects;
    Core::Vector3 m_boundsMin{0.0f, 0.0f, 0.0f};
    Core::Vector3 m_boundsMax{0.0f, 0.0f, 0.0f};
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_eyeRayDispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_joinDispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_countBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_lightBuffer;
    Core::Ref<D3D11::TextureArray> m_emptySkybox;
    D3D11::StructuredBufferLease m_outputBuffer;
    D3D11::RenderTargetLease m_resultTarget;
    D3D11::StructuredBufferLease m_lightPathNodes;
    D3D11::StructuredBufferLease m_lightPathLengths;
    uint32_t m_lightPathCount = 0;
    D3D11::StructuredBufferLease m_previousPrimaryHits;
    D3D11::RenderTargetLease m_normalDepthTarget;
    Core::Matrix m_previousView;
    Core::Matrix m_previousProjection;
    // The traced size the sums and the result target were made for; another
    // size starts again.
    uint32_t m_tracedWidth = 0;
    uint32_t m_tracedHeight = 0;
    // Frames traced and gatherings run since construction, for checks.
    uint32_t m_traceCount = 0;
    uint32_t m_gatherCount = 0;
    // NUMLIGHTRAYS and the append groups of the last frame, for checks.
    uint32_t m_lastNumLightRays = 0;
    uint32_t m_lastAppendGroups = 0;
    bool m_lastCarriedOver = false;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::NodeInput m_cameraInput{"Camera", 1};

    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    Scenegraph::Envelope m_temporalReprojectionWeighting{"Temporal Reprojection Weighting", 1.0f};
    Scenegraph::Envelope m_directLightingBlendAmount{"Direct Lighting Blend Amount", 0.0f};

private:
    struct FrameBuffers;

    void TraceFrame(RenderContext& ctx, RenderManager* renderManager, TriangleOctree& octree, RenderLayer& layer,
                    uint32_t width, uint32_t height);
    void TraceEyeRays(RenderContext& ctx, TriangleOctree& octree, FrameBuffers& buffers);
    void TraceLightAndEyePaths(RenderContext& ctx, FrameBuffers& buffers);
    void CompositeResult(RenderContext& ctx, FrameBuffers& buffers);
    void CompositeToLayer(RenderContext& ctx, RenderLayer& layer, uint32_t width, uint32_t height);
    // Writes the count of an append buffer into dispatch arguments.
    void PrepareIndirect(RenderContext& ctx, D3D11::StructuredBuffer& appended,
                         D3D11::DrawIndirectArgumentBuffer& arguments);
    bool Run(RenderContext& ctx, const char* technique, uint32_t x, uint32_t y);
    bool RunIndirect(RenderContext& ctx, const char* technique, D3D11::DrawIndirectArgumentBuffer& arguments);
    bool Draw(RenderContext& ctx, D3D11::RenderTarget& target, const char* technique);
};

} // namespace Halvenmark::Fwd
