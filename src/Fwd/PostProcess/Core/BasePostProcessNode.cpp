#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/SharedSlot.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

const char* const kPostProcessBlendModeNames[10] = {"Solid",    "Blend", "Additive", "Subtractive", "Multiply",
                                                    "Max",      "Min",   "Screen",   "Light",       "Pre-Mul Blend"};

namespace {

// The geometries every post-process node shares; no reference of their own.
BaseGeometry* g_sharedQuad = nullptr;
BaseGeometry* g_sharedTriangle = nullptr;

// Parents that apply their post-process children to their own image by
// calling Render, so the children never enter a layer's chain: video
// processing, field roots, field emitters, 2D texture generators and the
// planar reflection.
constexpr uint32_t kSelfApplyingParents[] = {577, 1489, 1499, 1823, 1637};
// The chain skips an effect whose "Active" is below this.
constexpr float kActiveThreshold = 0.1f;
// The source line the missing-node assertion names; it stays the same
// when this file changes, so reports of it can be matched across builds.
constexpr int32_t kMissingNodeLine = 249;

bool AppliesPostProcessChildren(const Scenegraph::BaseNode* parent)
{
    if (!parent)
        return false;
    for (uint32_t prime : kSelfApplyingParents)
    {
        if (parent->IsAKindOf(prime))
            return true;
    }
    return false;
}

// The nearest camera above the node being visited, from the innermost
// entry of the context's node stack outwards; null when none. Below a
// camera, an effect applies to that camera's renders only.
Scenegraph::BaseNode* NearestCameraAncestor(const Scenegraph::RenderContext& ctx)
{
    for (int32_t i = ctx.m_nodeStack.GetCount() - 1; i >= 0; --i)
    {
        Scenegraph::BaseNode* node = ctx.m_nodeStack[i];
        if (node && node->IsAKindOf(Scenegraph::kCameraPrime))
            return node;
    }
    return nullptr;
}

} // namespace

// ---- The job --------------------------------------------------------------------------

void PostProcessPostOperation::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_postProcess)
    {
        Core::LogMessage(Core::Assert, "BasePostProcessNode", kMissingNodeLine, "m_postProcess").Stream()
            << "a post-process job has no node to run";
        return;
    }
    RenderLayer* const remembered = ctx.m_currentRenderLayer;
    if (m_renderLayer)
        ctx.m_currentRenderLayer = m_renderLayer;
    m_postProcess->Execute(ctx, renderManager);
    ctx.m_currentRenderLayer = remembered;
}

// ---- The node -------------------------------------------------------------------------

BasePostProcessNode::BasePostProcessNode()
    : m_postOperation(Core::MakeRefAdopted(new PostProcessPostOperation(this)))
    , m_quad(TakeShared(g_sharedQuad, [] { return CreateQuadGeometry(false, false, false); }))
    , m_fullScreenTriangle(TakeShared(g_sharedTriangle, [] { return CreateFullScreenTriangleGeometry(); }))
{
    m_postOperation->m_order = PostProcessPostOperation::kDefaultPostOrder;
}

BasePostProcessNode::~BasePostProcessNode()
{
    // The device context keeps the last draw's streams and input layout
    // bound; this node may hold the last reference to the shared geometry
    // they belong to.
    if (m_quad || m_fullScreenTriangle)
        BaseGeometry::UnbindAll();
    DropShared(m_quad, g_sharedQuad);
    DropShared(m_fullScreenTriangle, g_sharedTriangle);
    if (m_postOperation)
        m_postOperation->m_postProcess = nullptr;
    m_postOperation = nullptr;
}

void BasePostProcessNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    m_changed = true;
    Scenegraph::BaseNode::BuildTransformPaths(parent);
}

void BasePostProcessNode::RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                     Scenegraph::BaseRenderManager* rm)
{
    if (!m_subtreeEnabled)
        return;
    if (!IsActiveNow(ctx) && !(rm && rm->m_force))
        return;
    Evaluate(parent, ctx);
    ctx.m_time = ctx.m_time < 0.0f ? 0.0f : ctx.m_time;
    ResetExposedResources(ctx);
    ApplyExposedResources(ctx);
    ctx.m_currentNode = this;
    // No transform path and no instance: an effect draws nothing of its own
    // in the traversal.
    if (AppliesPostProcessChildren(parent))
        return;
    SubmitRenderJobs(ctx, rm);
}

void BasePostProcessNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The render core renders with its own context and manager only.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || m_active.m_currentValue < kActiveThreshold)
        return;
    Scenegraph::BaseNode* camera = NearestCameraAncestor(ctx);
    if (camera && camera != static_cast<Scenegraph::BaseNode*>(ctx.m_camera))
        return;
    RenderLayer* const layer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
    const bool opaqueOnly = m_opaqueOnly && renderManager->FindRenderPass(RenderPassId::kGBuffer) != nullptr;
    if (PostProcessEntry* entry = renderManager->AddPostProcess(this))
    {
        entry->m_renderLayer = layer;
        entry->m_stage = opaqueOnly ? PostProcessEntry::kStageOpaqueOnly : PostProcessEntry::kStageOrdinary;
    }
}

