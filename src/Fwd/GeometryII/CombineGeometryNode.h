#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class ShaderTechnique;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class CombineGeometryNode;
class RenderElement;

// The combine node's work of one frame, run before the render passes so
// that every source has submitted its elements and the node's own elements
// wait to be given their buffers.
class CombineGeometryRenderJob : public RenderJob
{
public:
    explicit CombineGeometryRenderJob(CombineGeometryNode& node) : m_node(node) {}

    int32_t GetOrder() override { return 1; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

private:
    CombineGeometryNode& m_node;
};

// One copy of one source's geometry: the resolved description, the clone
// buffers of the element that drew it and that element, and what the
// source's deform context carries beyond the description.
struct CombineGeometrySource
{
    ObjectGeometryDesc m_desc;
    CloneInstanceBuffers m_cloneInstances;
    RenderElement* m_element = nullptr;
    D3D11::StructuredBuffer* m_cornerNormals = nullptr;
    D3D11::StructuredBuffer* m_vertexNormals = nullptr;
    D3D11::StructuredBuffer* m_cornerUvs = nullptr;
    D3D11::StructuredBuffer* m_vertexUvs = nullptr;
    D3D11::StructuredBuffer* m_tangents = nullptr;
    D3D11::StructuredBuffer* m_colours = nullptr;
    D3D11::StructuredBuffer* m_wingedEdges = nullptr;
    D3D11::StructuredBuffer* m_edgeCountBuffer = nullptr;

    // The clone records the entry is copied for: its clone capacity, or 1.
    uint32_t Copies() const;
};

// "Combine Geometry": merges the geometry of its sources (nodes linked to
// "Geometry Sources", the objects below linked cloners, and the geometry
// nodes below itself) into one world-space mesh on the GPU, clones expanded
// into separate copies, and draws it with its own material, its edges as
// lines when asked. The CPU knows only upper bounds of the sizes; the exact
// counts stay in GPU counters that drive indirect draws. Other geometry
// consumers can gather the result.
class CombineGeometryNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2153;
    static constexpr int32_t kConnectionLimit = 1000;
    // The largest totals the mesh is made for; more are cut to them.
    static constexpr uint32_t kMaxElements = 0x200000;
    // Set in every capacity, so each buffer holds at least this many.
    static constexpr uint32_t kCapacityBit = 0x4000;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr uint32_t kMaxDispatchElements = 0x400000;
    static constexpr uint32_t kMaxLineIndices = 16777216;
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // The assertion line a node without its job reports.
    static constexpr int kRenderJobLine = 230;

    // The capacity a clamped total is given: the total with bit 14 set.
    static uint32_t CapacityFor(uint32_t total) { return total | kCapacityBit; }
    // The groups covering `count` elements, folded into rows: x halved
    // (rounded up) and y doubled until x fits one dispatch axis.
    struct Groups
    {
        uint32_t m_x = 0;
        uint32_t m_y = 1;
    };
    static Groups FoldGroups(uint32_t count);

    CombineGeometryNode();
    ~CombineGeometryNode() override;
    CombineGeometryNode(const CombineGeometryNode&) = delete;
    CombineGeometryNode& operator=(const CombineGeometryNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The effect the copy passes run with.
    BaseShader* GetGeneratorShader() const
    {
        return m_generatorShader ? m_generatorShader : m_defaultGeneratorShader.Get();
    }
    BaseShader* GetDefaultGeneratorShader() const { return m_defaultGeneratorShader.Get(); }

    // Refills the hidden input from "Geometry Sources" and the children.
    void RebuildSourceList();
    // Connects, depth first, every descendant of `node` the hidden input
    // accepts.
    void AddAcceptedDescendants(Scenegraph::BaseNode& node);
    HalvenmarkResource::MaterialParameters* ResolveMaterial(RenderContext& ctx);
    // Every mesh buffer and counter back to the cache.
    void ReleaseBuffers();
    // The job's work.
    void CombineGeometry(RenderContext& ctx, RenderManager* manager);
    // Runs the deformer children over copies of the mesh and copies the
    // result back; false when nothing deformed it.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* manager);

    bool HasGeometry() const { return m_positionBuffer.Get() != nullptr; }
    const std::vector<CombineGeometrySource>& GetSources() const { return m_sources; }
    CombineGeometryRenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArgs.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDrawIndexedArguments() const { return m_drawIndexedArgs.Get(); }
    // The capacities of the current mesh: vertices, triangles, edges.
    uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    uint32_t GetTriangleCapacity() const { return m_triangleCapacity; }
    uint32_t GetEdgeCapacity() const { return m_edgeCapacity; }
    const Core::BoundingBox& GetStoredBounds() const { return m_bounds; }

    ObjectNodeInput m_geometrySources{"Geometry Sources", kConnectionLimit};
    ObjectNodeInput m_hiddenSources{"Geometry Sources (Hidden Input)", kConnectionLimit};
    Scenegraph::NodeInput m_materialInput{"Material", kConnectionLimit};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};

