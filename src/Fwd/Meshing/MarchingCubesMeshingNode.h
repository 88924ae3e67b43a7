#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class MarchingCubesMeshingNode;
class MeshingVoronoiNode;
class SurfaceNetBakeRecorder;

// Generates the frame's mesh (or shatters the graph) before the G-buffer
// pass, or early in the frame when the pass is missing or the material is
// not opaque.
class MarchingCubesMeshingPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MarchingCubesMeshingPreRender(MarchingCubesMeshingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MarchingCubesMeshingNode* m_node;
};

// Binds the lighting shader's parameters after the G-buffer pass.
class MarchingCubesMeshingLightingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit MarchingCubesMeshingLightingRender(MarchingCubesMeshingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MarchingCubesMeshingNode* m_node;
};

// Gives the frame's GPU data back once everything has drawn.
class MarchingCubesMeshingPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MarchingCubesMeshingPostRender(MarchingCubesMeshingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MarchingCubesMeshingNode* m_node;
};

// The meshing root that turns the distance graph of its children into a
// lit, shadow-casting triangle mesh every frame: the field goes into a dense
// grid (through a quarter-resolution pre-pass that finds where the surface
// is) or into a sparse octree, is blended with last frame's field, meshed by
// marching cubes or surface nets, bent by object deformers, smoothed,
// collapsed, subdivided, morphed toward linked objects' fields and drawn in
// the G-buffer, shadow and capture passes. A Voronoi child shatters the
// graph once into per-cell pieces that are then drawn until the node's
// local time starts again.
class MarchingCubesMeshingNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 557;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kMaterialNodePrime = 1667;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr float kVisibleThreshold = 0.001f;
    // Mesh generation methods.
    static constexpr int32_t kMarchingCubesMethod = 0;
    static constexpr int32_t kSurfaceNetsMethod = 1;
    static constexpr int32_t kOctreeSurfaceNetsMethod = 2;
    static constexpr int32_t kMaxSubdivisionIterations = 4;
    static constexpr int32_t kMaxCollapseIterations = 64;
    // The smallest grid side: a quarter-resolution volume needs one cell.
    static constexpr uint32_t kMinimumGridSide = 4;
    static constexpr uint32_t kDownsampleScale = 4;
    static constexpr uint32_t kOctreeRecordBytes = 16;
    // Below this local time (seconds) a finished shatter runs again.
    static constexpr float kShatterRestartTime = 0.05f;
    // The field the morph targets are made at when a layer has none.
    static constexpr int32_t kMorphFieldSize = 64;

    MarchingCubesMeshingNode();
    ~MarchingCubesMeshingNode() override;
    MarchingCubesMeshingNode(const MarchingCubesMeshingNode&) = delete;
    MarchingCubesMeshingNode& operator=(const MarchingCubesMeshingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderInstance(Scenegraph::RenderContext& ctx, int32_t passId) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // 0 marching cubes, 1 surface nets, 2 surface nets over a sparse octree.
    void SetMeshGenerationMethod(int32_t method) { m_meshGenerationMethod = method; }
    int32_t GetMeshGenerationMethod() const { return m_meshGenerationMethod; }
    bool IsOctreeMode() const { return m_octreeMode != 0; }

    // For the capture passes of other nodes that draw this one through an
    // input: registers the surface and draws nothing.
    void RegisterMaterialForCapture(RenderContext& ctx);
    // Draws a mesher's mesh for a pass; 0 without a compiled graph shader.
    int32_t DrawMesh(RenderContext& ctx, int32_t passId, MarchingCubes& mesher);
    // The element's per-draw callback; always false (the element draws
    // nothing of its own).
    static bool DrawCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passId, BaseShader* shader);

    // The job work.
    void ExecutePreRender(RenderContext& ctx);
    void ExecuteLighting(RenderContext& ctx, RenderManager* renderManager);
    void ExecutePostRender(RenderContext& ctx);

    // Grid coordinates 0..1 onto the cube -1..1 of the base space (the
    // "Bounding Box" node's world matrix, else the node's own), enlarged by
    // one cell on every side.
    Core::Matrix ComputeGridTransform() const;
    static Core::Matrix ComputeGridTransform(const Core::Matrix& base, uint32_t width, uint32_t height,
                                             uint32_t depth);
    // Octree levels below the 16-cell base for a grid side.
    static int32_t OctreeLevels(uint32_t width);
    // Records an octree of that many levels can hold.
    static uint32_t OctreeCapacity(int32_t levels);
    // The coarse pass's "surface is near" threshold for the grid.
    static float DownsampleThreshold(uint32_t width, uint32_t height, uint32_t depth, bool motionBlur);
    // The grid sides the generation uses: each at least kMinimumGridSide,
    // and all the width in octree mode.
    void EffectiveGridSize(uint32_t& width, uint32_t& height, uint32_t& depth) const;

    void GenerateMesh(RenderContext& ctx, MarchingCubes& mesher);
    // The sparse field of the graph: answers the octree buffer (held by the
    // node) or null.
    D3D11::StructuredBuffer* GenerateOctree(RenderContext& ctx, int32_t levels);
    // Runs the object deformer children of a stage (0 after extraction, 1
    // after the index buffer) over the mesher's vertices.
    void ApplyMeshDeformers(RenderContext& ctx, MarchingCubes& mesher, int32_t stage);
    bool ShouldShatter(RenderContext& ctx);
    void Shatter(RenderContext& ctx);

    MarchingCubes& GetMesher() { return m_mesher; }
    MarchingCubes& GetShatterAccumulator() { return m_accumulator; }
    D3D11::VolumeTexture* GetCurrentDistanceTexture() const;
    D3D11::VolumeTexture* GetPreviousDistanceTexture() const { return m_previousDistance.Get(); }
    D3D11::StructuredBuffer* GetOctreeBuffer() const { return m_octreeBuffer.Get(); }
    D3D11::StructuredBuffer* GetOctreeLevelRecord() const { return m_octreeLevelRecord.Get(); }
    const Core::Matrix& GetGridTransform() const { return m_gridTransform; }
    bool IsShatterDone() const { return m_shatterDone; }
    MarchingCubesMeshingPreRender* GetPreRenderJob() const { return m_preRender.Get(); }
    MarchingCubesMeshingLightingRender* GetLightingJob() const { return m_lightingRender.Get(); }
    MarchingCubesMeshingPostRender* GetPostRenderJob() const { return m_postRender.Get(); }
    // The material block the node draws with this frame: the linked
    // material node's when it is active and exactly a material node, else
    // the node's own.
    HalvenmarkResource::MaterialParameters& ResolveMaterial(const RenderContext& ctx);
    // Meshes generated since construction (a shatter counts each cell).
    uint32_t GetGenerationCount() const { return m_generationCount; }

    Scenegraph::NodeInput m_renderTransformInput{"Render Transform", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_morphTargetInput{"Morph Target Object", kMaxLinks};
    Scenegraph::NodeInput m_materialInput{"Material", kMaxLinks};

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_smoothingIterations{"Smoothing Iterations", 0.0f};
    Scenegraph::Envelope m_normalSmoothing{"Normal Smoothing", 1.0f};
    Scenegraph::Envelope m_relaxIterations{"Relax Iterations", 0.0f};
    Scenegraph::Envelope m_previousFrameFeedback{"Previous Frame Feedback", 0.0f};
    Scenegraph::Envelope m_maxTessellationFactor{"Max Tessellation Factor", 1.0f};
    Scenegraph::Envelope m_maxCollapseEdgeLength{"Max Collapse Edge Length", 1000.0f};
    Scenegraph::Envelope m_collapseWeightingNoiseScale{"Collapse Weighting Noise Scale", 30.0f};
    Scenegraph::Envelope m_collapseEdgeIterations{"Collapse Edge Iterations", 0.0f};

    int32_t m_subdivisionIterations = 0;
    int32_t m_tessellationEnabled = 0;
    int32_t m_optimiseFieldGeneration = 1;
    uint32_t m_gridWidth = 256;
    uint32_t m_gridHeight = 256;
    uint32_t m_gridDepth = 256;
    // Stored for the document; no generation step reads it.
    int32_t m_coloursEnabled = 0;

    // "Marching Cubes Shader": replaces the mesher's own effect when set.
    BaseShader* m_marchingCubesShader = nullptr;
    // "Lighting Shader": bound after the G-buffer pass when set.
    BaseShader* m_lightingShader = nullptr;
    HalvenmarkResource::MaterialParameters m_material{false};

    // The node's jobs, queued once a frame.
    Core::Ref<MarchingCubesMeshingPreRender> m_preRender;
    Core::Ref<MarchingCubesMeshingLightingRender> m_lightingRender;
    Core::Ref<MarchingCubesMeshingPostRender> m_postRender;

private:
    bool SelectTemplateAndMode();
    bool HasCompiledShader() const;
    bool IsMotionBlurRendering(const RenderContext& ctx) const;
    Core::Matrix DrawTransform() const;
    void QueueJobs(RenderContext& ctx, RenderManager& manager);
    void AddElement(RenderContext& ctx, RenderManager& manager);
    GridDescription DescribeGrid(uint32_t width, uint32_t height, uint32_t depth) const;
    void BindGridParameters(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth);
    void UpdateFeedbackState(uint32_t width, uint32_t height, uint32_t depth, bool& keepAsPrevious,
                             const RenderContext& ctx);
    D3D11::VolumeTextureLease RenderDenseField(RenderContext& ctx, BaseShader& shader, uint32_t width,
                                               uint32_t height, uint32_t depth,
                                               D3D11::VolumeTextureLease& colourVolume);
    void StoreDistance(D3D11::VolumeTextureLease distance, bool keepAsPrevious);
    void ReleaseCurrentDistance();
    void PostProcessMesh(RenderContext& ctx, MarchingCubes& mesher);
    void MorphToTargets(RenderContext& ctx, MarchingCubes& mesher);
    MeshingVoronoiNode* LastVoronoiChild(const RenderContext& ctx) const;

    int32_t m_meshGenerationMethod = kMarchingCubesMethod;
    int32_t m_octreeMode = 0;
    bool m_shatterDone = false;
    uint32_t m_generationCount = 0;
    Core::Matrix m_gridTransform;
    // The current distance texture is the previous one when the frame kept
    // its field for feedback; the lease is then the previous one's.
    D3D11::VolumeTextureLease m_currentDistance;
    D3D11::VolumeTextureLease m_previousDistance;
    bool m_currentIsPrevious = false;
    D3D11::StructuredBufferLease m_octreeBuffer;
    D3D11::StructuredBufferLease m_octreeLevelRecord;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_octreeDispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_octreeCounter;
    MarchingCubes m_mesher;
    MarchingCubes m_accumulator;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

// Records one frame of a node's surface-net mesh into a bake (defined with
// the bake recorder).
void CaptureBakeFrame(RenderContext& ctx, SurfaceNetBakeRecorder& recorder);

} // namespace Halvenmark::Fwd
