/*
 * Decides whether the skybox's cube map can be kept, leases the textures it needs and queues the
 * jobs that work on it. RenderChildren drives this: it finds the image, asks IsInputUpdated about
 * the linked node, lets DecideFrame compare with the values remembered from the last call, then
 * brings the blurred copy, job queues and leases in line with the answer. DecideFrame updates
 * those remembered values, so whatever compares with them has to run before it. The jobs run
 * later, from the pass or manager holding them, and reach the node through a plain pointer that
 * its destructor clears.
 */
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

void SkyboxRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderCubeMap(ctx, renderManager);
}

void SkyboxEnvmapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ApplyEnvironmentMap(ctx, renderManager);
}

// The node holds references to its jobs while they point back without one, so no ownership cycle
// keeps either alive.
SkyboxNode::SkyboxNode()
    : m_cubeMapJob(Core::MakeRefAdopted(new SkyboxRenderJob(this))),
      m_environmentJob(Core::MakeRefAdopted(new SkyboxEnvmapRenderJob(this)))
{
    m_skyboxImage.AddAllowedNodeType(kEnvironmentMapPrime);
    // The children and the fill draw into this layer for the cube alone: it
    // keeps its own depth at full resolution and adds nothing to the frame.
    m_renderLayer.m_ownDepthBuffer = true;
    m_renderLayer.m_halfResolution = false;
    m_renderLayer.m_alpha = 0.0f;
    m_renderLayer.m_ownerNode = this;
}

SkyboxNode::~SkyboxNode()
{
    // A queue may still hold a reference to a job when the node goes. With the pointer cleared
    // first, a late Execute does nothing instead of reaching a destroyed node.
    m_cubeMapJob->m_node = nullptr;
    m_environmentJob->m_node = nullptr;
    m_cubeMapJob = nullptr;
    m_environmentJob = nullptr;
}

int32_t SkyboxNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_skyboxImage);
    // The base writes from its own index 0 into what is left of the array, so its result has to be
    // added to the count here.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t SkyboxNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_brightness, &m_dualParaboloidBrightness, &m_size, &m_blurAmount,
                                           &m_dualParaboloidBlurAmount, &m_sourceScaleX, &m_sourceScaleY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void SkyboxNode::SetSourceTexture(D3D11::Texture* texture)
{
    if (texture == m_sourceTexture)
        return;
    m_sourceTexture = texture;
    m_blurredDualParaboloid.Reset();
}

void SkyboxNode::ResetState()
{
    m_cubeMap.Reset();
    m_rightCubeMap.Reset();
    m_blurredDualParaboloid.Reset();
    // A real image then differs from the remembered null and asks for a rebuild. With no image at
    // all, the empty cube lease alone makes the cube due.
    m_lastInputTexture = nullptr;
}

bool SkyboxNode::IsInputUpdated(D3D11::TextureArray*& sourceCube) const
{
    sourceCube = nullptr;
    // Without a link the image is the source texture, and DecideFrame notices a new one by its
    // pointer.
    if (m_skyboxImage.GetNumNodes() == 0)
        return false;
    Core::BaseNode* linked = m_skyboxImage.GetNode(0);
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(linked);
    if (!node)
        return true;
    const bool active = node->HasActiveFlag();
    if (active && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        auto* video = dynamic_cast<VideoProcessingBaseNode*>(node);
        // The video node's update flag is believed only while its output is the texture last used.
        // A different texture falls through to the final true.
        if (video && video->m_outputTexture == m_lastInputTexture)
            return video->m_outputUpdated != 0 && video->HasOutput();
    }
    if (active && node->IsAKindOf(BaseGeneratorNode::m_nodeTypeId))
    {
        auto* generator = dynamic_cast<BaseGeneratorNode*>(node);
        if (generator && generator->GetOutputTexture() == m_lastInputTexture)
            return generator->m_generatedThisFrame && generator->GetOutputTexture() != nullptr;
    }
    // Anything else may have changed without saying so. An environment map
    // also lends its cube as the source.
    if (active)
    {
        if (auto* environment = dynamic_cast<EnvironmentMapSource*>(node))
            sourceCube = environment->GetEnvironmentCubemap();
    }
    return true;
}

SkyboxNode::FrameDecision SkyboxNode::DecideFrame(D3D11::Texture* image, bool inputUpdated,
                                                  D3D11::TextureArray* sourceCube)
{
    const float dualParaboloidBlur = m_dualParaboloidBlurAmount.GetCurrentValue();
    const float blurAmount = m_blurAmount.GetCurrentValue();
    const float dualParaboloidBrightness = m_dualParaboloidBrightness.GetCurrentValue();
    // A move from 0.5 to 0.5005 stays within the 0.001 tolerance, while one to 0.502 counts as a
    // change.
    const bool blurChanged = std::fabs(m_lastDualParaboloidBlur - dualParaboloidBlur) > kChangeTolerance ||
                             std::fabs(m_lastBlurAmount - blurAmount) > kChangeTolerance;
    const bool brightnessChanged =
        std::fabs(m_lastDualParaboloidBrightness - dualParaboloidBrightness) > kChangeTolerance;

    FrameDecision decision;
    decision.blurChanged = blurChanged;
    // On the first call the remembered resolution is 0, so a default of 1024 already forces a
    // rebuild.
    decision.rebuild = m_dynamic || inputUpdated || image != m_lastInputTexture || blurChanged ||
                       brightnessChanged || m_imageSourceMapping != m_lastMapping ||
                       m_skyboxResolution != m_lastResolution || sourceCube != m_lastSourceCubeMap;
    if (decision.rebuild)
    {
        // The replaced cube stays locked for the sky light until the next
        // rebuild; assigning over the retired lease gives the older one back.
        m_retiredCubeMap = std::move(m_cubeMap);
        m_rightCubeMap.Reset();
    }
    // This must follow the move above, which is relied on to empty the lease: a rebuild thus makes
    // the cube due, as does a cube dropped by ResetState.
    decision.due = m_dynamic || !m_cubeMap;

    m_lastMapping = m_imageSourceMapping;
    m_lastResolution = m_skyboxResolution;
    m_lastBlurAmount = blurAmount;
    m_lastSourceCubeMap = sourceCube;
    m_lastInputTexture = image;
    // Recorded only on a change, so slow drift adds up: from 1.0, steps of 0.0006 give a
    // difference of 0.0006, then 0.0012, which passes the tolerance.
    if (brightnessChanged)
        m_lastDualParaboloidBrightness = dualParaboloidBrightness;
    // The blurred copy records its own amount when it is made; without one
    // the amount in use is the one just read.
    if (dualParaboloidBlur < kOffThreshold || blurChanged)
        m_lastDualParaboloidBlur = dualParaboloidBlur;
    return decision;
}