int32_t BasePostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_active);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

void BasePostProcessNode::ApplyToVolume(D3D11::VolumeTexture*&, RenderContext&, void*) {}

void BasePostProcessNode::Execute(RenderContext& ctx, RenderManager*)
{
    if (!m_shader)
        return;
    D3D11::RenderTarget* const backBuffer = ctx.m_postProcessRenderTarget.Get();
    m_shader->SetParam("BACKBUFFER", backBuffer);
    // The render-target setter fills a render-target-view variable only;
    // an effect that reads "BACKBUFFER" as a texture gets the target's
    // texture.
    D3D11::Texture* const backTexture = backBuffer ? backBuffer->m_texture.Get() : nullptr;
    m_shader->SetTextureParam("BACKBUFFER", &backTexture);
    const D3D11::DepthStencil* depth = ctx.m_postProcessDepthTarget.Get();
    D3D11::Texture* const depthTexture = depth ? depth->m_texture.Get() : nullptr;
    m_shader->SetTextureParam("DEPTHBUFFER", &depthTexture);
}

void BasePostProcessNode::Render(D3D11::RenderTarget*&, RenderContext&) {}

void BasePostProcessNode::SetBlendParameters(BaseShader* shader) const
{
    if (!shader)
        return;
    const float amount = m_blendAmount.m_currentValue;
    const float x = (m_channelMask & kChannelRed) ? amount : 0.0f;
    const float y = (m_channelMask & kChannelGreen) ? amount : 0.0f;
    const float z = (m_channelMask & kChannelBlue) ? amount : 0.0f;
    const float w = (m_channelMask & kChannelAlpha) ? amount : 0.0f;
    shader->SetParam("BLENDAMOUNT", Core::Vector4(x, y, z, w));
    shader->SetIntParam("BLENDMODECOLOUR", m_blendModeColour);
    shader->SetIntParam("BLENDMODEALPHA", m_blendModeAlpha);
}

void BasePostProcessNode::ExecuteStandard(RenderContext& ctx, RenderManager* renderManager, bool builtIn)
{
    if (builtIn && !m_shader)
        m_shader = GetBuiltInShader();
    if (builtIn && !m_shader)
        return;
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTargetLease& composition = layer->m_compositionBuffer;
    D3D11::RenderTarget* target = composition.Get();
    if (!target)
        return;
    Render(target, ctx);
    if (target == composition.Get())
        return;
    // Render gave the old target back to the cache itself and holds the
    // new one's lock, which the layer takes over.
    (void)composition.Detach();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    composition = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target)
                        : D3D11::RenderTargetLease::Unpooled(target);
}

bool BasePostProcessNode::RenderSinglePass(D3D11::RenderTarget*& inOut, RenderContext& ctx, const char* technique,
                                           BaseGeometry* geometry)
{
    D3D11::RenderTarget* input = inOut;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !input || !geometry || !cache)
        return false;
    SetBlendParameters(m_shader);
    D3D11::Texture* const inputTexture = input->m_texture.Get();
    m_shader->SetTextureParam("INPUTBUFFER", &inputTexture);
    D3D11::ShaderTechnique* found = m_shader->GetTechniqueByName(technique);
    if (!found)
        return false;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTarget* output =
        cache->GetRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return false;
    D3D11::RenderTarget* const targets[1] = {output};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
    {
        // Nothing was drawn: the input stays the image.
        cache->UnlockRenderTarget(output);
        return false;
    }
    m_shader->SetTechnique(found);
    (void)geometry->Draw(ctx, m_shader);
    (void)services->TargetStack().Pop();
    cache->UnlockRenderTarget(input);
    inOut = output;
    return true;
}

void BasePostProcessNode::RenderChildrenKeepingPostProcess(Scenegraph::RenderContext& ctx,
                                                           Scenegraph::BaseRenderManager* rm)
{
    ctx.PushNode(this);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child)
            continue;
        if (child->IsAKindOf(m_nodeTypeId))
            child->EvaluateSubtree(this, ctx);
        else
            child->Render(this, ctx, rm);
    }
    ctx.PopNode();
}

void RenderChildrenButPostProcess(Scenegraph::BaseNode& parent, Scenegraph::RenderContext& ctx,
                                  Scenegraph::BaseRenderManager* rm)
{
    ctx.PushNode(&parent);
    for (int32_t i = 0; i < parent.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = parent.GetChild(i);
        if (child && !child->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
            child->Render(&parent, ctx, rm);
    }
    ctx.PopNode();
}

void ReplaceChainImage(D3D11::RenderTargetCache& cache, D3D11::RenderTarget*& image,
                       D3D11::RenderTargetLease& result)
{
    cache.UnlockRenderTarget(image);
    image = result.Detach();
}

void ReplaceChainVolume(D3D11::RenderTargetCache& cache, D3D11::VolumeTexture*& volume,
                        D3D11::VolumeTextureLease& result)
{
    cache.UnlockEntry(cache.m_volumeTextures, volume);
    volume = result.Detach();
}

} // namespace Halvenmark::Fwd
