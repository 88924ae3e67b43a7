/*
 * Traces glossy reflections for a render layer through the triangle octree of a linked node, one
 * sample per pass. The constructor prepares the effect and a table of sample directions;
 * SubmitRenderJobs then queues a small job behind the reflection pass, and that job calls back
 * into ExecuteRenderJob. There the frame's parameters are bound, the passes run and the borrowed
 * resources are unbound again, in that order, because all three steps work on the same effect. The
 * octree must already be built by its own node; until then nothing is traced.
 */
#include "Fwd/GlobalIllumination/GlossyReflectionRaytraceNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Sobol.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGlossyReflectionRaytraceShader;
extern const size_t kGlossyReflectionRaytraceShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace GlossyReflectionDetail {

constexpr const char* kEffectKey = "GlossyReflectionRaytraceNode/effect";
// The azimuth spans 6.21 rather than a full turn, as the table was made.
constexpr float kTableTurn = 6.21f;
// Added to z before normalising, so even the flattest direction stays just above the horizon: at v
// = 1 the z is 0.05 / sqrt(1 + 0.0025), about 0.05, instead of 0.
constexpr float kTableLift = 0.05f;

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace GlossyReflectionDetail

// The node pointer is null once the node is destroyed, and a job still queued then does nothing.
void GlossyReflectionRaytraceRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

GlossyReflectionRaytraceNode::GlossyReflectionRaytraceNode()
    : m_renderJob(Core::MakeRefAdopted(new GlossyReflectionRaytraceRenderJob(this)))
{
    // The input types are set before the device check, so the inputs accept the right nodes even
    // when there is no GPU device and the constructor returns early.
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_defaultShader = services->SharedBuiltInEffect(GlossyReflectionDetail::kEffectKey,
                                                    EmbeddedEffectBlob::kGlossyReflectionRaytraceShader,
                                                    EmbeddedEffectBlob::kGlossyReflectionRaytraceShaderSize);
    m_shader = m_defaultShader.Get();
    float directions[kDirectionTableWidth * kDirectionTableHeight][4];
    SampleDirections(directions);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The row pitch is 16 bytes per texel, four floats, so table entry i lands at column i % width
    // and row i / width. The member is set only if creation succeeds; otherwise it stays empty and
    // BindFrame binds null.
    if (texture->Create(kDirectionTableWidth, kDirectionTableHeight, 1, Platform::Gpu::Format::R32G32B32A32_Float,
                        false, directions, kDirectionTableWidth * 16))
        m_sampleDirectionTexture = texture;
}

GlossyReflectionRaytraceNode::~GlossyReflectionRaytraceNode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    // Cleared before the reference below is given up, since it may point at that same default
    // effect.
    m_shader = nullptr;
    m_defaultShader.Reset();
}

int32_t GlossyReflectionRaytraceNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The returned count is both the offset for the base's inputs and what is taken off the
    // capacity: with 3 of 8 slots used, the base writes from out + 3 with 5 left.
    const int32_t count =
        PathTracerOwnerLinks::AppendInputs(out, capacity, {&m_objectsInput, &m_triangleOctreeInput, &m_skyboxInput});
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t GlossyReflectionRaytraceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return PathTracerOwnerLinks::AppendEnvelopes(out, capacity, {&m_brightness, &m_envmapBrightness});
}

void GlossyReflectionRaytraceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                    Scenegraph::BaseRenderManager* rm)
{
    RenderManager* manager =
        PathTracerOwnerLinks::SubmissionManager(*this, ctx, rm, *m_renderJob, m_shader, m_defaultShader.Get());
    if (!manager)
        return;
    // If the manager has no reflection pass, the job is not queued and the node has no effect that
    // frame.
    if (RenderPass* pass = manager->FindRenderPass(kReflectionPassId))
        pass->AddPostJob(m_renderJob.Get());
}

// Caps only the number of passes; NUMSAMPLES and the sample grid still use the full count.
uint32_t GlossyReflectionRaytraceNode::TracedIterations(uint32_t numSamples)
{
    return std::min(numSamples, kMaxIterations);
}

// Half the width of one cell when the unit square is split into sqrt(numSamples) cells a side: 16
// samples give 0.5 / 4 = 0.125. Zero samples return zero rather than dividing by it.
Core::Vector2 GlossyReflectionRaytraceNode::SampleGridSize(uint32_t numSamples)
{
    const float g = std::sqrt(float(numSamples));
    return g > 0.0f ? Core::Vector2(0.5f / g, 0.5f / g) : Core::Vector2(0.0f, 0.0f);
}

