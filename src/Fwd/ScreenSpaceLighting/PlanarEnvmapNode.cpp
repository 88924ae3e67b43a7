/*
 * Lights the deferred layers with a flat environment image taken from linked nodes or from a set
 * texture. SubmitRenderJobs asks linked video nodes for their output and queues a job behind the
 * G-buffer pass; the job calls RenderPlanarEnvmap. That method picks the source, copies it into a
 * leased texture, fills its mip levels one from another, and runs a tile pass over each layer that
 * has the needed targets. The mip chain is made anew on each run and nothing of it is kept between
 * frames. The node and its job point at each other, and the destructor cuts the job's pointer.
 */
#include "Fwd/ScreenSpaceLighting/PlanarEnvmapNode.h"

#include <algorithm>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Texture.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPlanarEnvmapShader;
extern const size_t kPlanarEnvmapShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kPlanarEnvmapShaderKey = "PlanarEnvmapNode/builtInShader";

// The remainder in C++ takes the sign of the dividend, so -1 % 3 is -1 and is lifted to 2, while
// -3 gives 0. The result is always 0, 1 or 2.
int32_t PositiveModulo3(int32_t value)
{
    const int32_t m = value % 3;
    return m < 0 ? m + 3 : m;
}

// The shader view of one level of the chain, made once per cache texture.
Platform::Gpu::ShaderResourceView* LevelView(D3D11::Texture& texture, uint32_t level)
{
    // Creating a view can fail or can lengthen the list, so the size is tested again before the
    // entry is read. A null result means that the level has no view.
    if (level >= texture.m_levelShaderViews.size() || !texture.m_levelShaderViews[level])
        (void)texture.CreateLevelShaderView(level, texture.m_desc.format);
    return level < texture.m_levelShaderViews.size() ? texture.m_levelShaderViews[level].Get() : nullptr;
}

} // namespace

void PlanarEnvmapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderPlanarEnvmap(ctx, renderManager);
}

PlanarEnvmapNode::PlanarEnvmapNode() : m_job(Core::MakeRefAdopted(new PlanarEnvmapRenderJob(this)))
{
    m_envmapController.AddAllowedNodeType(kTransformPrime);
    m_envmapImage.AddAllowedNodeType(kVideoProcessingPrime);
    m_envmapImage.AddAllowedNodeType(kRenderToTexturePrime);
}

PlanarEnvmapNode::~PlanarEnvmapNode()
{
    // The job may still be referenced by a pass when the node goes. With this pointer cleared, its
    // Execute does nothing.
    m_job->m_node = nullptr;
    m_job = nullptr;
    // RenderPlanarEnvmap stores the effect it used in m_customShader, so this pointer can be the
    // built-in effect and must not outlast its reference.
    if (m_customShader == m_builtInShader.Get())
        m_customShader = nullptr;
    m_builtInShader.Reset();
}

int32_t PlanarEnvmapNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_envmapImage), static_cast<Core::NodeInput*>(&m_objects),
                                   static_cast<Core::NodeInput*>(&m_envmapController)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The node's own inputs come before the base's, whereas GetEnvelopes puts the base's entries
    // first. The base receives just the room that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t PlanarEnvmapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_brightness);
    return count;
}

BaseShader* PlanarEnvmapNode::GetShader()
{
    // A custom effect wins, and the built-in one is not even fetched while one is set.
    if (m_customShader)
        return m_customShader;
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kPlanarEnvmapShaderKey, EmbeddedEffectBlob::kPlanarEnvmapShader,
                                                 EmbeddedEffectBlob::kPlanarEnvmapShaderSize);
    return m_builtInShader.Get();
}

void PlanarEnvmapNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !GetShader())
        return;
    // The request to the video nodes is made before the check for an already queued job, so it is
    // repeated on each submit that gets this far.
    for (int32_t i = 0; i < m_envmapImage.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_envmapImage.GetNode(i);
        if (node && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
            if (auto* video = dynamic_cast<VideoProcessingBaseNode*>(node))
                video->m_outputNeeded = 1;
    }
    // The cast is unchecked: the caller must pass either null or a manager of this renderer.
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Once a frame, however many times the frame asks.
    if (!renderManager || m_job->m_usageRefCount != 0)
        return;
    if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBuffer->AddPostJob(m_job.Get());
}

void PlanarEnvmapNode::SetEnvmapImage(D3D11::Texture* texture)
{
    // No cached result has to be dropped here, because the chain is rebuilt from the current
    // source on each run. The image is a fallback that a linked node with a texture overrides.
    m_imageTexture = texture;
}

uint32_t PlanarEnvmapNode::MipCount(uint32_t width, uint32_t height)
{
    // Both sides must reach the threshold; a wide but low image gets a single level.
    return width >= kMipSourceSide && height >= kMipSourceSide ? kMipLevels : 1u;
}

int32_t PlanarEnvmapNode::SamplerNumber(int32_t wrapU, int32_t wrapV)
{
    // The two modes form a base-3 number from 0 to 8 with U as the low digit. U = 1 and V = 2 give
    // 1 + 3 * 2 = 7; U = -1 and V = 0 give 2.
    return PositiveModulo3(wrapU) + 3 * PositiveModulo3(wrapV);
}

