/*
 * Adds screen-space reflections to one deferred layer, with an optional environment cube map as a
 * further source. SubmitRenderJobs stores the current layer in a job that the G-buffer pass runs
 * afterwards, and the job hands that layer to Execute through the context. Execute works in three
 * dependent stages: a compute pass copies colour and depth, the trace marches through those copies
 * into a reflection and a weights texture, and the apply pass reads both. Each stage's outputs are
 * unbound for writing before the next one reads them, and the scratch textures are leased for a
 * single run.
 */
#include "Fwd/ScreenSpaceLighting/ScreenSpaceReflectionNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/PoissonSamples.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kScreenSpaceReflectionShader;
extern const size_t kScreenSpaceReflectionShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace ScreenSpaceReflectionDetail {

constexpr const char* kBuiltInShaderKey = "ScreenSpaceReflectionNode/builtInShader";
// The accepted node types of the two inputs.
constexpr uint32_t kObjectNodePrime = 211;
constexpr uint32_t kEnvironmentMapPrime = 2239;
// Side of the square a downsample thread group is counted for; the dispatch size in Execute is
// divided by it and has to agree with the group size in the shader.
constexpr uint32_t kTileSize = 8;

} // namespace ScreenSpaceReflectionDetail

void ScreenSpaceReflectionRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears this pointer, so a job that outlives its node does nothing.
    if (!m_node)
        return;
    // Execute takes its layer from the context, so the one recorded at submission is put there
    // first. Without a recorded layer the context's own stays in force.
    if (m_renderLayer)
        ctx.m_currentRenderLayer = m_renderLayer;
    m_node->Execute(ctx, renderManager);
}

ScreenSpaceReflectionNode::ScreenSpaceReflectionNode()
{
    m_affectedObjects.AddAllowedNodeType(ScreenSpaceReflectionDetail::kObjectNodePrime);
    m_environmentMapInput.AddAllowedNodeType(ScreenSpaceReflectionDetail::kEnvironmentMapPrime);
    // The job keeps a plain pointer back to this node and does not own it, which is why the
    // destructor has to clear it.
    m_renderJob = Core::MakeRefAdopted(new ScreenSpaceReflectionRenderJob(this));
    m_poissonSamples = CreatePoissonSamplesBuffer();
}

ScreenSpaceReflectionNode::~ScreenSpaceReflectionNode()
{
    // A job still queued in a pass must not reach a node that is gone.
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
}

BaseShader* ScreenSpaceReflectionNode::GetBuiltInShader()
{
    // Looked up once and then kept by the node; an empty result is not remembered, so the next
    // call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ScreenSpaceReflectionDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kScreenSpaceReflectionShader,
                                                               EmbeddedEffectBlob::kScreenSpaceReflectionShaderSize);
    return m_builtInShader.Get();
}

int32_t ScreenSpaceReflectionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_environmentMapInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    // The base continues behind the entries already written, with the capacity reduced to match.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t ScreenSpaceReflectionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // The casts give the three members one common pointer type, which the braced list needs. Its
    // order is the order callers see after the base's envelopes.
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_minimumViewAngle),
                                     static_cast<Core::Envelope*>(&m_stepSize),
                                     static_cast<Core::Envelope*>(&m_envmapBrightness)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ScreenSpaceReflectionNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                               Scenegraph::BaseRenderManager* rm)
{
    RenderChildrenKeepingPostProcess(ctx, rm);
}

void ScreenSpaceReflectionNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // This cast is unchecked, so the caller has to pass this renderer's own manager type; only
    // null is handled.
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    RenderPass* pass = renderManager->FindRenderPass(kGBufferPass);
    if (!pass)
        return;
    // Recorded at submission because the job runs after the G-buffer pass, by which time the
    // context may hold another layer.
    m_renderJob->m_renderLayer = static_cast<RenderContext&>(sceneCtx).m_currentRenderLayer;
    pass->AddPostJob(m_renderJob.Get());
}

