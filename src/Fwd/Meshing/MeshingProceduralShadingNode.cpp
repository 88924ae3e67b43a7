/*
 * Re-shades the normal and colour targets of each render layer with full-screen passes driven by
 * the shader generated from the node graph. SubmitRenderJobs rebuilds that shader and queues three
 * jobs: one evaluates the graph and binds parameters, one walks the layers, and one releases the
 * children's GPU data. The jobs reach the node through raw pointers that its destructor clears.
 * Preparation and shading set parameters on the same compiled shader, so values bound for a layer
 * replace those bound earlier. A layer's targets are exchanged only after a successful draw.
 */
#include "Fwd/Meshing/MeshingProceduralShadingNode.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingProceduralShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace MeshingProceduralShadingShader {

const char* SourceText()
{
    return EmbeddedEffectText::kMeshingProceduralShadingShaderSource;
}

D3D11::SharedRef<BaseShader> TakeShared()
{
    return TakeSharedTemplateEffect("MeshingProceduralShadingShader/template", kEffectName, SourceText());
}

} // namespace MeshingProceduralShadingShader

// Named: the engine sources compile in batches.
namespace MeshingProceduralShadingDetail {

// A new target like the layer's present one: size, format and samples.
D3D11::RenderTargetLease LeaseLike(D3D11::RenderTargetCache& cache, const D3D11::RenderTarget& like)
{
    // No pixels are copied here: what the new target holds comes from the draw alone. The sample
    // count is carried over along with the format so that the target can take the old one's place
    // in the layer.
    return cache.LeaseRenderTarget(like.m_desc.width, like.m_desc.height, like.m_desc.format,
                                   like.m_desc.sampleDesc.count);
}

// The compiled shader lets go of the noise textures before they go: the
// textures are shared, and the last holder's release expects no view of
// them still bound.
void UnbindNoiseTextures(BaseShader& shader)
{
    for (const char* semantic : {"PERMTEXTURE", "PERMTEXTURE2D", "PERMGRADTEXTURE", "GRADTEXTURE4D", "HASHNOISETEXTURE"})
        SetTexture(shader, semantic, nullptr);
    SetReadableVolume(shader, "NOISE3DTEXTURE", nullptr);
}

} // namespace MeshingProceduralShadingDetail

void MeshingProceduralShadingPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    // A null pointer means the node was destroyed after the job was queued; the job then does
    // nothing.
    if (m_node)
        m_node->PreRender(ctx);
}

void MeshingProceduralShadingShadingRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The manager passed to the job comes first and the context's own is the fallback. If both are
    // null, RenderProceduralShading returns before touching a layer.
    if (m_node)
        m_node->RenderProceduralShading(ctx, renderManager ? renderManager : ctx.m_renderManager);
}

void MeshingProceduralShadingPostRender::Execute(RenderContext&, RenderManager*)
{
    if (m_node)
        m_node->ReleaseChildrenGPUData();
}

MeshingProceduralShadingNode::MeshingProceduralShadingNode()
    : m_preRender(new MeshingProceduralShadingPreRender(this), Core::AdoptRef)
    , m_postRender(new MeshingProceduralShadingPostRender(this), Core::AdoptRef)
    , m_shadingRender(new MeshingProceduralShadingShadingRender(this), Core::AdoptRef)
    , m_sharedTemplate(MeshingProceduralShadingShader::TakeShared())
{
    for (uint32_t prime : kAffectedNodePrimes)
        m_affectedObjectsInput.AddAllowedNodeType(prime);
    // Built without AdoptRef, this reference is counted separately from the one in
    // m_sharedTemplate, so the destructor has to let go of both.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
}

MeshingProceduralShadingNode::~MeshingProceduralShadingNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    if (m_shadingRender)
        m_shadingRender->m_node = nullptr;
    // Only the fallback is cleared; a shader set from elsewhere stays. The test must come before
    // the Reset below, after which m_defaultShader.Get() is null and would no longer match.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
    // Without m_noiseTextures, BindShadingParams never ran far enough to bind them, so there is
    // nothing to unbind. The generated shader belongs to the base class and is therefore still
    // alive at this point.
    if (BaseShader* compiled = m_generatedShader.GetCompiledShader(); compiled && m_noiseTextures)
        MeshingProceduralShadingDetail::UnbindNoiseTextures(*compiled);
    m_noiseTextures.reset();
}

int32_t MeshingProceduralShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjectsInput);
    // The base class gets only the room that is left: with a capacity of 10 and one entry written,
    // it sees out + 1 and 9. Its count is added to give the total.
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingProceduralShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class writes first here, so its count is the index at which the node's own
    // envelopes begin; GetInputs uses the opposite order.
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_colourAffectAmount, &m_normalAffectAmount, &m_innerFadeDistance,
                                           &m_outerFadeDistance, &m_shaderLodDistance})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// ---- Frame submission -------------------------------------------------------

void MeshingProceduralShadingNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                    Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    // Both downcasts are unchecked, so callers must pass the Fwd context and manager. A null
    // manager survives the cast and is caught below.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    // The rebuild comes before the once-a-frame test, so each traversal brings the shader up to
    // date while only the first queues jobs. A failed rebuild queues nothing.
    if (!manager || !RebuildGraphShader(ctx, false, true))
        return;
    // Once a frame, however often the node is traversed.
    if (m_preRender->m_usageRefCount != 0)
        return;
    // The two pass ids span the life of the children's GPU data: it is prepared around pass -5,
    // where the shading job uses it, and released only at pass 1.
    QueueRootJobsByPass(*manager, kGBufferPass, kMainPass, m_preRender.Get(), {m_shadingRender.Get()}, nullptr,
                        m_postRender.Get());
}

// ---- The pre-render job -------------------------------------------------------

void MeshingProceduralShadingNode::PreRender(RenderContext& ctx)
{
    // The fallback is stored in m_shader itself, not just used for this call, which is why the
    // destructor has to look for it there.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    BaseShader* compiled = m_shader ? m_generatedShader.GetCompiledShader() : nullptr;
    if (!compiled)
        return;
    SetContextWorld(ctx, m_worldMatrix);
    // The graph's inputs are world positions: the grid is the identity.
    GridDescription grid;
    grid.m_gridToWorld.SetIdentity();
    grid.m_width = grid.m_height = grid.m_depth = 1;
    grid.m_centredGrid = 1;
    {
        // The braces end the evaluation before BindShadingParams runs, so its destructor has
        // finished by the time the parameters are set.
        GraphEvaluation evaluation(*this, ctx, GetGraphRoot(), grid);
    }
    BindShadingParams(ctx, compiled);
}

void MeshingProceduralShadingNode::BindShadingParams(RenderContext& ctx, BaseShader* shader)
{
    if (!shader)
        return;
    if (!m_noiseTextures)
        m_noiseTextures = std::make_unique<NoiseLookupTextures>();
    m_noiseTextures->Bind(*shader);
    SetInt(*shader, "OCTREELEVELOFFSETFROMLEAF", 0);
    SetFloat(*shader, "FADEDISTANCEINNER", m_innerFadeDistance.m_currentValue);
    SetFloat(*shader, "FADEDISTANCEOUTER", m_outerFadeDistance.m_currentValue);
    // The graph's parameters are bound under an identity world matrix because its inputs are
    // already in world space. Afterwards the node's matrix is set, not whatever the context held
    // before; both callers have set the node's matrix by then.
    Core::Matrix identity;
    identity.SetIdentity();
    SetContextWorld(ctx, identity);
    m_generatedShader.BindParams(ctx, shader, false);
    SetContextWorld(ctx, m_worldMatrix);
}

// ---- The shading job --------------------------------------------------------

uint32_t MeshingProceduralShadingNode::ComputeObjectMask(const RenderManager& renderManager)
{
    const int32_t linked = m_affectedObjectsInput.GetNumNodes();
    // No link at all selects everything, whereas links without a usable element this frame leave
    // the mask at 0, and ShadeLayer then skips the layer before binding anything.
    if (linked == 0)
        return kAllObjects;
    uint32_t mask = 0;
    for (int32_t n = 0; n < linked; ++n)
    {
        const Core::BaseNode* node = m_affectedObjectsInput.GetNode(n);
        if (!node)
            continue;
        for (int32_t e = 0; e < renderManager.m_elements.GetCount(); ++e)
        {
            const RenderElement* element = renderManager.m_elements[e];
            // A missing element gets id -1, so the range test below rejects it before
            // BelongsToNode could dereference the null pointer.
            const int32_t id = element ? element->GetObjectIndex() : -1;
            if (id < 0 || id >= kObjectIdLimit || !element->BelongsToNode(node))
                continue;
            // Ids 32 apart share a bit: 5 and 37 both set bit 5 (0x20), so the mask cannot tell
            // them apart. Id 256 never gets here.
            mask |= 1u << (uint32_t(id) % 32u);
        }
    }
    return mask;
}

void MeshingProceduralShadingNode::RenderProceduralShading(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* compiled = m_generatedShader.GetCompiledShader();
    // Activity is tested again because the job runs later than the submission that queued it.
    if (!HasActiveFlag() || !IsActiveNow(ctx) || !compiled || !renderManager)
        return;
    Scenegraph::CameraState camera;
    // Saved once around the whole loop, so camera changes made while shading the layers are undone
    // after the last one.
    ctx.SaveCameraState(camera);
    for (int32_t i = 0; i < renderManager->m_renderLayers.GetCount(); ++i)
        if (RenderLayer* layer = renderManager->m_renderLayers[i])
            ShadeLayer(ctx, *renderManager, *layer, *compiled);
    ctx.RestoreCameraState(camera);
}