// Centre of the cell for one iteration, filled row by row. With 16 samples, iteration 6 is column
// 2, row 1, giving (2.5 / 4, 1.5 / 4) = (0.625, 0.375).
Core::Vector2 GlossyReflectionRaytraceNode::SampleGridOffset(uint32_t iteration, uint32_t numSamples)
{
    const float g = std::sqrt(float(numSamples));
    const uint32_t columns = std::max(1u, uint32_t(g));
    if (g <= 0.0f)
        return Core::Vector2(0.0f, 0.0f);
    return Core::Vector2((float(iteration % columns) + 0.5f) / g, (float(iteration / columns) + 0.5f) / g);
}

// Maps Sobol pairs to a cosine-weighted hemisphere around +z: radius sqrt(v), height sqrt(1 - v),
// then the lift and a normalisation. For v = 0.25 the radius 0.5 and height 0.866 + 0.05 become
// about 0.479 and 0.878. v must stay within 0 to 1, or the square roots fail.
void GlossyReflectionRaytraceNode::SampleDirections(float (&out)[kDirectionTableWidth * kDirectionTableHeight][4])
{
    for (uint32_t i = 0; i < kDirectionTableWidth * kDirectionTableHeight; ++i)
    {
        const float u = Sobol::Sample(i, 0, 0), v = Sobol::Sample(i, 1, 0);
        const float phi = GlossyReflectionDetail::kTableTurn * u, r = std::sqrt(v);
        float d[3] = {r * std::cos(phi), r * std::sin(phi), std::sqrt(1.0f - v) + GlossyReflectionDetail::kTableLift};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c)
            out[i][c] = length > 0.0f ? d[c] / length : d[c];
        out[i][3] = 1.0f;
    }
}

uint32_t GlossyReflectionRaytraceNode::ObjectMask(const RenderManager* renderManager) const
{
    return TriangleOctreeNode::LinkedObjectMask(m_objectsInput, renderManager);
}

// An octree that is linked but not yet built counts as no octree, so callers need only one null
// test.
TriangleOctreeNode* GlossyReflectionRaytraceNode::LinkedOctreeNode() const
{
    TriangleOctreeNode* node = PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
    return node && node->GetTriangleOctree()->IsBuilt() ? node : nullptr;
}

bool GlossyReflectionRaytraceNode::BindFrame(RenderContext& ctx, RenderManager& manager, RenderLayer& layer,
                                             TriangleOctreeNode& octreeNode)
{
    BaseShader& shader = *m_shader;
    const TriangleOctree& octree = *octreeNode.GetTriangleOctree();
    // The colour target supplies the output size, so its absence is tested before any parameter is
    // set; a false return leaves nothing to unbind.
    const D3D11::RenderTarget* colour = layer.m_colourTarget.Get();
    if (!colour)
        return false;
    octree.SetShaderParameters(&shader);
    layer.BindBuffers(ctx, &shader);
    // Without a light cache every ray finds black.
    shader.SetParam("VOXELLITCOLOURMAP",
                    GlossyReflectionDetail::TextureOf(octreeNode.m_lightCacheLayer.m_compositionBuffer.Get()));
    shader.SetParam("MATERIALPARAMETERSBUFFER", manager.m_materialBuffer.Get());
    shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", manager.m_materialBuffer.Get());
    shader.SetUIntParam("AFFECTINGOBJECTMASK", ObjectMask(&manager));
    shader.SetFloatParam("BRIGHTNESS", m_brightness.m_currentValue);
    shader.SetFloatParam("ENVMAPBRIGHTNESS", m_envmapBrightness.m_currentValue);
    shader.SetUIntParam("NUMSAMPLES", m_numSamples);
    // The camera is moved from world space into the octree's grid space, using the transform of
    // the same octree that was bound above.
    Core::Vector3 camera;
    Core::Vector3TransformPoint(camera, ctx.m_cameraPosition, octree.m_worldToGridTransform);
    shader.SetParam("GRIDSPACECAMERAPOSITION", camera);
    shader.SetParam("SAMPLEDIRECTIONTEXTURE", m_sampleDirectionTexture.Get());
    shader.SetParamByName("BoundingAcceleratorConstantBuffer", octreeNode.m_accelerators.Get());
    shader.SetUIntParam("RENDERTARGETWIDTH", colour->m_desc.width);
    shader.SetUIntParam("RENDERTARGETHEIGHT", colour->m_desc.height);
    shader.SetUIntParam("DOWNSAMPLESCALE", 1u);
    shader.SetParam("SAMPLEGRIDSIZE", SampleGridSize(m_numSamples));
    return true;
}