    // A user effect for the copy passes; null takes the built-in one.
    BaseShader* m_generatorShader = nullptr;
    HalvenmarkResource::MaterialParameters m_material{false};
    HalvenmarkResource::LineParameters m_lineParameters;

    // The combined mesh (see the job), from the render-target cache.
    D3D11::StructuredBufferLease m_positionBuffer;
    D3D11::StructuredBufferLease m_normalBuffer;
    D3D11::StructuredBufferLease m_tangentBuffer;
    D3D11::StructuredBufferLease m_colourBuffer;
    D3D11::StructuredBufferLease m_uvBuffer;
    D3D11::StructuredBufferLease m_vertexUvBuffer;
    D3D11::StructuredBufferLease m_indexBuffer;
    D3D11::StructuredBufferLease m_polygonOffsetCountBuffer;
    D3D11::StructuredBufferLease m_wingedEdgeBuffer;
    D3D11::IndexBufferLease m_lineIndexBuffer;
    // Running totals in the first element: vertices, triangle corners,
    // triangles, line indices, edges.
    D3D11::StructuredBufferLease m_vertexCountBuffer;
    D3D11::StructuredBufferLease m_indexCountBuffer;
    D3D11::StructuredBufferLease m_triangleCountBuffer;
    D3D11::StructuredBufferLease m_lineIndexCountBuffer;
    D3D11::StructuredBufferLease m_edgeCountBuffer;

    // What geometry consumers read of the mesh, and the bindings of the
    // node's last patched element for those that gather it deformed.
    GeometryBuffers m_handOver;
    ObjectDeformContext m_geometryBindings;

private:
    struct Techniques;

    void TakeDefaultGeneratorShader();
    bool TakeBuffers(uint32_t vertices, uint32_t triangles, uint32_t edges);
    void ClearCounters();
    void GatherSources(RenderContext& ctx, RenderManager* manager, Core::BoundingBox& box);
    void AddSourceEntries(RenderManager* manager, Core::BaseNode& source, const ObjectGeometryDesc& desc,
                          const ObjectDeformContext& resolved);
    void BindOutputs(BaseShader& shader);
    void BindSource(BaseShader& shader, const CombineGeometrySource& source);
    void CopySource(RenderContext& ctx, BaseShader& shader, const CombineGeometrySource& source,
                    const Techniques& techniques);
    void DispatchIndirect(RenderContext& ctx, BaseShader& shader, D3D11::ShaderTechnique* technique);
    void DispatchDirect(RenderContext& ctx, BaseShader& shader, D3D11::ShaderTechnique* technique,
                        uint32_t count);
    void UnbindAll(BaseShader& shader);
    void FillHandOver();
    void PatchElements(RenderManager* manager, bool combined);
    void SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                       const HalvenmarkResource::MaterialParameters& material);
    void SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                     const HalvenmarkResource::MaterialParameters& material);
    bool FindDeformers(RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_defaultGeneratorShader;
    D3D11::SharedRef<BaseShader> m_deformEffect;
    BaseShader* m_deformShader = nullptr;
    DefaultShaderInstance m_materialShader;
    std::vector<CombineGeometrySource> m_sources;
    Core::Ref<CombineGeometryRenderJob> m_renderJob;
    Core::Ref<BaseGeometry> m_geometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawIndexedArgs;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::BoundingBox m_bounds;
    uint32_t m_vertexCapacity = 0;
    uint32_t m_triangleCapacity = 0;
    uint32_t m_edgeCapacity = 0;
};

} // namespace Halvenmark::Fwd
