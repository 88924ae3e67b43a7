#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/GPUSort.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class Voronoi2DNode;

// Rebuilds or updates the Voronoi 2D mesh before the G-buffer pass.
class Voronoi2DOperation : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;

    explicit Voronoi2DOperation(Voronoi2DNode* node) : m_postProcess(node) {}

    // Runs the node's tessellation; an assertion without a node.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return m_order; }

    Voronoi2DNode* m_postProcess = nullptr;
    int32_t m_order = kOrder;
};

// The particles of a GPU particle system as the vertices of a Delaunay mesh
// inside a bounding box, triangulated on the GPU in one thread group and
// drawn as flat-coloured facets. The mesh is rebuilt every frame or every
// "Update Tessellation Time" seconds; in between its vertices follow their
// particles, or an optical-flow image, with the connectivity kept.
class Voronoi2DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1721;
    static constexpr const char* kComputeEffectName = "Delaunay2DShader";
    static constexpr const char* kRenderEffectName = "DelaunayRenderShader";
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kGradientPrime = 607;
    static constexpr uint32_t kObjectDeformerPrime = 499;
    static constexpr int32_t kMaxMaterialLinks = 1000;
    // The first point-buffer entries are the corners of the enclosing
    // triangle; the particle points follow.
    static constexpr uint32_t kSuperTriangleEntries = 3;
    static constexpr uint32_t kExtraPointEntries = 16;
    static constexpr uint32_t kPointBytes = 16;
    static constexpr uint32_t kKeyValueBytes = 8;
    static constexpr uint32_t kNoParticle = 0xFFFFFFFFu;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr uint32_t kTriangleSlots = 131072;
    static constexpr uint32_t kEdgeSlots = 131072;
    static constexpr uint32_t kTriangleBytes = 40;
    static constexpr uint32_t kEdgeBytes = 16;
    static constexpr uint32_t kScratchEntries = 131072;
    static constexpr uint32_t kVertexEdgeBytes = 16;
    static constexpr uint32_t kIndexBufferBytes = 262144;
    // Whole triangles the index buffer holds; the output stops there.
    static constexpr uint32_t kMaxOutputTriangles = kIndexBufferBytes / 12;
    static constexpr uint32_t kMeshPrimitiveCount = 65536;
    static constexpr uint32_t kSampleCount = 32;
    static constexpr float kKeyRange = 131072.0f;
    static constexpr float kMinSeparation = 0.0045f;
    static constexpr float kBoundsScale = 4.0f;
    // The countdown restarts while the timeline is at its start.
    static constexpr float kStartContextTime = 0.001f;
    static constexpr float kStartResolvedTime = 0.05f;
    static constexpr float kLineAlphaThreshold = 0.0001f;
    static constexpr float kSubdivisionThreshold = 1.001f;
    static constexpr int32_t kSceneTriangleStride = 16384;
    static constexpr int32_t kMaxBlendIndex = 11;

    // The pass kinds the mesh answers besides the render manager's ids.
    static constexpr int32_t kPointGenerationPass = -24;
    static constexpr int32_t kShadowPass = 3;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kTransparentPass = 1;
    static constexpr int32_t kTriangleCapturePass = -15;

    enum class Topology : uint8_t
    {
        kTriangleList,
        kPatchList,
        kCompute,
    };
    // What one pass draws: a technique (null for none) and its topology.
    struct PassTechnique
    {
        const char* m_technique = nullptr;
        Topology m_topology = Topology::kTriangleList;
    };

    Voronoi2DNode();
    ~Voronoi2DNode() override;
    Voronoi2DNode(const Voronoi2DNode&) = delete;
    Voronoi2DNode& operator=(const Voronoi2DNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // Queues the tessellation job and adds the mesh (and line) elements.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The whole GPU update of the mesh for one frame.
    void GenerateTessellation(RenderContext& ctx);
    // Hands the vertex and normal buffers to every object-deformer child.
    void ApplyDeformers(RenderContext& ctx);
    // Binds and draws the mesh for one pass.
    void RenderMesh(RenderContext& ctx, int32_t passKind);
    static bool RenderElementCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                                      RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    // The effects in use: the wrapper's, else the built-in ones (taken on
    // first use); null when neither can be had.
    BaseShader* GetComputeEffect();
    BaseShader* GetRenderEffect();

    // The countdown step of the traversal: reset at the timeline's start,
    // then lowered by the frame step.
    void AdvanceCountdown(float contextTime, float timeStep);
    // The points a frame uses of `particleCount` slots.
    uint32_t PointCount(uint32_t particleCount) const;
    // The sort key of a particle with `life` left of `totalLife`.
    static uint32_t SortKey(float life, float totalLife);
    // The n-th value of the sample hash, in [0, 1).
    static float SampleValue(uint32_t n);
    // The bounds transform: the "Bounding Box" node's world matrix, else a
    // scaling by 4.
    Core::Matrix BoundsTransform() const;
    // The triangulation runs as passes of a bounded amount of work, each a
    // dispatch of its own, so that no single dispatch grows with the square
    // of the point count. Work is counted in a thread's loop steps: an
    // insertion scans every triangle slot in use (at most two more for each
    // entry before it) plus a bounded number of steps over its cavity.
    static constexpr uint32_t kPassSteps = 32768;
    static constexpr uint32_t kInsertionSteps = 48;
    static uint32_t InsertionSteps(uint32_t entry);
    // The end of the pass that starts at entry `first` of [first, last).
    static uint32_t TriangulationPassEnd(uint32_t first, uint32_t last);
    // The technique and topology of a pass kind.
    PassTechnique ChoosePassTechnique(int32_t passKind, int32_t transparencyMode) const;
    bool IsSubdivided() const { return m_subdivisionAmount.m_currentValue >= kSubdivisionThreshold; }

    const Core::Vector4* GetBarycentricSamples() const { return m_barycentricSamples; }
    D3D11::StructuredBuffer* GetPointBuffer() const { return m_pointBuffer; }
    D3D11::StructuredBuffer* GetNormalBuffer() const { return m_normalBuffer; }
    D3D11::StructuredBuffer* GetColourBuffer() const { return m_colourBuffer; }
    D3D11::StructuredBuffer* GetPointIndexBuffer() const { return m_pointIndexBuffer; }
    D3D11::StructuredBuffer* GetSortedKeyBuffer() const { return m_sortedKeyBuffer.Get(); }
    D3D11::IndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArguments.Get(); }
    BaseGeometry* GetMeshGeometry() const { return m_meshGeometry.Get(); }
    float GetCountdown() const { return m_countdown; }
    void SetCountdown(float seconds) { m_countdown = seconds; }
    uint32_t GetPointCount() const { return m_pointCount; }
    // The tessellation job, queued again each frame.
    Voronoi2DOperation* GetJob() const { return m_job.Get(); }

    Scenegraph::NodeInput m_material{"Material", kMaxMaterialLinks};
    Scenegraph::NodeInput m_particleNode{"Particle Node", Core::kSingleLinkInput};
    ImageNodeInput m_videoNode{"Video Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_gradientNode{"Gradient Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_opticalFlow{"Optical Flow", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_boundingBox{"Bounding Box", Core::kSingleLinkInput};
    ImageNodeInput m_depthVideoNode{"Depth Video Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_edgeLengthThreshold{"Edge Length Threshold", 1000.0f};
    Scenegraph::Envelope m_updateTessellationTime{"Update Tessellation Time", 0.0f};
    Scenegraph::Envelope m_subdivisionAmount{"Subdivision Amount", 0.0f};
    Scenegraph::Envelope m_alphaThreshold{"Alpha Threshold", 0.0f};
    Scenegraph::Envelope m_lineAlpha{"Line Alpha", 0.0f};
    Scenegraph::Envelope m_constantColourBlend{"Constant Colour Blend", 0.0f};
    Scenegraph::Envelope m_depthDisplaceAmount{"Depth Displace Amount", 0.1f};
    Scenegraph::Envelope m_opticalFlowAmount{"Optical Flow Amount", 1.0f};

    // From the wrapper: the "Shader" and "Render Shader" effects (borrowed,
    // null for the built-in ones), the skip count (never negative), the
    // alpha culling switch and the colour source (0 points, 1 video).
    BaseShader* m_computeShader = nullptr;
    BaseShader* m_renderShader = nullptr;
    int32_t m_particlesToSkip = 0;
    int32_t m_cullTrianglesByAlpha = 0;
    int32_t m_colourSource = 0;

private:
    // The particle state of the linked system, last link winning.
    struct ParticleSource
    {
        D3D11::StructuredBuffer* m_positions = nullptr;
        D3D11::StructuredBuffer* m_velocities = nullptr;
        D3D11::StructuredBuffer* m_colours = nullptr;
        D3D11::StructuredBuffer* m_properties = nullptr;
        D3D11::StructuredBuffer* m_materials = nullptr;
        uint32_t m_count = 0;
    };

    void MakeBarycentricSamples();
    bool EnsureArgumentBuffers();
    ParticleSource FindParticleSource() const;
    void BindBounds(BaseShader& shader) const;
    void SortParticles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
    bool MakePoints(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
    void UpdatePoints(RenderContext& ctx, BaseShader& shader);
    void Triangulate(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
    void UnbindComputeBuffers(BaseShader& shader);
    void ReleaseBuffers();

    void SubmitMesh(RenderContext& ctx, RenderManager& manager, BaseShader& renderEffect);
    void BindMeshParameters(RenderContext& ctx, BaseShader& shader);
    void BindGradients(RenderContext& ctx, BaseShader& shader);
    void DrawViews(RenderContext& ctx, BaseShader& shader, int32_t passKind, const PassTechnique& pass);

    D3D11::Texture* FallbackVideoTexture();

    Core::Vector4 m_barycentricSamples[kSampleCount];
    Core::Ref<Voronoi2DOperation> m_job;
    Core::Ref<BaseGeometry> m_meshGeometry;
    D3D11::SharedRef<BaseGeometry> m_pointGeometry;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    D3D11::SharedRef<BaseShader> m_builtInCompute;
    D3D11::SharedRef<BaseShader> m_builtInRender;
    D3D11::SharedRef<D3D11::Texture> m_fallbackVideo;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    GPUSort m_sorter;

    D3D11::StructuredBufferLease m_pointBuffer;
    D3D11::StructuredBufferLease m_normalBuffer;
    D3D11::StructuredBufferLease m_colourBuffer;
    D3D11::StructuredBufferLease m_pointIndexBuffer;
    D3D11::StructuredBufferLease m_sortedKeyBuffer;
    D3D11::IndexBufferLease m_indexBuffer;

    uint32_t m_pointCount = 0;
    float m_countdown = 0.0f;
    bool m_rebuildDue = false;
};

} // namespace Halvenmark::Fwd
