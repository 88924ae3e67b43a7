#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class ExtrudedSplineGeometryNode;

// The extruded spline's pre-render job: generates the node's mesh after
// every node has submitted its draws and before the render passes.
class ExtrudedSplineGeometryRenderJob : public RenderJob
{
public:
    explicit ExtrudedSplineGeometryRenderJob(ExtrudedSplineGeometryNode* node) : m_node(node) {}

    int32_t GetOrder() override { return 1; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    ExtrudedSplineGeometryNode* m_node = nullptr;
};

// The extruded spline: a circular cross-section (or, with two radial
// segments, a flat ribbon) swept along the curves of the spline nodes and
// node trails on its "Spline Sources", generated on the GPU every frame and
// drawn as a material surface, with its edges as lines when asked, and
// deformed by the deformer nodes below it. Geometry inputs read the tube
// through `m_geometry`.
class ExtrudedSplineGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2203;
    static constexpr uint32_t kSplinePrime = 1553;
    static constexpr uint32_t kTrailPrime = 2083;
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kMultiMaterialPrime = 1871;
    static constexpr int32_t kConnectionLimit = 1000;
    static constexpr int32_t kMinimumSegments = 2;
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // Fade durations and the visible age are never taken below these.
    static constexpr float kMinimumFadeDuration = 0.01f;
    static constexpr float kMinimumVisibleAge = 0.1f;
    static constexpr int kRenderJobAssertionLine = 198;

    ExtrudedSplineGeometryNode();
    ~ExtrudedSplineGeometryNode() override;
    ExtrudedSplineGeometryNode(const ExtrudedSplineGeometryNode&) = delete;
    ExtrudedSplineGeometryNode& operator=(const ExtrudedSplineGeometryNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override;
    // What a geometry input asks for: the deformers' work on the generated
    // mesh, done once for each generation.
    void RunDeformerPass(RenderContext& ctx) override;

    BaseShader* GetGeneratorShader();
    // Sizes and takes the mesh buffers for this frame; none when no source
    // brings at least two points.
    void AllocateBuffers();
    // The GPU generation, run by the render job.
    void GenerateGeometry(RenderContext& ctx, RenderManager* manager);
    // Runs the deformer children on the generated mesh; false when none
    // was found.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* manager);
    HalvenmarkResource::MaterialParameters* ResolveMaterial(RenderContext& ctx);
    // Minimum x, y, z, then maximum x, y, z of the surface geometry.
    void GetLocalBounds(float out[6]) const;

    BaseGeometry* GetDrawGeometry() const { return m_drawGeometry.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    ExtrudedSplineGeometryRenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    BaseShader* GetDefaultGeneratorShader() const { return m_defaultGeneratorShader.Get(); }

    Scenegraph::NodeInput m_splineSources{"Spline Sources", kConnectionLimit};
    Scenegraph::NodeInput m_materialInput{"Material", kConnectionLimit};

    Scenegraph::Envelope m_radius{"Radius", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_maxVisibleAge{"Max Visible Age", 5.0f};
    Scenegraph::Envelope m_fadeFrontDuration{"Fade Front Duration", 0.2f};
    Scenegraph::Envelope m_fadeBackDuration{"Fade Back Duration", 1.0f};

    int32_t m_radialSegments = 4;
    int32_t m_splineSegments = 1000;
    int32_t m_drawTriangles = 1;
    int32_t m_fadeAlpha = 0;
    int32_t m_fadeScale = 0;
    int32_t m_useSplineColours = 0;

    // The effect the generation runs with (a user's, or the default).
    BaseShader* m_generatorShader = nullptr;
    HalvenmarkResource::MaterialParameters m_material{false};
    HalvenmarkResource::LineParameters m_lineParameters;

    // The generated mesh; V = R (S + 1) n vertices, T = 2 S R n triangles.
    D3D11::StructuredBufferLease m_positionBuffer;
    D3D11::StructuredBufferLease m_previousPositionBuffer;
    D3D11::StructuredBufferLease m_normalBuffer;
    D3D11::StructuredBufferLease m_uvBuffer;
    D3D11::StructuredBufferLease m_colourBuffer;
    D3D11::StructuredBufferLease m_triangleIndexBuffer;
    D3D11::StructuredBufferLease m_lineIndexBuffer;
    D3D11::StructuredBufferLease m_wingedEdgeBuffer;
    D3D11::StructuredBufferLease m_polygonOffsetCountBuffer;
    D3D11::IndexBufferLease m_renderTriangleIndexBuffer;
    D3D11::IndexBufferLease m_renderLineIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_indexCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_lineIndexCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cornerCountBuffer;
    int32_t m_triangleCount = 0;
    int32_t m_vertexCount = 0;
    // The segments and rows the mesh was sized for: the generation keeps to
    // them whatever changed since.
    int32_t m_allocatedRadial = 0;
    int32_t m_allocatedSegments = 0;
    int32_t m_allocatedRows = 0;

    // The context's geometry bindings as the node's last draw left them.
    ObjectDeformContext m_geometryBindings;

private:
    // What a scan of the sources found.
    struct SourceScan
    {
        int32_t m_sources = 0;
        uint64_t m_capacity = 0;
        // The points the copy pass will bring: trails from their first
        // visible point on.
        uint64_t m_points = 0;
        Core::BoundingBox m_bounds;
        D3D11::Texture* m_ramp = nullptr;
    };

    SourceScan ScanSources(float clockAge) const;
    float TailAge() const;
    bool TakeBuffers(uint32_t vertices, uint32_t triangles);
    void ReleaseMesh();
    void WriteCounts(uint32_t vertices, uint32_t triangles);
    void FillHandOver();
    void SetDrawnCounts(uint32_t triangles);
    uint32_t CopyPoints(RenderContext& ctx, BaseShader& shader, int32_t& looping, int32_t& isTrail, float& tailTime);
    void RunGeneration(RenderContext& ctx, BaseShader& shader, const SourceScan& scan, int32_t S);
    bool RunDeformerChildren(RenderContext& ctx);
    void FillBindings(RenderContext& ctx);
    void SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                       const HalvenmarkResource::MaterialParameters& material);
    void SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                     const HalvenmarkResource::MaterialParameters& material);

    D3D11::SharedRef<BaseShader> m_defaultGeneratorShader;
    D3D11::SharedRef<BaseShader> m_deformShader;
    DefaultShaderInstance m_materialShader;
    Core::Ref<BaseGeometry> m_drawGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<ExtrudedSplineGeometryRenderJob> m_renderJob;
    BoundingBoxRenderer m_boundingBoxRenderer;
    // Set once the deformers have run over the mesh generated last.
    bool m_meshDeformed = false;
};

} // namespace Halvenmark::Fwd