// Runs one pass set per sample. The caller has already checked that the layer's lighting buffer
// exists; its element count sizes the span buffers.
void GlossyReflectionRaytraceNode::Trace(RenderContext& ctx, RenderLayer& layer, bool accelerated)
{
    BaseShader& shader = *m_shader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    const uint32_t samples = layer.m_lightingMsaaBuffer->m_elementCount;
    // Declared outside the branch so that the leases last through the loop and the unbinding at
    // the end.
    D3D11::StructuredBufferLease spans, spanRuns, counter;
    if (accelerated)
    {
        // Only the accelerated path needs the cache. If it or a lease is missing, the frame is not
        // traced at all; there is no fall back to the plain path.
        if (!cache)
            return;
        spans = cache->LeaseStructuredBuffer(kSpansPerSample * samples, kSpanBytes, false, false);
        spanRuns = cache->LeaseStructuredBuffer(kSpansPerSample * samples, kSpanBytes, false, false);
        counter = cache->LeaseStructuredBuffer(kCounterWords, sizeof(uint32_t), false, false);
        if (!spans || !spanRuns || !counter)
            return;
        shader.SetWritable("RWSPANBUFFER", spans.Get());
        shader.SetWritable("RWSPANOFFSETCOUNTBUFFER", spanRuns.Get());
        shader.SetWritable("RWCOUNTERBUFFER", counter.Get());
    }
    DeferredOutputSteps::GpuLabel label("TraceReflectionRays");
    const uint32_t iterations = TracedIterations(m_numSamples);
    for (uint32_t i = 0; i < iterations; ++i)
    {
        shader.SetParam("SAMPLEGRIDOFFSET", SampleGridOffset(i, m_numSamples));
        // The counter is zeroed for each iteration, so spans of the previous sample are not
        // counted again.
        if (accelerated)
        {
            // The trace reads the spans through the views the span pass
            // wrote them with.
            counter->ClearUAVUint(0);
            // Spans come first because the trace pass reads them. A failed run ends the loop and
            // is not counted in m_lastIterations.
            if (!m_tiles.Run(ctx, layer, shader, {"GenerateSpans", "TraceReflectionRayAccel"}))
                break;
        }
        else if (!m_tiles.Run(ctx, layer, shader, {"TraceReflectionRay"}))
            break;
        ++m_lastIterations;
    }
    // Reached after a break as well, so the effect does not keep pointing at buffers whose leases
    // end here. On the plain path this merely sets null.
    for (const char* semantic : {"RWSPANBUFFER", "RWSPANOFFSETCOUNTBUFFER", "RWCOUNTERBUFFER"})
        shader.SetWritable(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

// Drops the octree, light cache and accelerator bindings, which belong to the linked node, from an
// effect that outlives the frame. Other parameters keep their values until the next BindFrame.
void GlossyReflectionRaytraceNode::UnbindFrame()
{
    TriangleOctree::ClearShaderParameters(m_shader);
    m_shader->SetParam("VOXELLITCOLOURMAP", static_cast<D3D11::Texture*>(nullptr));
    m_shader->SetParamByName("BoundingAcceleratorConstantBuffer", static_cast<D3D11::ConstantBuffer*>(nullptr));
}

void GlossyReflectionRaytraceNode::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // Reset before any early return, so a skipped frame reports zero iterations and no
    // acceleration.
    m_lastIterations = 0;
    m_lastAccelerated = false;
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Without a current layer the first one is used; the count test above guarantees that it
    // exists.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    if (!layer || !layer->m_lightingMsaaBuffer)
        return;
    // 2.
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    if (!octreeNode)
        return;
    // 4. - 6.
    if (!BindFrame(ctx, *renderManager, *layer, *octreeNode))
        return;
    // 7. - 10.
    m_lastAccelerated = octreeNode->m_acceleratorsInput.GetNumNodes() > 0 && octreeNode->m_accelerators;
    // Trace reports no result; unbinding follows however many iterations it completed.
    Trace(ctx, *layer, m_lastAccelerated);
    UnbindFrame();
}

} // namespace Halvenmark::Fwd