// The last usable link wins. A node that is disabled, outside its time window or without a texture
// leaves the earlier choice standing: if the first of three links has a texture, the second is
// disabled and the third has none, the first one's texture is returned. The result is null when
// neither a link nor the set image supplies one.
D3D11::Texture* PlanarEnvmapNode::SourceTexture(const RenderContext& ctx) const
{
    D3D11::Texture* source = m_imageTexture;
    for (int32_t i = 0; i < m_envmapImage.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_envmapImage.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        D3D11::Texture* texture = nullptr;
        if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        {
            if (auto* video = dynamic_cast<VideoProcessingBaseNode*>(node))
                texture = video->GetOutputTexture();
        }
        else if (node->IsAKindOf(RenderToTextureNode::m_nodeTypeId))
        {
            if (auto* layer = dynamic_cast<RenderToTextureNode*>(node))
                texture = layer->GetOutputTexture();
        }
        if (texture)
            source = texture;
    }
    return source;
}

Core::Matrix PlanarEnvmapNode::EnvmapTransform() const
{
    // The first controller's world matrix replaces the node's own. The inverse is returned, so the
    // effect can take world positions into the frame of that node.
    Core::Matrix frame = m_worldMatrix;
    if (m_envmapController.GetNumNodes() > 0)
    {
        if (const Core::BaseNode* controller = m_envmapController.GetNode(0))
            frame = controller->m_worldMatrix;
    }
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, frame);
    return inverse;
}

void PlanarEnvmapNode::BuildMipChain(BaseShader& shader, D3D11::Texture& source, D3D11::Texture& chain)
{
    RenderServices* services = RenderServices::Current();
    if (!services || !D3D11::SelectTechnique(shader, "DownsampleEnvmap"))
        return;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // The lower of the two counts keeps the index into the render target views in range.
    const uint32_t levels = std::min<uint32_t>(chain.m_desc.mipLevels, uint32_t(chain.m_levelRenderTargetViews.size()));
    for (uint32_t level = 0; level < levels; ++level)
    {
        // Level 0 is drawn from the source, and each later level reads the one just above it. The
        // view covers that single level, so the level being written is not bound for reading at
        // the same time.
        if (level == 0)
            shader.SetParam("DEFERREDENVMAPTEXTURE", &source);
        else
            shader.SetParam("DEFERREDENVMAPTEXTURE", LevelView(chain, level - 1));
        D3D11::RenderTarget* target = chain.m_levelRenderTargetViews[level].Get();
        // A level that cannot be bound ends the loop, since the next one would read from it.
        // Nothing was pushed in that case, so the stack stays balanced.
        if (!target || !stack.Push(&target, 1, nullptr, false))
            break;
        Platform::Gpu::Viewport viewport;
        // Halving stops at one pixel. For a 1024 x 512 chain, level 3 is 128 x 64, and at level 10
        // the height would shift to 0 but is held at 1.
        viewport.width = float(std::max(chain.m_desc.width >> level, 1u));
        viewport.height = float(std::max(chain.m_desc.height >> level, 1u));
        stack.SetViewport(viewport);
        D3D11::DrawTechniquePasses(shader, Platform::Gpu::PrimitiveTopology::TriangleList, nullptr, 0, 3);
        stack.Pop();
    }
    shader.SetParam("DEFERREDENVMAPTEXTURE", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

void PlanarEnvmapNode::RenderPlanarEnvmap(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    if (!shader || !renderManager)
        return;
    // Remembering the effect here makes later GetShader calls return it directly.
    m_customShader = shader;
    D3D11::Texture* source = SourceTexture(ctx);
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (renderManager->m_renderLayers.GetCount() == 0 || !source || !cache)
        return;
    shader->SetParam("BRIGHTNESS", m_brightness.GetCurrentValue());

    const Platform::Gpu::Texture2DDesc& desc = source->m_desc;
    // The chain has the source's size and format, so level 0 is a copy at full resolution. The
    // lease is local and ends with this method.
    D3D11::TextureLease chain = cache->LeaseTexture(desc.width, desc.height, desc.format, desc.format,
                                                    MipCount(desc.width, desc.height), false,
                                                    Platform::Gpu::Format::Unknown);
    if (!chain)
        return;
    // This must come before the binding below, because it uses the same parameter for its inputs
    // and leaves it null.
    BuildMipChain(*shader, *source, *chain);
    shader->SetParam("DEFERREDENVMAPTEXTURE", chain.Get());
    shader->SetIntParam("AFFECTINGOBJECTMASK", AffectedObjectMask(m_objects, *renderManager));
    shader->SetMatrixParam("ENVMAPTRANSFORM", EnvmapTransform());
    shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader->SetParamByName("EnvmapTextureSampler",
                           renderManager->GetSamplerState(kLinearFilter, m_wrapModeU, m_wrapModeV));

    for (int32_t i = 0; i < renderManager->m_renderLayers.GetCount(); ++i)
    {
        RenderLayer* layer = renderManager->m_renderLayers[i];
        // A layer lacking one of these targets is passed over, and the remaining layers are still
        // lit.
        if (!layer || !layer->m_colourTarget || !layer->m_normalTarget || !layer->m_specularTarget ||
            !layer->m_depthStencil || !layer->m_lightingMsaaBuffer)
            continue;
        const DeferredOutputSteps::GpuLabel label("EnvironmentMap");
        m_tileDispatch.Run(ctx, *layer, *shader, {"ApplyEnvmap"});
    }
    // The effect lets go of the chain before the lease ends and the texture can be handed out
    // again.
    shader->SetParam("DEFERREDENVMAPTEXTURE", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
