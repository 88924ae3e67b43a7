/*
 * Starts a video chain from an image rendered in the same frame, by queuing a job in a render pass
 * instead of processing during the update. Update and SubmitRenderJobs both lead to FrameStep,
 * which queues the job; when the pass runs it, Execute calls RunChain with this node as the
 * chain's source, and Process supplies the first image as a copy. The node and its job point at
 * each other, so the node cuts the job's pointer when it is destroyed.
 */
#include "Fwd/Video/VideoRenderSourceNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

void VideoRenderSourceProcessingJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    // The pointer is null once the node has gone, and a job still held by a pass then does
    // nothing.
    if (m_node)
        m_node->RunChain(ctx);
}

VideoRenderSourceNode::VideoRenderSourceNode()
    : m_job(Core::MakeRefAdopted(new VideoRenderSourceProcessingJob(this)))
{
    m_renderLayer.AddAllowedNodeType(kRenderLayerPrime);
    m_renderLayer.AddAllowedNodeType(kRenderToTexturePrime);
    m_renderLayer.AddAllowedNodeType(kFieldPrime);
}

VideoRenderSourceNode::~VideoRenderSourceNode()
{
    // The job is counted and a pass may still hold it, so its way back to the node is cut first;
    // after m_job is dropped the node could no longer reach it.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

void VideoRenderSourceNode::FrameStep(Scenegraph::BaseRenderManager* rm)
{
    SetChainSource(this);
    auto* manager = static_cast<RenderManager*>(rm);
    // The per-frame update and the render traversal both come here: the
    // job is queued once a frame.
    if (!manager || m_job->m_usageRefCount != 0)
        return;
    // The chain has to follow the pass that draws the geometry, hence a post job. If neither pass
    // exists, nothing is queued in this mode.
    if (m_solidGeometry)
    {
        RenderPass* pass = manager->FindRenderPass(kGBufferPass);
        if (!pass)
            pass = manager->FindRenderPass(kForwardPass);
        if (pass)
            pass->AddPostJob(m_job.Get());
        return;
    }
    if (RenderPass* pass = manager->FindRenderPass(kMainPass))
        pass->AddPreJob(m_job.Get());
}

void VideoRenderSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Being live is enough here, while Update also asks that the source be requested.
    if (IsVideoSourceLive(*this, ctx))
        FrameStep(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoRenderSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        FrameStep(rm);
}

void VideoRenderSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_heldChainOutput.Reset();
}

void VideoRenderSourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_heldChainOutput, nullptr);
}

int32_t VideoRenderSourceNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_renderLayer);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

D3D11::RenderTarget* VideoRenderSourceNode::GetRenderedImage() const
{
    // Only the first link counts; further nodes on the input are not looked at.
    Core::BaseNode* node = m_renderLayer.GetNode(0);
    if (!node)
        return nullptr;
    if (node->IsAKindOf(kRenderLayerPrime))
    {
        auto* layerNode = dynamic_cast<RenderLayerNode*>(node);
        if (!layerNode)
            return nullptr;
        // After the G-buffer pass the layer has its colour target; once it
        // is composed, its composition buffer.
        RenderLayer& layer = layerNode->GetRenderLayer();
        // The other buffer stands in when the preferred one is missing: solid geometry tries the
        // colour target, then the composition buffer, and the other mode goes the opposite way.
        D3D11::RenderTarget* first = m_solidGeometry ? layer.GetColourTarget() : layer.GetCompositionBuffer();
        return first ? first : (m_solidGeometry ? layer.GetCompositionBuffer() : layer.GetColourTarget());
    }
    if (node->IsAKindOf(kRenderToTexturePrime))
    {
        auto* rtt = dynamic_cast<RenderToTextureNode*>(node);
        return rtt ? rtt->GetRenderLayer().m_outputTarget : nullptr;
    }
    if (node->IsAKindOf(kFieldPrime))
    {
        auto* field = dynamic_cast<FieldNode*>(node);
        return field ? field->m_outputTarget2D.Get() : nullptr;
    }
    return nullptr;
}

// This node heads its chain, so the incoming colour is ignored. Without an image or a cache,
// outColour stays as it was.
void VideoRenderSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                    D3D11::RenderTarget* /*inColour*/)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::RenderTarget* image = GetRenderedImage();
    D3D11::Texture* texture = image ? image->m_texture.Get() : nullptr;
    if (!texture || !cache)
        return;
    // The chain gets its own target, of the image's size and format, so the target owned by the
    // connected node is not handed on.
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(texture->m_desc.width, texture->m_desc.height, texture->m_desc.format, 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, texture, ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
