/*
 * Ray traces the triangles of one linked object layer under one sphere light and draws the result
 * into the target bound when the job runs. SubmitRenderJobs follows the layer and queues the job;
 * Execute then generates the grid, lights a cache of surface points, adds bounces, rasterises
 * first hits, traces from them and draws. The passes hand data on through named effect parameters,
 * so the order of binding, drawing and unbinding matters as much as the order of passes. Most
 * resources are leases that end with their scope, while the accumulation buffer stays with the
 * node between frames.
 */
#include "Fwd/GlobalIllumination/RaytracerNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Core/Math/Matrix.h"
#include "Core/System/NodeInput.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;
// The number Direct3D 11 gives its triangle list topology.
constexpr uint32_t kTriangleList = 4;

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// An uncleared target holds whatever was left in it, so it must be drawn before it is read. The
// accumulation pair and the atlas ask for the clear; the lighting pair and the blur temporary do
// not.
D3D11::RenderTargetLease LeaseCacheTarget(D3D11::RenderTargetCache& cache, Format format, bool cleared)
{
    D3D11::RenderTargetLease target =
        cache.LeaseRenderTarget(RaytracerNode::kCacheSide, RaytracerNode::kCacheSide, format, 1);
    if (target && cleared)
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return target;
}

// One screen-space pass: the targets pushed with a viewport of the first
// one's full size, the geometry drawn with the technique, popped. A
// technique the effect lacks skips the pass.
void DrawPass(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry* geometry,
              D3D11::RenderTarget* const* targets, uint32_t count, D3D11::DepthStencil* depth = nullptr)
{
    RenderServices* services = ctx.Services();
    // SelectTechnique stands last in the chain, so the effect's technique is touched only when the
    // other conditions hold.
    if (!services || !geometry || count == 0 || !targets[0] || !SelectTechnique(shader, technique))
        return;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Nothing was pushed on this path, so there is nothing to pop.
    if (!stack.Push(targets, count, depth, false))
        return;
    // The cache passes draw into 256 x 256 targets and the first-hit pass into one of the frame's
    // size, so an inherited viewport would not fit both.
    Platform::Gpu::Viewport viewport;
    viewport.width = float(targets[0]->m_desc.width);
    viewport.height = float(targets[0]->m_desc.height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    (void)geometry->Draw(ctx, &shader);
    // Applying the popped state puts the outer targets back on the device. The targets just drawn
    // are then free to be read as textures, and the final draws of TraceAndDraw land in the
    // frame's own target.
    if (stack.Pop())
        (void)stack.Apply();
}

// A compute technique over the point cache, when the effect has it.
void DispatchOverCache(RenderContext& ctx, BaseShader& shader, D3D11::ShaderTechnique* technique)
{
    if (!technique)
        return;
    shader.SetTechnique(technique);
    // With 256 points and 32 groups along a side, one group answers for 8 x 8 points.
    shader.Dispatch(ctx, RaytracerNode::kCacheGroups, RaytracerNode::kCacheGroups, 1);
}

} // namespace

// The point cache's targets of one execution: the accumulated front and
// back illumination, the lighting of the latest pass, and the atlas.
struct RaytracerNode::CacheTargets
{
    // Execute holds the struct on its stack, so the illumination textures outlive the trace and
    // the screen draws that follow the cache passes.
    D3D11::RenderTargetLease m_backAccumulation;
    D3D11::RenderTargetLease m_frontAccumulation;
    D3D11::RenderTargetLease m_lightingFront;
    D3D11::RenderTargetLease m_lightingBack;
    D3D11::RenderTargetLease m_atlas;

    bool Complete() const
    {
        return m_backAccumulation && m_frontAccumulation && m_lightingFront && m_lightingBack && m_atlas;
    }
};

// Both geometries start without counts from here; Execute and TraceAndDraw set the primitive and
// vertex counts just before the draws that need them.
RaytracerNode::RaytracerNode()
    : m_triangleGeometry(CreateStreamlessGeometry(kTriangleList))
    , m_gridGeometry(CreateStreamlessGeometry(kTriangleList))
{
    m_postOperation->m_order = kJobOrder;
}

RaytracerNode::~RaytracerNode()
{
    // The context may still hold the streamless geometries' last draw.
    BaseGeometry::UnbindAll();
    m_rayGrid.reset();
    m_hierarchy.reset();
    m_accumulationBuffer.Reset();
}