float ScreenSpaceReflectionNode::MarchStepFactor(float stepSize)
{
    // Also catches NaN: a step below one pixel would only repeat samples.
    return stepSize > 1.0f ? stepSize : 1.0f;
}

int32_t ScreenSpaceReflectionNode::MaxMarchSteps(uint32_t width, float stepFactor)
{
    // Enough steps to cross the whole width: 1920 pixels at a factor of 4 need 480, as long as
    // that lies below kMaxMarchLoop. The factor is clamped again here, which leaves an already
    // clamped one unchanged and protects other callers from dividing by zero.
    const float steps = float(width) / MarchStepFactor(stepFactor);
    // The limit is tested in floating point, before the conversion, so a huge width cannot
    // overflow the integer.
    if (!(steps < float(kMaxMarchLoop)))
        return kMaxMarchLoop;
    return std::max(int32_t(steps), 0);
}

ScreenSpaceReflectionNode::EnvironmentChoice ScreenSpaceReflectionNode::ChooseEnvironmentMap() const
{
    EnvironmentChoice choice;
    for (int32_t i = 0; i < m_environmentMapInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_environmentMapInput.GetNode(i);
        const auto* source = dynamic_cast<const EnvironmentMapSource*>(node);
        // Linked nodes that provide no environment map are passed over and do not displace an
        // earlier choice.
        if (!source)
            continue;
        // The last map wins, also when it has no cube yet.
        choice.m_cube = source->GetEnvironmentCubemap();
        // A later map without a cube leaves the mip count and transform of an earlier one in
        // place. That is harmless only because Execute reads them solely when m_cube is set, and
        // other callers must do the same.
        if (choice.m_cube)
        {
            // This is the index of the last mip, not the number of levels: 9 levels give 8. The
            // test keeps a count of 0 from wrapping round to a huge unsigned value.
            choice.m_mips = choice.m_cube->m_desc.mipLevels > 0 ? choice.m_cube->m_desc.mipLevels - 1 : 0;
            // An EnvironmentMapNode supplies its own transform; for other sources the node's world
            // matrix is used.
            const auto* map = dynamic_cast<const EnvironmentMapNode*>(node);
            choice.m_transform = map ? map->EnvironmentTransform() : node->m_worldMatrix;
        }
    }
    return choice;
}

uint32_t ScreenSpaceReflectionNode::AffectedObjectMask(const RenderManager* renderManager) const
{
    return GlowPasses::AffectingObjectMask(m_affectedObjects, renderManager);
}

void ScreenSpaceReflectionNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    using Platform::Gpu::Format;
    // 1.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // 2.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    // Leaves before any parameter is set if the layer lacks one of the resources the passes work
    // with, so a partly built layer is simply left without reflections.
    if (!layer || !layer->m_colourTarget || !layer->m_normalTarget || !layer->m_specularTarget ||
        !layer->m_depthStencil || !layer->m_tileInfoBuffer || !layer->m_lightingMsaaBuffer)
        return;
    D3D11::RenderTargetCache* cache = GlowPasses::CacheOf(ctx);
    if (!cache)
        return;

    // 3. A new seed every frame.
    m_seed = IntegerHash(m_seed);

    // 4, 5. The layer's buffers first: they bind the material buffer too.
    layer->BindBuffers(ctx, shader);
    shader->SetParamByName("PoissonSamplesBuffer", m_poissonSamples.Get());
    shader->SetParam("AFFECTINGOBJECTMASK", AffectedObjectMask(renderManager));
    // Only the remainder reaches the shader, while m_seed keeps the full hash as the start for the
    // next frame.
    shader->SetParam("BASERANDOMSEED", m_seed % kSeedModulus);
    // Set after BindBuffers, which binds a material buffer too, so that the manager's is the one
    // in effect.
    shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader->SetParam("MINREFLECTIONDIRZ", m_minimumViewAngle.m_currentValue);
    // The clamped factor is used both for the shader's stride and for the step limit further down;
    // the two have to agree for the march to span the width.
    const float stepFactor = MarchStepFactor(m_stepSize.m_currentValue);
    shader->SetParam("MARCHSTEPFACTOR", stepFactor);
    shader->SetParam("ENVMAPBRIGHTNESS", m_envmapBrightness.m_currentValue);
    // Views sit in rows of four, rounded up: 5 views give 4 across and (5 + 3) / 4 = 2 down, so
    // the scale is (0.25, 0.5). Raising the count to at least one avoids a division by zero.
    const uint32_t views = uint32_t(std::max(ctx.m_viewSet.m_viewCount, 1));
    const uint32_t viewsX = std::min(views, 4u);
    const uint32_t viewsY = (views + 3) / 4;
    shader->SetParam("NUMMULTIVIEWSX", viewsX);
    shader->SetParam("NUMMULTIVIEWSY", viewsY);
    shader->SetParam("MULTIEWVIEWSCALE", Core::Vector2(1.0f / float(viewsX), 1.0f / float(viewsY)));
    // The ambient the composition adds: the layer's and the lights' even
    // share.
    const float* ambient = layer->m_ambientColour;
    shader->SetParam("TOTALAMBIENTCOLOUR", Core::Vector4(ambient[0], ambient[1], ambient[2], ambient[3]) +
                                               DeferredRenderer::SumLightAmbient(ctx));

    // 6.
    const EnvironmentChoice environment = ChooseEnvironmentMap();
    // Without a cube the mip count and transform below keep their earlier values, so this flag has
    // to be written on every run to tell the shader whether they apply.
    shader->SetParam("ENVMAPPRESENT", environment.m_cube ? 1u : 0u);
    if (environment.m_cube)
    {
        shader->SetParam("NUMENVMAPMIPS", environment.m_mips);
        shader->SetParam("ENVIRONMENTTRANSFORM", environment.m_transform);
    }
    shader->SetParam("ENVMAPCUBEMAP", environment.m_cube);
    shader->SetParam("DOWNSAMPLESOURCE", m_downsample ? 1u : 0u);

    DeferredOutputSteps::GpuLabel outer("ScreenSpaceReflection");
    // 8. The single-sample copies the march reads, written by a compute
    // pass over the layer.
    const uint32_t layerWidth = layer->m_colourTarget->m_desc.width;
    const uint32_t layerHeight = layer->m_colourTarget->m_desc.height;
    // Halving rounds down, so 1281 becomes 640, and a side of one texel would become 0 without the
    // lower bound of 1.
    const uint32_t w = std::max(m_downsample ? layerWidth / 2 : layerWidth, 1u);
    const uint32_t h = std::max(m_downsample ? layerHeight / 2 : layerHeight, 1u);
    D3D11::TextureLease depthCopy = cache->LeaseTexture(w, h, Format::R32_Float, Format::R32_Float, 1, true,
                                                        Format::R32_Float);
    D3D11::TextureLease colourCopy = cache->LeaseTexture(
        w, h, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true, Format::R16G16B16A16_Float);
    // A failed lease ends the run before any dispatch, so the layer's lighting stays as it was.
    if (!depthCopy || !colourCopy)
        return;
    // Counted from the layer's full width, not from w, so switching the downsampling on does not
    // shorten the march. A 1920 wide layer at a factor of 2 gets 960 steps, subject to the cap.
    shader->SetParam("MAXMARCHSTEPS", uint32_t(MaxMarchSteps(layerWidth, stepFactor)));
    shader->SetParam("DOWNSAMPLEDSIZE", Core::Vector2(float(w), float(h)));
    if (D3D11::ShaderTechnique* downsample = shader->GetTechniqueByName("DownsampleColourDepth"))
    {
        shader->SetWritable("RWDOWNSAMPLEDDEPTHTARGET", depthCopy.Get());
        shader->SetWritable("RWDOWNSAMPLEDCOLOURTARGET", colourCopy.Get());
        shader->SetTechnique(downsample);
        // Rounds up so that a partial tile at the right or bottom edge still gets a group: 960
        // texels need 120 groups, 961 need 121.
        shader->Dispatch(ctx, (w + ScreenSpaceReflectionDetail::kTileSize - 1) / ScreenSpaceReflectionDetail::kTileSize,
                         (h + ScreenSpaceReflectionDetail::kTileSize - 1) / ScreenSpaceReflectionDetail::kTileSize, 1);
        // The copies are released as outputs before they are bound as inputs below; D3D11 does not
        // allow a resource to be written and read through bindings at the same time.
        shader->SetWritable("RWDOWNSAMPLEDDEPTHTARGET", static_cast<D3D11::Texture*>(nullptr));
        shader->SetWritable("RWDOWNSAMPLEDCOLOURTARGET", static_cast<D3D11::Texture*>(nullptr));
    }
    shader->SetParam("DOWNSAMPLEDDEPTHTARGET", depthCopy.Get());
    shader->SetParam("DOWNSAMPLEDCOLOURTARGET", colourCopy.Get());

    // 10, 11. The reflection colour and the (eye distance, material) pairs
    // the filter compares, at the layer's full size.
    D3D11::TextureLease reflection = cache->LeaseTexture(
        layerWidth, layerHeight, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true,
        Format::R16G16B16A16_Float);
    // Leased at the layer's size even when the copies are halved, because the apply pass works on
    // the full-size layer.
    D3D11::TextureLease weights = cache->LeaseTexture(layerWidth, layerHeight, Format::R16G16_Float,
                                                      Format::R16G16_Float, 1, true, Format::R16G16_Float);
    if (!reflection || !weights)
        return;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The trace covers only tiles with a reflective material, and a leased texture may still hold
    // an earlier user's content. Clearing makes untouched texels read as no reflection when the
    // filter looks across a tile border.
    reflection->ClearUAVFloat(zero);
    weights->ClearUAVFloat(zero);
    shader->SetWritable("RWSSRBUFFER", reflection.Get());
    shader->SetWritable("RWSSRWEIGHTSBUFFER", weights.Get());
    // The input slots are emptied so that the trace does not see the textures it writes as inputs
    // too.
    shader->SetParam("SSRBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("SSRWEIGHTSBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("INVTARGETSIZE", Core::Vector2(1.0f / float(layerWidth), 1.0f / float(layerHeight)));
    {
        DeferredOutputSteps::GpuLabel trace("TraceScreenSpaceReflection");
        // 9. Only the tiles that hold a reflective material; the apply pass
        // runs separately so that it reads the finished trace.
        m_dispatch.Run(ctx, *layer, *shader, {"TraceScreenSpaceReflection"});
    }
    // The hand-over between the two passes: both textures stop being outputs here and become
    // inputs just below. Moving these lines after the apply dispatch would leave it without the
    // finished trace.
    shader->SetWritable("RWSSRBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetWritable("RWSSRWEIGHTSBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("SSRBUFFER", reflection.Get());
    shader->SetParam("SSRWEIGHTSBUFFER", weights.Get());
    {
        DeferredOutputSteps::GpuLabel apply("ApplyScreenSpaceReflection");
        m_dispatch.Run(ctx, *layer, *shader, {"ApplyScreenSpaceReflection"});
    }
    // The shader outlives this call while the leased textures go back to the cache at its end, so
    // each reference is cleared; otherwise the shader would go on pointing at textures that
    // another pass may already be writing.
    shader->SetParam("SSRBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("SSRWEIGHTSBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("DOWNSAMPLEDDEPTHTARGET", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("DOWNSAMPLEDCOLOURTARGET", static_cast<D3D11::Texture*>(nullptr));
    // The cube map belongs to a linked node, not to this run, so its binding is not kept beyond
    // the run either.
    shader->SetParam("ENVMAPCUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    // 12. The leases give every scratch resource back here.
    m_lastViewProjection = ctx.m_viewProjection;
}

} // namespace Halvenmark::Fwd
