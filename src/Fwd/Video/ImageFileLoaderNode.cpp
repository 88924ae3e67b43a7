/*
 * Loads an image file and feeds a copy of it into a video chain. FrameStep does the work of a
 * frame: it picks the path, reloads if needed, then either queues the job or drops the old output.
 * The job later calls RunChain, where Process copies the held texture into a cache target. Both
 * SubmitRenderJobs and Update can call FrameStep, so its stored name, texture and reload level are
 * what keep a second call from loading again.
 */
#include "Fwd/Video/ImageFileLoaderNode.h"

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileUtils.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"

namespace Halvenmark::Fwd {

void ImageFileProcessingJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    if (m_node)
        m_node->RunChain(ctx);
}

ImageFileLoaderNode::ImageFileLoaderNode() : m_job(Core::MakeRefAdopted(new ImageFileProcessingJob(this)))
{
    m_filenameSourceNode.AddAllowedNodeType(kRSSFeedPrime);
    m_filenameSourceNode.AddAllowedNodeType(kRSSTextSelectorPrime);
}

ImageFileLoaderNode::~ImageFileLoaderNode()
{
    // Cleared before the reference is released, because Execute tests this pointer and the job can
    // outlive the node while someone else holds it.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

std::string ImageFileLoaderNode::GetRequestedPath() const
{
    // A connected source wins over the wrapper's name even when its current item has no image: the
    // path is then empty and nothing is loaded.
    Core::BaseNode* source = m_filenameSourceNode.GetNode(0);
    if (!source)
        return m_fileName;
    if (source->IsAKindOf(kRSSFeedPrime))
        if (auto* feed = dynamic_cast<Scenegraph::RSSFeedNode*>(source))
            return feed->GetSelectedImageFilename();
    if (source->IsAKindOf(kRSSTextSelectorPrime))
        if (auto* selector = dynamic_cast<Scenegraph::RSSTextSelectorNode*>(source))
            return selector->GetSelectedImageFilename();
    return m_fileName;
}

Core::Ref<D3D11::Texture> ImageFileLoaderNode::LoadFromDisk(const std::string& path)
{
    // Only disk files count: an entry of the mounted project archive of the
    // same name is neither found nor read.
    Core::DiskAccessScope disk;
    // Checked first, so that a file that is not there yet is tried again
    // every frame without a report each time.
    if (!Core::FileUtils::FileExists(path))
        return nullptr;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    if (!texture->LoadFromFile(path))
        return nullptr;
    return texture;
}

void ImageFileLoaderNode::FrameStep(Scenegraph::BaseRenderManager* rm)
{
    const std::string path = GetRequestedPath();
    const float forceReload = m_forceReload.m_currentValue;
    // Only the rise triggers a load: 0.4 followed by 0.6 reloads, 0.6 followed by 0.9 does not.
    const bool force = m_previousForceReload < kForceReloadLevel && forceReload > kForceReloadLevel;
    if (path != m_currentFileName || !m_currentTexture || force)
    {
        Core::Ref<D3D11::Texture> loaded = path.empty() ? nullptr : LoadFromDisk(path);
        // The new name is stored even if the load failed. The null texture then makes the next
        // call try again, and a second failure in a row moves that null into m_previousTexture,
        // which releases the older image.
        m_previousFileName = m_currentFileName;
        m_previousTexture = m_currentTexture;
        m_currentFileName = path;
        m_currentTexture = loaded;
    }
    SetChainSource(this);
    ClearNeedsUpdateMarks();
    (void)NeedsUpdate();
    if (m_currentTexture)
    {
        (void)QueueVideoSourceJob(*this, rm, *m_job, true);
        ResetUpdateState();
    }
    else
    {
        // Readers see no image either.
        if (m_outputTarget && m_outputTexture == m_outputTarget->m_texture.Get())
            m_outputTexture = nullptr;
        // No job is queued without an image, so the last result has to be dropped here or it would
        // stay visible.
        m_outputTarget.Reset();
    }
    // Stored last, after the comparison above. A second call in the same frame then sees the
    // raised level and does not reload.
    m_previousForceReload = forceReload;
}

void ImageFileLoaderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The preview and the input flags are the per-frame Update's.
    if (IsVideoSourceLive(*this, ctx))
        FrameStep(rm);
}

void ImageFileLoaderNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsVideoSourceLive(*this, ctx))
        FrameStep(rm);
}

void ImageFileLoaderNode::RunChain(RenderContext& ctx)
{
    // The lease is local, so the colour result is given up when this function returns.
    D3D11::RenderTargetLease colour;
    RunVideoSourceChain(*this, ctx, colour, nullptr);
}

int32_t ImageFileLoaderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_filenameSourceNode);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t ImageFileLoaderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base comes first and "Force Reload" follows it, the reverse of the order in
    // GetInputs.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_forceReload);
    return count;
}

// The 16-bit normalised formats share the float target of their channel count. Formats not listed,
// single-channel ones included, are copied to 8-bit RGBA.
Platform::Gpu::Format ImageFileLoaderNode::CopyFormatFor(Platform::Gpu::Format format)
{
    using Platform::Gpu::Format;
    switch (format)
    {
    case Format::R16G16B16A16_Unorm:
    case Format::R16G16B16A16_Float:
        return Format::R16G16B16A16_Float;
    case Format::R16G16_Unorm:
    case Format::R16G16_Float:
        return Format::R16G16_Float;
    default:
        return Format::R8G8B8A8_Unorm;
    }
}

void ImageFileLoaderNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* /*inColour*/)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // Returning early leaves outColour as the caller passed it.
    if (!m_currentTexture || !cache)
        return;
    const Platform::Gpu::Texture2DDesc& desc = m_currentTexture->m_desc;
    D3D11::RenderTarget* target = cache->GetRenderTarget(desc.width, desc.height, CopyFormatFor(desc.format), 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, m_currentTexture.Get(), ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