int32_t RaytracerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightsInput);
    // The base writes behind the entries already placed: with room for 10 and two placed, it gets
    // out + 2 and a capacity of 8.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t RaytracerNode::HeldBounceCount(int32_t bounces)
{
    // For example, -3 runs no bounce, 5 runs five and 40 runs sixteen.
    return std::clamp(bounces, 0, kMaxBounces);
}

uint32_t RaytracerNode::NextSeed(uint32_t seed)
{
    return IntegerHash(seed);
}

RaytracerNode::SphereLight RaytracerNode::LinkedLight() const
{
    SphereLight light;
    // Further links are ignored, even when the first is not a light.
    Core::BaseNode* first = m_lightsInput.GetNumNodes() > 0 ? m_lightsInput.GetNode(0) : nullptr;
    if (!first || !first->IsAKindOf(kLightNodePrime))
        return light;
    const auto* lightNode = dynamic_cast<const Scenegraph::LightNode*>(first);
    if (!lightNode)
        return light;
    light.m_position = lightNode->m_worldMatrix.GetTranslation();
    const float inner = lightNode->m_innerAttenuation.m_currentValue;
    // The comparison also sends a NaN to the minimum, so the effect gets a positive radius: 0
    // becomes 0.0001, 2.5 stays 2.5.
    light.m_radius = inner > kMinSphereRadius ? inner : kMinSphereRadius;
    float colour[4];
    lightNode->GetColour(colour);
    const float brightness = lightNode->m_brightness.m_currentValue;
    // Brightness is folded into the colour because the effect gets no separate brightness: 0.5 at
    // brightness 3 is sent as 1.5. The fourth component is scaled as well.
    light.m_colour = Core::Vector4(colour[0] * brightness, colour[1] * brightness, colour[2] * brightness,
                                   colour[3] * brightness);
    return light;
}

// ---- Submission --------------------------------------------------------------------

void RaytracerNode::TrackObjectLayer()
{
    Core::BaseNode* first = m_objectsInput.GetNumNodes() > 0 ? m_objectsInput.GetNode(0) : nullptr;
    if (!first || !first->IsAKindOf(kObjectNodePrime))
        return;
    const auto* objectNode = dynamic_cast<const HalvenmarkResource::ObjectNode*>(first);
    if (!objectNode)
        return;
    const HalvenmarkResource::ObjectLayer* layer = objectNode->GetActiveLayer();
    // Layers are told apart by address, so an unchanged pointer keeps the structures and skips the
    // costly build.
    if (layer == m_objectLayer)
        return;
    // The old structures go before the new layer is looked at. When the object has no active layer
    // they stay empty, and SubmitRenderJobs then queues nothing.
    m_rayGrid.reset();
    m_hierarchy.reset();
    m_objectLayer = layer;
    if (!layer)
        return;
    // The layer's points as stored: the object node's transform is not
    // applied.
    Core::Matrix identity;
    identity.SetIdentity();
    m_hierarchy = std::make_unique<BoundingBoxHierarchy>();
    m_hierarchy->Build(*layer, identity);
    m_rayGrid = std::make_unique<RayGrid>();
    m_rayGrid->Build(*layer, identity);
    ++m_structureBuilds;
}

void RaytracerNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    // An inactive node does not follow its link either; a layer changed meanwhile is picked up by
    // the first active submission.
    if (!HasActiveFlag())
        return;
    TrackObjectLayer();
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    // The hierarchy and the layer are set together in TrackObjectLayer, so this also stops a node
    // that has had no usable object yet.
    if (!m_hierarchy || !m_objectLayer || !renderManager || !m_postOperation)
        return;
    // Without that pass in the manager the frame simply goes without the job.
    if (RenderPass* pass = renderManager->FindRenderPass(kTransparentPassId))
    {
        m_postOperation->m_order = kJobOrder;
        pass->AddPreJob(m_postOperation.Get());
    }
}

// ---- Execution ---------------------------------------------------------------------