void SkyboxNode::AcquireCubeMaps(D3D11::RenderTargetCache& cache)
{
    // Zero or a negative resolution falls back to 1024, so the unsigned cast never sees a negative
    // number.
    const auto size = static_cast<uint32_t>(m_skyboxResolution > 0 ? m_skyboxResolution : kDefaultResolution);
    const auto format = Platform::Gpu::Format::R16G16B16A16_Float;
    auto take = [&] {
        return cache.LeaseTextureArray(size, size, 6, format, format, true, kCubeMipLevels, false, 0, 0);
    };
    // A held cube is kept without a size check. A new resolution takes effect because DecideFrame
    // has retired the old cube by then.
    if (!m_cubeMap)
        m_cubeMap = take();
    if (m_stereoscopic && !m_rightCubeMap)
        m_rightCubeMap = take();
}

void SkyboxNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                Scenegraph::BaseRenderManager* rm)
{
    (void)parent;
    if (!HasActiveFlag())
        return;
    auto& context = static_cast<RenderContext&>(ctx);
    auto* renderManager = static_cast<RenderManager*>(rm);

    D3D11::Texture* image = m_skyboxImage.GetTexture(context, nullptr, nullptr);
    if (!image)
        image = m_sourceTexture;
    D3D11::TextureArray* sourceCube = nullptr;
    // Must come before DecideFrame, which replaces the last input texture this compares with.
    const bool inputUpdated = IsInputUpdated(sourceCube);
    const FrameDecision decision = DecideFrame(image, inputUpdated, sourceCube);
    if (m_dualParaboloidBlurAmount.GetCurrentValue() < kOffThreshold)
        m_blurredDualParaboloid.Reset();
    else if (!m_blurredDualParaboloid || decision.blurChanged)
        BlurDualParaboloidMap(RenderCache(context));

    context.m_worldMatrix = m_worldMatrix;
    context.UpdateWorldMatrices();

    // Queued once a frame: the cube-map job's own count tells whether it
    // already is.
    if (renderManager && m_cubeMapJob->m_usageRefCount == 0 && m_environmentJob->m_usageRefCount == 0)
    {
        if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        {
            if (decision.due)
                gBuffer->AddPreJob(m_cubeMapJob.Get());
            if (m_applyAsEnvironmentMap)
                gBuffer->AddPostJob(m_environmentJob.Get());
        }
        else if (decision.due)
        {
            // With no G-buffer pass the cube job still runs, from the manager's own list, but the
            // environment job is not queued.
            renderManager->AddPreRenderJob(m_cubeMapJob.Get());
        }
        // Leasing after queueing is enough because the jobs only run later. The due answer was
        // taken earlier, so filling the lease here cannot hide a needed redraw.
        if (D3D11::RenderTargetCache* cache = RenderCache(context))
            AcquireCubeMaps(*cache);
    }
}

void SkyboxNode::BlurDualParaboloidMap(D3D11::RenderTargetCache* cache)
{
    if (!m_sourceTexture)
    {
        m_blurredDualParaboloid.Reset();
        return;
    }
    // The copy is square with twice the face size, so 1024 gives 2048 by 2048.
    const auto size = 2u * static_cast<uint32_t>(m_skyboxResolution > 0 ? m_skyboxResolution : kDefaultResolution);
    if (m_blurredDualParaboloid && m_blurredDualParaboloid->m_desc.width != size)
        m_blurredDualParaboloid.Reset();
    if (!m_blurredDualParaboloid && cache)
        m_blurredDualParaboloid = cache->LeaseRenderTarget(size, size, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    // Later calls measure blur changes from this amount, so small drifts build up until they pass
    // the tolerance.
    m_lastDualParaboloidBlur = m_dualParaboloidBlurAmount.GetCurrentValue();
}

D3D11::Texture* SkyboxNode::DualParaboloidSource(D3D11::Texture* image) const
{
    // The returned pointer is borrowed from the lease, so it should not be kept past the next
    // reset of the copy.
    if (m_blurredDualParaboloid)
        return m_blurredDualParaboloid->m_texture.Get();
    return image;
}

void SkyboxNode::RenderCubeMap(RenderContext& ctx, RenderManager* renderManager)
{
    (void)ctx;
    (void)renderManager;
    ++m_cubeMapRenderCount;
}

void SkyboxNode::ApplyEnvironmentMap(RenderContext& ctx, RenderManager* renderManager)
{
    (void)ctx;
    (void)renderManager;
}

} // namespace Halvenmark::Fwd
