#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class RawBuffer;
class StructuredBuffer;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class OctreeRaytracerNode;
class RenderLayer;
class TriangleOctreeNode;

// Runs its tracer's render operation after the G-buffer pass.
class OctreeRaytracerRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit OctreeRaytracerRenderJob(OctreeRaytracerNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    OctreeRaytracerNode* m_node;
};
using CSGRaytracerRenderJob = OctreeRaytracerRenderJob;
using TransparencyRaytracerRenderJob = OctreeRaytracerRenderJob;

// What the CSG and transparency tracers share: their inputs and envelope,
// the octree they trace (a linked Triangle Octree node's, else their own,
// built once from the frame's elements), the light buffer an assigned
// effect may read, the indirect dispatches over ray buffers, and the
// composite that replaces the layer's picture with the traced colours.
class OctreeRaytracerNode : public Scenegraph::Node
{
public:
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr uint32_t kRayBytes = 32;
    static constexpr uint32_t kRayHitBytes = 16;
    static constexpr uint32_t kOutputBytes = 16;

    ~OctreeRaytracerNode() override;
    OctreeRaytracerNode(const OctreeRaytracerNode&) = delete;
    OctreeRaytracerNode& operator=(const OctreeRaytracerNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    // "Cut Objects", "Triangle Octree", "Bounding Box", "Skybox", then the
    // base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void RenderRays(RenderContext& ctx, RenderManager* renderManager) = 0;

    void SetOctreeShader(BaseShader* shader);
    // Bit (object index mod 32) of every element of the frame drawn for a
    // linked cut object; 0 without any.
    uint32_t CutObjectMask(const RenderManager& renderManager) const;
    TriangleOctreeNode* LinkedOctreeNode() const;

    Core::Ref<OctreeRaytracerRenderJob> m_renderJob;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    TriangleOctree m_octree;
    bool m_octreeBuilt = false;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_rayCountBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_lightBuffer;
    // Bound as the environment while no skybox is linked: black, so that
    // rays leaving the scene add nothing.
    Core::Ref<D3D11::TextureArray> m_emptySkybox;
    // Render operations run since construction, for checks.
    uint32_t m_renderCount = 0;

    Scenegraph::NodeInput m_cutObjectsInput{"Cut Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};

protected:
    OctreeRaytracerNode(const char* effectKey, const uint8_t* blob, size_t blobSize);

    // The frame's set-up; null when nothing is traced this frame.
    struct Frame
    {
        RenderLayer* layer = nullptr;
        TriangleOctree* octree = nullptr;
        D3D11::RenderTargetCache* cache = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    // The octree, the parameters, the light buffer; false when nothing is
    // to be traced. `depthSized` takes the size of the layer's depth target
    // rather than the viewport's.
    bool SetUp(RenderContext& ctx, RenderManager* renderManager, bool depthSized, Frame& frame);
    // The ray buffer's count into the dispatch arguments.
    void PrepareIndirect(RenderContext& ctx, D3D11::StructuredBuffer& rays);
    bool Run(RenderContext& ctx, const char* technique, uint32_t x, uint32_t y);
    bool RunIndirect(RenderContext& ctx, const char* technique);
    // The output buffer drawn into a target of the layer's composite format
    // that becomes the layer's composite.
    void Finish(RenderContext& ctx, const Frame& frame, D3D11::StructuredBuffer& output);
    void Unbind(const char* semantic);
    void UnbindWritable(const char* semantic);
    void ClearFrameParameters();
};

// Mirror surfaces with constructive solid geometry: "Cut Objects" are
// subtracted from the others; primary rays adaptively refined, three
// bounces, the skybox behind.
class CSGRaytracer : public OctreeRaytracerNode
{
public:
    static constexpr const char* kEffectName = "CSGRaytracer";
    static constexpr uint32_t kSubdivision = 4;
    static constexpr uint32_t kBounces = 3;
    CSGRaytracer();
    void RenderRays(RenderContext& ctx, RenderManager* renderManager) override;
};

// See-through layered shells from each pixel's opaque surface on.
class TransparencyRaytracer : public OctreeRaytracerNode
{
public:
    static constexpr const char* kEffectName = "TransparencyRaytracer";
    TransparencyRaytracer();
    void RenderRays(RenderContext& ctx, RenderManager* renderManager) override;
};

} // namespace Halvenmark::Fwd