void RaytracerNode::BindFrameParameters(BaseShader& shader, RenderManager* renderManager)
{
    // 2.
    const SphereLight light = LinkedLight();
    // 3.
    m_randomSeed = NextSeed(m_randomSeed);
    // 4.
    shader.SetParam("SPHERELIGHTPOSITION", light.m_position);
    shader.SetFloatParam("SPHERELIGHTRADIUS", light.m_radius);
    shader.SetParam("SPHERELIGHTCOLOUR", light.m_colour);
    // The member keeps the full 32 bits for the next step of the sequence and only the value sent
    // is reduced: 151052 would go out as 1.
    shader.SetUIntParam("BASERANDOMSEED", m_randomSeed % kSeedModulus);
    // Needs the grid to exist and to be generated already; Execute checks the first and does the
    // second before calling here.
    m_rayGrid->SetShaderParameters(shader);
    if (renderManager)
        SetReadable(shader, "MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
}

bool RaytracerNode::IlluminatePointCache(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                         CacheTargets& targets)
{
    // 5.
    targets.m_backAccumulation = LeaseCacheTarget(cache, Format::R16G16B16A16_Float, true);
    targets.m_frontAccumulation = LeaseCacheTarget(cache, Format::R16G16B16A16_Float, true);
    targets.m_lightingFront = LeaseCacheTarget(cache, Format::R16G16B16A16_Float, false);
    targets.m_lightingBack = LeaseCacheTarget(cache, Format::R16G16B16A16_Float, false);
    // 6.
    targets.m_atlas = LeaseCacheTarget(cache, Format::R32G32B32A32_Float, true);
    // One missing target ends the stage. Execute ignores the result and still goes on to the trace
    // and the draws; the targets already leased stay in the struct until it returns.
    if (!targets.Complete())
        return false;
    SetTexture(shader, "LIGHTINGFRONTBUFFER", TextureOf(targets.m_lightingFront.Get()));
    SetTexture(shader, "LIGHTINGBACKBUFFER", TextureOf(targets.m_lightingBack.Get()));
    D3D11::RenderTarget* const atlas[1] = {targets.m_atlas.Get()};
    DrawPass(ctx, shader, "RenderTrianglePointPositions", m_triangleGeometry.Get(), atlas, 1);
    // Bound only after the draw, since Direct3D 11 does not let a texture be a render target and a
    // shader input at once.
    SetTexture(shader, "ATLASBUFFER", TextureOf(targets.m_atlas.Get()));

    // 7.
    DeferredOutputSteps::GpuLabel label("IlluminatePoints");
    // 65,536 points of 32 bytes make a buffer of 2 MiB.
    D3D11::StructuredBufferLease points = cache.LeaseStructuredBuffer(kCachePoints, kPointBytes, false, false);
    if (!points)
        return false;
    SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", points.Get());
    DispatchOverCache(ctx, shader, shader.GetTechniqueByName("DirectIlluminatePointCache"));
    // The writable binding must go before the same buffer is bound for reading: Direct3D 11 does
    // not allow both views at once, and the copies below would read nothing.
    SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", nullptr);
    SetReadable(shader, "POINTILLUMINATIONBUFFER", points.Get());
    // 8. and 9.
    D3D11::RenderTarget* const lighting[2] = {targets.m_lightingFront.Get(), targets.m_lightingBack.Get()};
    // Front is slot 0 and back is slot 1, as in the lighting pair. RunBounces builds the same
    // order, and a swap in one place would mix the two sides.
    D3D11::RenderTarget* const accumulation[2] = {targets.m_frontAccumulation.Get(),
                                                  targets.m_backAccumulation.Get()};
    DrawPass(ctx, shader, "CopyBufferToTexture", m_quad.Get(), lighting, 2);
    DrawPass(ctx, shader, "CopyCompositedLighting", m_quad.Get(), accumulation, 2);
    // 10.
    RunBounces(ctx, shader, cache, targets, points);
    // 11.
    SetTexture(shader, "FRONTILLUMINATIONBUFFER", TextureOf(targets.m_frontAccumulation.Get()));
    SetTexture(shader, "BACKILLUMINATIONBUFFER", TextureOf(targets.m_backAccumulation.Get()));
    label.Close();
    // The last point buffer goes back with the scope; the effect lets go
    // of it first.
    SetReadable(shader, "POINTILLUMINATIONBUFFER", nullptr);
    return true;
}

void RaytracerNode::RunBounces(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                               CacheTargets& targets, D3D11::StructuredBufferLease& points)
{
    // The two halves work as a pair: X leaves its result in a temporary and Y brings it back, so
    // neither is run alone.
    const bool blur = shader.GetTechniqueByName("SeparableBlurX") && shader.GetTechniqueByName("SeparableBlurY");
    D3D11::ShaderTechnique* bounce = shader.GetTechniqueByName("BounceIlluminatePointCache");
    // Without the technique the direct lighting already accumulated stands as the result.
    if (!bounce)
        return;
    D3D11::RenderTarget* const lighting[2] = {targets.m_lightingFront.Get(), targets.m_lightingBack.Get()};
    D3D11::RenderTarget* const accumulation[2] = {targets.m_frontAccumulation.Get(),
                                                  targets.m_backAccumulation.Get()};
    const int32_t bounces = HeldBounceCount(m_numBounces);
    for (int32_t i = 0; i < bounces; ++i)
    {
        // 10.1
        D3D11::StructuredBufferLease next = cache.LeaseStructuredBuffer(kCachePoints, kPointBytes, false, false);
        // The bounces finished so far stay in the accumulation targets.
        if (!next)
            return;
        SetReadable(shader, "POINTILLUMINATIONBUFFER", points.Get());
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", next.Get());
        // Counted from 1: three bounces send 1, 2 and 3.
        shader.SetUIntParam("BOUNCEINDEX", uint32_t(i + 1));
        DispatchOverCache(ctx, shader, bounce);
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", nullptr);
        // The buffer just written becomes the source of the copies below and of the next bounce.
        // The caller's lease is the one replaced, so after the loop it holds the last bounce.
        points = std::move(next);
        SetReadable(shader, "POINTILLUMINATIONBUFFER", points.Get());
        // 10.2
        DrawPass(ctx, shader, "CopyBufferToTexture", m_quad.Get(), lighting, 2);
        DrawPass(ctx, shader, "CopyCompositedLighting", m_quad.Get(), accumulation, 2);
        // 10.3
        if (blur)
            BlurLighting(ctx, shader, cache, targets);
    }
}

void RaytracerNode::BlurLighting(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                 CacheTargets& targets)
{
    // The blur runs after a bounce has been drawn into the accumulation targets, so it alters only
    // what later passes read from the lighting pair. One temporary serves both sides because the
    // front is finished before the back starts.
    D3D11::RenderTargetLease temporary = LeaseCacheTarget(cache, Format::R16G16B16A16_Float, false);
    if (!temporary)
        return;
    for (D3D11::RenderTarget* side : {targets.m_lightingFront.Get(), targets.m_lightingBack.Get()})
    {
        D3D11::RenderTarget* const across[1] = {temporary.Get()};
        D3D11::RenderTarget* const back[1] = {side};
        SetTexture(shader, "BLURSOURCEBUFFER", TextureOf(side));
        // Side to temporary, then temporary to side: a texture cannot be filtered into itself.
        DrawPass(ctx, shader, "SeparableBlurX", m_quad.Get(), across, 1);
        SetTexture(shader, "BLURSOURCEBUFFER", TextureOf(temporary.Get()));
        DrawPass(ctx, shader, "SeparableBlurY", m_quad.Get(), back, 1);
    }
    // The effect must drop the temporary before its lease ends with this function.
    SetTexture(shader, "BLURSOURCEBUFFER", nullptr);
}

D3D11::StructuredBuffer* RaytracerNode::AccumulationBufferFor(D3D11::RenderTargetCache& cache, uint32_t width,
                                                              uint32_t height)
{
    // 12. A frame of another pixel count takes a buffer of its own size:
    // the trace indexes the buffer by pixel and would write past an older,
    // smaller one. The new buffer starts cleared, as the first one did.
    const uint32_t pixels = width * height;
    if (m_accumulationBuffer && pixels == m_accumulationPixels)
        return m_accumulationBuffer.Get();
    // The old buffer is let go before the new one is leased, so the two are not held together. If
    // the lease fails, the empty member makes the next frame try again.
    m_accumulationBuffer.Reset();
    m_accumulationPixels = 0;
    if (pixels == 0)
        return nullptr;
    // At 1920 x 1080 this is 2,073,600 entries of 16 bytes, about 33 MB.
    m_accumulationBuffer = cache.LeaseStructuredBuffer(pixels, kAccumulationBytes, false, false);
    if (!m_accumulationBuffer)
        return nullptr;
    // All-zero bits read as 0 for integers and floats alike, so the sum starts empty however the
    // effect types it.
    m_accumulationBuffer->ClearUAVUint(0);
    m_accumulationPixels = pixels;
    return m_accumulationBuffer.Get();
}

D3D11::RenderTargetLease RaytracerNode::RenderFirstHits(RenderContext& ctx, BaseShader& shader,
                                                        D3D11::RenderTargetCache& cache, uint32_t width,
                                                        uint32_t height)
{
    // 13.
    D3D11::RenderTargetLease firstHit = cache.LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
    // Depth serves only to keep the nearest triangle in this pass and is released on return, while
    // the first-hit target passes to the caller.
    D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, 1);
    if (!firstHit || !depth)
        return {};
    float noTriangle = 0.0f;
    // The bits are copied, not converted: a cast would store 4294967296.0 and lose the marker's
    // pattern.
    std::memcpy(&noTriangle, &kNoTriangle, sizeof(noTriangle));
    // Pixels no triangle covers keep these values, which is how the trace can tell a miss from a
    // hit.
    firstHit->Clear(kFarDistance, noTriangle, 0.0f, 0.0f);
    depth->Clear(1.0f);
    D3D11::RenderTarget* const targets[1] = {firstHit.Get()};
    DrawPass(ctx, shader, "RenderTriangles", m_triangleGeometry.Get(), targets, 1, depth.Get());
    SetTexture(shader, "FIRSTHITBUFFER", TextureOf(firstHit.Get()));
    return firstHit;
}

