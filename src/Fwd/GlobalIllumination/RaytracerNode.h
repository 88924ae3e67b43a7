#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
}

namespace Halvenmark::Fwd {

class BoundingBoxHierarchy;
class RayGrid;

// Lights the triangles of one object layer by ray tracing and draws the
// result over the frame. A cache of 256 x 256 surface points laid over the
// triangles is lit by one sphere light and then by up to 16 bounces; the
// lighting goes into a front and a back illumination texture. Then every
// pixel's visible surface is rasterised into a first-hit target and a trace
// pass walks rays from those hits through a 32^3 triangle grid into an
// accumulation buffer that persists across frames. The programs are the
// user's: the "Shader" effect (the base's shader) runs the passes, the grid
// effect builds the grid; the node fixes the technique and parameter names
// and the order. It does not join the post chain: its job runs before pass
// 1 and draws into whatever target is bound then. Render thread only.
class RaytracerNode : public BasePostProcessNode
{
public:
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kLightNodePrime = 29;
    static constexpr int32_t kManyConnections = 1000;
    static constexpr int32_t kTransparentPassId = 1;
    static constexpr int32_t kJobOrder = 90000;
    static constexpr int32_t kMaxBounces = 16;
    // The point cache: one point a texel of a 256 x 256 atlas, lit by
    // 32 x 32 groups.
    static constexpr uint32_t kCacheSide = 256;
    static constexpr uint32_t kCachePoints = kCacheSide * kCacheSide;
    static constexpr uint32_t kPointBytes = 32;
    static constexpr uint32_t kCacheGroups = 32;
    static constexpr uint32_t kAccumulationBytes = 16;
    // The trace runs one group a whole 8 x 8 tile of the frame.
    static constexpr uint32_t kTraceTileSide = 8;
    // The grid view: twelve triangles for each of the 32^3 cells.
    static constexpr uint32_t kGridViewPrimitives = 12u * 32u * 32u * 32u;
    static constexpr uint32_t kGridResolution = 32;
    static constexpr float kMinSphereRadius = 1.0e-4f;
    static constexpr uint32_t kSeedModulus = 151051;
    // The first-hit target's clear: a far distance and no triangle.
    static constexpr float kFarDistance = 1000.0f;
    static constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;

    // The one light the cache and the trace are lit by.
    struct SphereLight
    {
        Core::Vector3 m_position{0.0f, 0.0f, 0.0f};
        float m_radius = 1.0f;
        Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    };

    RaytracerNode();
    ~RaytracerNode() override;
    RaytracerNode(const RaytracerNode&) = delete;
    RaytracerNode& operator=(const RaytracerNode&) = delete;

    // Follows the linked object's layer (new structures when it changes)
    // and queues the job among pass 1's pre-jobs while there is one.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Objects", "Lights", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // One frame: the grid, the lit point cache with its bounces, the first
    // hits, the trace and the draws. Nothing without both effects and a
    // grid.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // ---- rules -----------------------------------------------------------------------
    // "Num Bounces" as the node runs it: 0..16.
    static int32_t HeldBounceCount(int32_t bounces);
    // The next seed of the one the last execution used.
    static uint32_t NextSeed(uint32_t seed);
    // Trace groups along a side of the frame, whole tiles only.
    static uint32_t TraceGroups(uint32_t pixels) { return pixels / kTraceTileSide; }
    // The first "Lights" link when it is a light, else the defaults: the
    // origin, radius 1, white.
    SphereLight LinkedLight() const;

    BoundingBoxHierarchy* GetHierarchy() const { return m_hierarchy.get(); }
    RayGrid* GetRayGrid() const { return m_rayGrid.get(); }
    const HalvenmarkResource::ObjectLayer* GetTrackedLayer() const { return m_objectLayer; }
    D3D11::StructuredBuffer* GetAccumulationBuffer() const { return m_accumulationBuffer.Get(); }
    BaseGeometry* GetTriangleGeometry() const { return m_triangleGeometry.Get(); }
    BaseGeometry* GetGridGeometry() const { return m_gridGeometry.Get(); }

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_lightsInput{"Lights", kManyConnections};
    int32_t m_numBounces = 0;
    uint32_t m_randomSeed = 1;
    // The "Grid Shader" effect; not owned.
    BaseShader* m_gridShader = nullptr;
    // Hierarchy builds since construction, for checks.
    uint32_t m_structureBuilds = 0;

private:
    struct CacheTargets;

    // Step 1 of a submission: new structures for a new layer, none for no
    // layer, the old ones while the first link is no object node.
    void TrackObjectLayer();
    void BindFrameParameters(BaseShader& shader, RenderManager* renderManager);
    bool IlluminatePointCache(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                              CacheTargets& targets);
    void RunBounces(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, CacheTargets& targets,
                    D3D11::StructuredBufferLease& points);
    void BlurLighting(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                      CacheTargets& targets);
    // The frame's accumulation buffer: the held one while the frame keeps
    // its pixel count, else a new one, cleared.
    D3D11::StructuredBuffer* AccumulationBufferFor(D3D11::RenderTargetCache& cache, uint32_t width,
                                                   uint32_t height);
    D3D11::RenderTargetLease RenderFirstHits(RenderContext& ctx, BaseShader& shader,
                                             D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height);
    void TraceAndDraw(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, uint32_t width,
                      uint32_t height);

    const HalvenmarkResource::ObjectLayer* m_objectLayer = nullptr;
    std::unique_ptr<BoundingBoxHierarchy> m_hierarchy;
    std::unique_ptr<RayGrid> m_rayGrid;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_gridGeometry;
    D3D11::StructuredBufferLease m_accumulationBuffer;
    uint32_t m_accumulationPixels = 0;
};

} // namespace Halvenmark::Fwd
