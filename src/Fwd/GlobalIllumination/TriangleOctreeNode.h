#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Cameras/UVCameraNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class TriangleOctreeNode;

// Rebuilds or keeps the octree and fills the accelerator boxes.
class TriangleOctreeRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 6000000;
    explicit TriangleOctreeRenderJob(TriangleOctreeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    TriangleOctreeNode* m_node;
};

// Replaces the first layer's baked-shadow image with the traced one.
class TriangleOctreeShadowRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 700;
    explicit TriangleOctreeShadowRenderJob(TriangleOctreeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    TriangleOctreeNode* m_node;
};

// Writes one G-buffer texel per compact cell into the light-cache layer.
class TriangleOctreeGenerateGBufferRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 10;
    explicit TriangleOctreeGenerateGBufferRenderJob(TriangleOctreeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    TriangleOctreeNode* m_node;
};

// Marches the eye rays through the octree and shows each cell's cached
// light.
class TriangleOctreeShowVoxelsRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1000;
    explicit TriangleOctreeShowVoxelsRenderJob(TriangleOctreeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    TriangleOctreeNode* m_node;
};

// Prints the build's figures over the frame.
class TriangleOctreeMetricsRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 77700;
    explicit TriangleOctreeMetricsRenderJob(TriangleOctreeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    TriangleOctreeNode* m_node;
};

// The boxes the glossy tracers test before they enter the octree, in grid
// space, as the constant buffer "BoundingAcceleratorConstantBuffer" lays
// them out.
struct BoundingAcceleratorData
{
    static constexpr uint32_t kMaxBoxes = 32;
    float m_boxes[2 * kMaxBoxes][4];
    uint32_t m_count;
    uint32_t m_pad[3];
};
static_assert(sizeof(BoundingAcceleratorData) == 1040);

// Places a triangle octree in the scene: the node's box (the cube -1..1
// under its world matrix, or under the "Bounding Box" node's) is the grid,
// the linked object nodes (or every element of the capture pass) its
// triangles. Each frame the octree is rebuilt or kept before the G-buffer
// pass; then it can trace the first layer's shadows, light a G-buffer of
// its cells and show that light cache, and print its figures. The tracing
// is the tracer effect's: the built-in one, or an assigned one with the
// same names.
class TriangleOctreeNode : public Scenegraph::Node, public TriangleSceneSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1423;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kLightPrime = 29;
    static constexpr int32_t kManyConnections = 1000;
    // Scene time below which a static octree still rebuilds every frame.
    static constexpr float kStaticSettleTime = 0.1f;
    // Object indices at and above this set no mask bit.
    static constexpr int32_t kObjectIndexLimit = 256;
    static constexpr uint32_t kLightCacheSize = 512;
    // The light-cache layer's G-buffer has one texel per compact cell, laid
    // out like the octree's cell textures.
    static constexpr uint32_t kLightCacheWidth = TriangleOctree::kCellTextureWidth;
    static constexpr uint32_t kLightCacheHeight = TriangleOctree::kCellTextureHeight;
    static constexpr const char* kTracerName = "TriangleOctreeTracer";
    static constexpr const char* kMetricsFont = "Courier New";
    static constexpr uint32_t kMetricsFontHeight = 20;

    TriangleOctreeNode();
    ~TriangleOctreeNode() override;
    TriangleOctreeNode(const TriangleOctreeNode&) = delete;
    TriangleOctreeNode& operator=(const TriangleOctreeNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    TriangleOctree* GetTriangleOctree() { return &m_octree; }
    TriangleScene* GetTriangleScene() override { return &m_octree; }

    // The job bodies.
    void UpdateOctree(RenderContext& ctx, RenderManager* renderManager);
    void RenderShadows(RenderContext& ctx, RenderManager* renderManager);
    void GenerateCellGBuffers(RenderContext& ctx, RenderManager* renderManager);
    void ShowVoxels(RenderContext& ctx, RenderManager* renderManager);
    void RenderMetrics();

    // The world matrix of the box: the last "Bounding Box" node's, else the
    // node's own.
    Core::Matrix BoxWorldMatrix() const;
    // The accelerator boxes of the first 32 connections, through the
    // octree's current world-to-grid transform.
    BoundingAcceleratorData BuildAccelerators() const;
    // Bit (object index mod 32) for every element of the frame that belongs
    // to a linked object node; every bit without links.
    uint32_t AffectingObjectMask(const RenderManager* renderManager) const;
    // The same rule for the links of any input: bit (object index mod 32)
    // of every element of the frame drawn for a linked node, every bit
    // without links.
    static uint32_t LinkedObjectMask(const Core::NodeInput& input, const RenderManager* renderManager);
    // The three lines of the metrics text.
    static std::array<std::string, 3> MetricsLines(const TriangleOctree& octree);
    // The light-cache layer's affecting and excluded lights: the
    // connections of each list that are lights, in connection order.
    void FillLightCacheLights();

    BaseShader* m_tracerShader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedTracerShader;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    Core::Ref<D3D11::ConstantBuffer> m_accelerators;
    int32_t m_dynamic = 1;
    int32_t m_renderShadows = 1;
    int32_t m_hasLightCache = 0;
    int32_t m_showMetrics = 0;
    int32_t m_showVoxels = 0;
    Scenegraph::Envelope m_specularScale{"Specular Scale", 0.0f};
    Core::Vector4 m_ambientColour{0.0f, 0.0f, 0.0f, 0.0f};
    TriangleOctree m_octree;
    // The light cache: a G-buffer of the compact cells that the deferred
    // lighting lights like a view, into its composite. It is never drawn by
    // the scene's passes and never shown in the output.
    RenderLayer m_lightCacheLayer;
    D3D11::RenderTargetLease m_accumulatedIndirectLight;
    // The light-cache layer's camera: a UV camera, so that the layer takes a
    // world-position target and the lighting reads positions from it.
    Scenegraph::UVCameraNode m_lightCacheCamera;
    bool m_isBuilt = false;
    uint32_t m_layerRegistered = 0;
    D3D11::SharedRef<D3D11::BitmapText> m_metricsText;

    Scenegraph::NodeInput m_objectNodesInput{"Object Nodes", kManyConnections};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_acceleratorsInput{"Bounding Accelerators", kManyConnections};
    Scenegraph::NodeInput m_affectingLightsInput{"Affecting Lights", kManyConnections};
    Scenegraph::NodeInput m_excludedLightsInput{"Excluded Lights", kManyConnections};

    Core::Ref<TriangleOctreeRenderJob> m_updateJob;
    Core::Ref<TriangleOctreeShadowRenderJob> m_shadowJob;
    Core::Ref<TriangleOctreeGenerateGBufferRenderJob> m_gbufferJob;
    Core::Ref<TriangleOctreeShowVoxelsRenderJob> m_showVoxelsJob;
    Core::Ref<TriangleOctreeMetricsRenderJob> m_metricsJob;

private:
    void BindLight(const RenderContext& ctx, BaseShader& shader) const;
};

} // namespace Halvenmark::Fwd