void RaytracerNode::TraceAndDraw(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                 uint32_t width, uint32_t height)
{
    D3D11::StructuredBuffer* accumulation = AccumulationBufferFor(cache, width, height);
    // Declared outside the block below so that the target outlives the draws that may still read
    // it. It is filled only when there is an accumulation buffer, so a valid first hit implies
    // both.
    D3D11::RenderTargetLease firstHit;
    if (accumulation)
        firstHit = RenderFirstHits(ctx, shader, cache, width, height);
    // 14.
    if (firstHit)
    {
        DeferredOutputSteps::GpuLabel label("Raytrace");
        SetWritable(shader, "RWOUTPUTBUFFER", accumulation);
        if (D3D11::ShaderTechnique* trace = shader.GetTechniqueByName("RaytraceGBuffer"))
        {
            shader.SetTechnique(trace);
            // A 1920 x 1080 frame takes 240 x 135 groups.
            shader.Dispatch(ctx, TraceGroups(width), TraceGroups(height), 1);
        }
        SetWritable(shader, "RWOUTPUTBUFFER", nullptr);
        SetReadable(shader, "OUTPUTBUFFER", accumulation);
    }
    // 15. and 16. Into the target bound when the job runs.
    RenderServices* services = ctx.Services();
    // These draws skip DrawPass on purpose of place: it would push targets, and they must go to
    // the ones already bound.
    if (!services || !m_quad)
        return;
    if (SelectTechnique(shader, "CopyToScreen"))
        (void)m_quad->Draw(ctx, &shader);
    if (m_gridGeometry && SelectTechnique(shader, "VisualiseGrid"))
    {
        // 12 x 32,768 cells gives 393,216 triangles and 1,179,648 vertices. They are drawn only
        // when the effect has the technique.
        m_gridGeometry->m_primitiveCount = kGridViewPrimitives;
        m_gridGeometry->m_vertexCount = 3 * kGridViewPrimitives;
        (void)m_gridGeometry->Draw(ctx, &shader);
    }
    // 17. The first-hit target goes back with the scope.
    SetTexture(shader, "FIRSTHITBUFFER", nullptr);
}

void RaytracerNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader || !m_gridShader || !m_rayGrid)
        return;
    BaseShader& shader = *m_shader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    // 1.
    m_rayGrid->m_shader.Reset(m_gridShader);
    m_rayGrid->Generate(ctx);
    // Read after Generate and shared by the atlas and first-hit passes: 1,000 triangles draw 3,000
    // vertices.
    const uint32_t triangles = m_rayGrid->m_numTriangles;
    m_triangleGeometry->m_primitiveCount = triangles;
    m_triangleGeometry->m_vertexCount = 3 * triangles;
    // 2. - 4.
    BindFrameParameters(shader, renderManager);
    // 5. - 11.
    CacheTargets targets;
    (void)IlluminatePointCache(ctx, shader, *cache, targets);
    // 12. - 16.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    // Asked for after the cache passes, which relies on DrawPass having restored the outer state;
    // otherwise the 256 x 256 viewport would set the size of the trace.
    services->Device().GetViewport(x, y, width, height);
    TraceAndDraw(ctx, shader, *cache, width, height);
    // 17. The cache targets go back with the scope; the effect lets go of
    // them first.
    for (const char* semantic : {"LIGHTINGFRONTBUFFER", "LIGHTINGBACKBUFFER", "ATLASBUFFER",
                                 "FRONTILLUMINATIONBUFFER", "BACKILLUMINATIONBUFFER"})
        SetTexture(shader, semantic, nullptr);
}

} // namespace Halvenmark::Fwd