void MeshingProceduralShadingNode::ShadeLayer(RenderContext& ctx, RenderManager& renderManager, RenderLayer& layer,
                                              BaseShader& shader)
{
    // 1, 2.
    const uint32_t mask = ComputeObjectMask(renderManager);
    if (mask == 0)
        return;
    // This has to precede the draw, which reads the layer's present buffers; after a swap,
    // SwapInShadedTargets points the normal and colour inputs at the new textures.
    layer.BindBuffers(ctx, &shader);
    SetUint(shader, "AFFECTINGOBJECTMASK", mask);
    // 3-5.
    SetContextWorld(ctx, m_worldMatrix);
    BindShadingParams(ctx, &shader);
    // The index is replaced for the draw and put back at the end of the function. Nothing between
    // the two returns early, and a return added there would leak m_objectId into later draws.
    const int32_t savedObjectIndex = ctx.m_objectIndex;
    ctx.m_objectIndex = m_objectId;
    SetFloat(shader, "SHADERLODDISTANCE", m_shaderLodDistance.m_currentValue);
    shader.SetParam("EFFECTCOLOUR",
                    Core::Vector4(m_effectColour[0], m_effectColour[1], m_effectColour[2], m_effectColour[3]));
    // 6, 7.
    {
        ComputeProfileLabel label("RenderProceduralShading");
        // The pass reads the G-buffer one sample a pixel: a multisampled
        // layer, whose single-sample views are not bound, keeps its targets.
        const bool singleSample = layer.m_normalTarget && layer.m_colourTarget &&
                                  layer.m_normalTarget->m_desc.sampleDesc.count == 1 &&
                                  layer.m_colourTarget->m_desc.sampleDesc.count == 1;
        // One enabled flag is enough to run the pass, and both targets are then replaced. The
        // disabled side gets scale 0: with m_applyToNormal off and an amount of 0.7,
        // NORMALAFFECTSCALE is 0.
        if ((m_applyToNormal || m_applyToColour) && singleSample)
        {
            SetFloat(shader, "NORMALAFFECTSCALE", (m_applyToNormal ? 1.0f : 0.0f) * m_normalAffectAmount.m_currentValue);
            SetFloat(shader, "COLOURAFFECTSCALE", (m_applyToColour ? 1.0f : 0.0f) * m_colourAffectAmount.m_currentValue);
            SwapInShadedTargets(ctx, layer, shader);
        }
    }
    // 8.
    ctx.m_objectIndex = savedObjectIndex;
}

void MeshingProceduralShadingNode::SwapInShadedTargets(RenderContext& ctx, RenderLayer& layer, BaseShader& shader)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !m_quadGeometry)
        return;
    // Fresh targets are needed because the shader reads the layer's normal and colour while it
    // writes, and Direct3D 11 does not allow one resource to be bound for both at once.
    D3D11::RenderTargetLease normal = MeshingProceduralShadingDetail::LeaseLike(*cache, *layer.m_normalTarget);
    D3D11::RenderTargetLease colour = MeshingProceduralShadingDetail::LeaseLike(*cache, *layer.m_colourTarget);
    // If only one lease succeeds, it is given back on leaving scope and the layer keeps its old
    // pair, as on each early return here.
    if (!normal || !colour)
        return;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // The order fixes the shader's outputs: normal in slot 0, colour in slot 1.
    D3D11::RenderTarget* const targets[2] = {normal.Get(), colour.Get()};
    if (!stack.Push(targets, 2, nullptr, false))
        return;
    Platform::Gpu::Viewport viewport;
    // One viewport serves both targets, so the layer's normal and colour must agree in size.
    viewport.width = float(normal->m_desc.width);
    viewport.height = float(normal->m_desc.height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    stack.SetViewport(viewport);
    stack.Apply();
    // The result is kept until the stack has been popped, so the previous targets come back
    // whether or not the draw succeeded.
    const bool drawn = SelectTechnique(shader, "RenderProceduralShadingNormal") && m_quadGeometry->Draw(ctx, &shader);
    if (stack.Pop())
        stack.Apply();
    if (!drawn)
        return;
    // The shaded targets take the old ones' places; the old ones go back to
    // the cache as their leases are replaced.
    layer.m_normalTarget = std::move(normal);
    layer.m_colourTarget = std::move(colour);
    // The inputs still refer to the replaced textures, which the cache may lease out again. They
    // are read through the layer because the local leases were emptied by the moves.
    SetTexture(shader, "NORMALBUFFER", layer.m_normalTarget->m_texture.Get());
    SetTexture(shader, "COLOURBUFFER", layer.m_colourTarget->m_texture.Get());
}

} // namespace Halvenmark::Fwd
