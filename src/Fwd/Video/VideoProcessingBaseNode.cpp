/*
 * Runs a tree of video nodes: a node makes an image from the one handed to it, its child effects
 * and generators change it, and the result is fed to the video nodes below. The first image to
 * come back up fills the caller's out slot, and spare ones return to the render target cache.
 * Copies for readers, previews and mip maps are kept only once something has asked for output, and
 * they last until the next video Update or ResetState. Separate walks over the same tree answer
 * whether anything changed and clear those flags, and another orders siblings so that a node
 * feeding another one runs first.
 */
#include "Fwd/Video/VideoProcessingBaseNode.h"

#include <algorithm>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/GenerateMipMaps.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr std::string_view kMipGeneratorKey = "VideoProcessingBaseNode/GenerateMipMaps";
// Mip chains are never longer than a 2^15 side needs.
constexpr uint32_t kMaxMipLevels = 16;

// Both conditions must hold: the node is switched on and the scene time falls inside its window.
bool IsUsableAt(const Scenegraph::BaseNode& node, float sceneTime)
{
    return node.HasActiveFlag() && Scenegraph::IsInWindowAt(node, sceneTime);
}

// Returns null without render services, so callers check the cache before they lease from it;
// GiveBack accepts a null cache.
D3D11::RenderTargetCache* CacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

void GiveBack(D3D11::RenderTargetCache* cache, D3D11::RenderTarget* target)
{
    if (cache && target)
        cache->UnlockRenderTarget(target);
}

// A scratch target shaped like the image, holding a copy of it.
D3D11::RenderTargetLease CopyOf(D3D11::RenderTargetCache* cache, D3D11::RenderTarget* image)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context || !image || !image->m_texture)
        return {};
    // The lease takes the image's own size and format because CopyResource copies whole resources
    // and cannot scale or convert. An empty or textureless lease is returned as it is, so callers
    // test it before use.
    D3D11::RenderTargetLease copy = cache->LeaseRenderTarget(image->m_desc.width, image->m_desc.height,
                                                             image->m_desc.format, 1);
    if (copy && copy->m_texture)
        context->CopyResource(copy->m_texture->m_texture.Get(), image->m_texture->m_texture.Get());
    return copy;
}

// Looks at the first connected node only and returns null when that node is not a video node.
VideoProcessingBaseNode* VideoNodeOf(const ImageNodeInput& input)
{
    return input.GetNumNodes() > 0 ? AsKind<VideoProcessingBaseNode>(input.GetNode(0)) : nullptr;
}

// What an input's connected node contributes to NeedsUpdate.
bool InputNeedsUpdate(const ImageNodeInput& input)
{
    if (input.GetNumNodes() == 0)
        return false;
    Core::BaseNode* node = input.GetNode(0);
    if (auto* video = AsKind<VideoProcessingBaseNode>(node))
        return video->NeedsUpdate();
    // A generator counts as changed when it drew this frame. An input connected to a node of any
    // other kind never asks for an update by itself.
    if (auto* generator = AsKind<BaseGeneratorNode>(node))
        return generator->m_generatedThisFrame;
    return false;
}

void ClearGeneratorChanged(const ImageNodeInput& input)
{
    if (input.GetNumNodes() == 0)
        return;
    if (auto* generator = AsKind<BaseGeneratorNode>(input.GetNode(0)))
        generator->m_settingsChanged = false;
}

// Hands an image a call produced to the out slot when it is empty, or back
// to the cache unless it is the slot's image or one the caller keeps.
void Settle(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& slot, D3D11::RenderTarget* image,
            D3D11::RenderTarget* kept)
{
    if (!image)
        return;
    // Example: a disabled node passes its input through, so the image equals the kept one. An
    // empty slot takes it; with a filled slot it is left alone, because the caller still owns it
    // and giving it back here would release it too early.
    if (!slot)
        slot = image;
    else if (image != slot && image != kept)
        GiveBack(cache, image);
}

} // namespace

void VideoProcessingPreviewInViewportJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    // The job is reference-counted and can outlive its node; the node's destructor clears this
    // pointer, and a job run after that draws nothing.
    if (m_node)
        m_node->DrawPreview(ctx);
}

VideoProcessingBaseNode::VideoProcessingBaseNode()
    : m_previewJob(Core::MakeRefAdopted(new VideoProcessingPreviewInViewportJob(this)))
{
}

VideoProcessingBaseNode::~VideoProcessingBaseNode()
{
    // Cut the back pointer before dropping the reference, since another holder may still keep the
    // job and execute it later.
    if (m_previewJob)
        m_previewJob->m_node = nullptr;
    m_previewJob = nullptr;
    ReleaseOutputs();
}

// ---- Outputs --------------------------------------------------------------------

D3D11::Texture* VideoProcessingBaseNode::GetOutputTexture() const
{
    // Precedence runs from the override, through the mip-mapped copy, to the plain output. The
    // last may be a texture set directly by a source or the one inside the output target.
    if (m_overrideTexture)
        return m_overrideTexture;
    if (m_mipMappedOutput)
        return m_mipMappedOutput.Get();
    return m_outputTexture;
}

D3D11::Texture* VideoProcessingBaseNode::GetSourceTexture(RenderContext&, bool generateMips)
{
    // Asking is what turns the copies on: the next video Update sees the mark and keeps one. A
    // first reader therefore gets null unless a texture is already there, and has to ask again on
    // a later frame.
    m_outputNeeded = 1;
    if (!GetOutputTexture())
        return nullptr;
    if (generateMips)
        (void)GenerateOutputMips();
    // Read again instead of reusing the earlier result, because successful mip generation changes
    // which texture is chosen. If generation failed, the plain output is still returned.
    return GetOutputTexture();
}

void VideoProcessingBaseNode::ReleaseOutputs()
{
    // Textures a source set directly stay; only the copies made here go.
    auto release = [](D3D11::RenderTargetLease& target, D3D11::Texture*& shown) {
        // The shown pointer is cleared only when it points into the target being released;
        // otherwise it would be left pointing at a texture that the cache can hand to someone
        // else.
        if (target && shown == target->m_texture.Get())
            shown = nullptr;
        target.Reset();
    };
    release(m_outputTarget, m_outputTexture);
    release(m_secondaryOutputTarget, m_secondOutputTexture);
    m_mipMappedOutput.Reset();
}

void VideoProcessingBaseNode::ResetState()
{
    Scenegraph::BaseNode::ResetState();
    ReleaseOutputs();
}

bool VideoProcessingBaseNode::GenerateOutputMips()
{
    // Counts calls, not successes: it goes up even when there is no output or the chain already
    // exists.
    ++m_mipGenerations;
    if (!m_outputTarget || !m_outputTarget->m_texture)
        return false;
    // One chain serves all readers until ReleaseOutputs drops it, so several requests in a frame
    // generate it once.
    if (m_mipMappedOutput)
        return true;
    // There is no render context here, so the current services are used, and they are asked for
    // only when a device exists.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return false;
    // The generator is shared between nodes under one key and then remembered by this node, so the
    // lookup is not repeated once it has succeeded.
    if (!m_mipGenerator)
        m_mipGenerator = services->Shared<D3D11::GenerateMipMaps>(kMipGeneratorKey,
                                                                  [] { return new D3D11::GenerateMipMaps; });
    if (!m_mipGenerator)
        return false;
    const Platform::Gpu::Texture2DDesc& desc = m_outputTarget->m_texture->m_desc;
    const uint32_t levels = D3D11::GenerateMipMaps::CountLevels(desc.width, desc.height, kMaxMipLevels);
    D3D11::TextureLease mips =
        cache->LeaseTexture(desc.width, desc.height, desc.format, desc.format, std::max(levels, 1u), false,
                            Platform::Gpu::Format::Unknown);
    // A texture the generator declined (small or block-compressed sources)
    // holds nothing: it goes back, and readers keep the output target.
    if (!mips || !m_mipGenerator->GenerateInto(mips.Get(), m_outputTarget->m_texture.Get()))
        return false;
    // Moving the lease into the member keeps the texture locked; on the failure path above, the
    // local lease gives it back by going out of scope.
    m_mipMappedOutput = std::move(mips);
    return true;
}

// ---- Flags ----------------------------------------------------------------------

bool VideoProcessingBaseNode::IsOutputRequested()
{
    return m_preview || m_previewAlpha || m_thumbnailRequested;
}

bool VideoProcessingBaseNode::IsOutputNeeded() const
{
    // An inactive node hides its whole subtree: neither its own mark nor an exporter below it
    // counts.
    if (!HasActiveFlag())
        return false;
    if (m_outputNeeded)
        return true;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        // An export child needs the image even if no reader has asked for it. Its kind is enough
        // here, whether or not it is capturing at the moment.
        if (child->IsAKindOf(kExportVideoPrime))
            return true;
        if (auto* video = AsKind<VideoProcessingBaseNode>(child); video && video->IsOutputNeeded())
            return true;
    }
    return false;
}

// Sets the mark on this node and down through directly nested video children. ProcessOwnImage sets
// it for one node at a time.
void VideoProcessingBaseNode::SetOutputUpdated(bool updated)
{
    m_outputUpdated = updated ? 1 : 0;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i)))
            video->SetOutputUpdated(updated);
}

void VideoProcessingBaseNode::SetChainSource(VideoProcessingBaseNode* source)
{
    m_chainSource = source;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i)))
            video->SetChainSource(source);
}

// Searches the children and the video nodes below them for an exporter that is capturing. Active
// flags play no part in the search.
bool VideoProcessingBaseNode::HasLiveInput()
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* exporter = AsKind<ExportVideoPostProcessNode>(child); exporter && exporter->m_capturing)
            return true;
        if (auto* video = AsKind<VideoProcessingBaseNode>(child); video && video->HasLiveInput())
            return true;
    }
    return false;
}

bool VideoProcessingBaseNode::NeedsUpdate()
{
    // Comparing with the stored active flag makes switching a node on or off count as a change.
    // ResetUpdateState stores the new flag, so one switch is reported until then.
    if (m_forcedUpdate || m_changed || m_previousEnabled != HasActiveFlag())
        return true;
    // The mark ends loops, since a mask or alpha input may lead back to a node already being
    // asked. A second visit answers false, which loses nothing within one query because the first
    // visit's answer is still on its way up. Marks must be cleared with ClearNeedsUpdateMarks
    // before the next query, or marked nodes would answer false without looking at their children
    // and inputs.
    if (m_needsUpdateVisited)
        return false;
    m_needsUpdateVisited = true;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(child); video && video->NeedsUpdate())
            return true;
        if (auto* effect = AsKind<BasePostProcessNode>(child); effect && effect->m_changed)
            return true;
    }
    return InputNeedsUpdate(m_effectMaskInput) || InputNeedsUpdate(m_alphaImageInput);
}

// Ends an update round: besides the change flags it stores the active flag that NeedsUpdate
// compares with, and it clears child effects and the generators on the two inputs.
// ClearChangedFlags is narrower: it leaves the stored flag and the effects alone, and clears child
// generators instead.
void VideoProcessingBaseNode::ResetUpdateState()
{
    m_forcedUpdate = false;
    m_changed = false;
    m_previousEnabled = HasActiveFlag();
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* effect = AsKind<BasePostProcessNode>(child))
            effect->m_changed = false;
        else if (auto* video = AsKind<VideoProcessingBaseNode>(child))
            video->ResetUpdateState();
    }
    ClearGeneratorChanged(m_effectMaskInput);
    ClearGeneratorChanged(m_alphaImageInput);
}

void VideoProcessingBaseNode::ClearNeedsUpdateMarks()
{
    if (!m_needsUpdateVisited)
        return;
    // Cleared before going further, so that a loop through the inputs meets an unmarked node and
    // stops. The walk follows the same children and inputs as NeedsUpdate.
    m_needsUpdateVisited = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i)))
            video->ClearNeedsUpdateMarks();
    if (VideoProcessingBaseNode* mask = VideoNodeOf(m_effectMaskInput))
        mask->ClearNeedsUpdateMarks();
    if (VideoProcessingBaseNode* alpha = VideoNodeOf(m_alphaImageInput))
        alpha->ClearNeedsUpdateMarks();
}

void VideoProcessingBaseNode::ClearChangedFlags()
{
    m_changed = false;
    m_forcedUpdate = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(child))
            video->ClearChangedFlags();
        else if (auto* generator = AsKind<BaseGeneratorNode>(child))
            generator->m_settingsChanged = false;
    }
}

// ---- Scene-graph operations --------------------------------------------------------

int32_t VideoProcessingBaseNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_effectMaskInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_alphaImageInput);
    // The base class writes behind the two inputs added here and is told only the room that
    // remains; the sum is the total for the caller.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoProcessingBaseNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class's envelopes come first here, so the width and height follow them in the list.
    int32_t count = Scenegraph::BaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_imageWidth);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_imageHeight);
    return count;
}

int32_t VideoProcessingBaseNode::GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity)
{
    // Collects the video nodes feeding this node and, through the recursion, those feeding its
    // descendants. A parent can then place this whole subtree after everything it reads.
    int32_t count = 0;
    if (VideoProcessingBaseNode* mask = VideoNodeOf(m_effectMaskInput))
        Scenegraph::AppendBounded<Scenegraph::BaseNode>(out, capacity, count, mask);
    if (VideoProcessingBaseNode* alpha = VideoNodeOf(m_alphaImageInput))
        Scenegraph::AppendBounded<Scenegraph::BaseNode>(out, capacity, count, alpha);
    // Each child writes only into the room left, so a large subtree stops
    // at the caller's capacity.
    for (int32_t i = 0; i < GetNumChildren() && count < capacity; ++i)
        if (Scenegraph::BaseNode* child = GetChild(i))
            count += std::clamp(child->GetVideoProcessingInputs(out + count, capacity - count), 0, capacity - count);
    return count;
}

void VideoProcessingBaseNode::OrderChildrenByInputs()
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i)))
            video->OrderChildrenByInputs();
    Scenegraph::BaseNode* inputs[kMaxOrderingInputs];
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i));
        if (!video)
            continue;
        // The count indexes a fixed array, so it is held to the array's size whatever an override
        // returns.
        const int32_t count = std::clamp(video->GetVideoProcessingInputs(inputs, kMaxOrderingInputs), 0,
                                         kMaxOrderingInputs);
        const Scenegraph::BaseNode* const* end = inputs + count;
        for (int32_t j = GetNumChildren() - 1; j > i; --j)
        {
            // A later sibling that feeds child i has to run before it. Example: with children A, B
            // where A reads B, the test succeeds for i = 0, j = 1 and the order becomes B, A. The
            // displaced node is looked at again when i reaches its new place. Since i only moves
            // forward, two nodes reading each other cannot make this loop forever.
            if (std::find(inputs, inputs + count, m_children[j]) != end)
            {
                std::swap(m_children[i], m_children[j]);
                break;
            }
        }
    }
}

void VideoProcessingBaseNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    // Rebuilding the paths can follow a change of links or children, so the next NeedsUpdate
    // answers true and the sibling order is worked out anew.
    m_forcedUpdate = true;
    Scenegraph::BaseNode::BuildTransformPaths(parent);
    OrderChildrenByInputs();
}

void VideoProcessingBaseNode::QueuePreviewAndInputs(Scenegraph::RenderContext& /*ctx*/,
                                                    Scenegraph::BaseRenderManager* rm)
{
    // The scene's Update and the render traversal both come here: the job
    // is queued once a frame.
    if ((m_preview || m_previewAlpha) && m_previewJob && rm)
    {
        if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(kPreviewPass))
        {
            // Marked even if the job is already queued, because DrawPreview can show only a
            // texture that the video Update was asked to keep.
            m_outputNeeded = 1;
            const Core::Array<RenderJob*>& jobs = pass->m_postJobs;
            if (std::find(jobs.begin(), jobs.end(), m_previewJob.Get()) == jobs.end())
                pass->AddPostJob(m_previewJob.Get());
        }
    }
    m_alphaImageInput.UpdateConnectedNodes();
    m_effectMaskInput.UpdateConnectedNodes();
}

void VideoProcessingBaseNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    const bool enabled = HasActiveFlag();
    // Outside its window a node is reset on each Update, so leases and any state a derived
    // ResetState drops are not carried into the next time it plays. An active node goes on to
    // queue its preview and update its connected nodes even then; an inactive one stops here.
    if (!enabled || !Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        ResetState();
    if (!enabled)
        return;
    QueuePreviewAndInputs(ctx, rm);
}

void VideoProcessingBaseNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (HasActiveFlag())
        QueuePreviewAndInputs(ctx, rm);
}

void VideoProcessingBaseNode::DrawPreview(RenderContext& ctx)
{
    D3D11::Texture* texture = GetOutputTexture();
    if (!texture)
        return;
    // When both previews are on, the alpha view wins.
    if (m_previewAlpha)
        m_visionUtils.CopyAlphaToScreen(texture, ctx);
    else
        m_visionUtils.CopyToScreen(texture, ctx);
}

// ---- The video Update -------------------------------------------------------------

bool VideoProcessingBaseNode::IsLiveAt(const RenderContext& ctx) const
{
    return IsUsableAt(*this, ctx.m_sceneTime);
}

void VideoProcessingBaseNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                            D3D11::RenderTarget*& /*outSecondary*/, D3D11::RenderTarget* inColour,
                                            D3D11::RenderTarget* /*inSecondary*/)
{
    // By default the second image is ignored and only the colour goes to Process. A node that
    // works with both images overrides this method.
    Process(ctx, outColour, inColour);
}

void VideoProcessingBaseNode::Process(RenderContext&, D3D11::RenderTarget*&, D3D11::RenderTarget*)
{
}

void VideoProcessingBaseNode::Update(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget*& outSecondary, D3D11::Texture* input, int32_t /*flags*/)
{
    D3D11::RenderTarget* view = nullptr;
    if (input)
    {
        // Read only by the chain: it is never drawn into (a pass-through
        // node applies nothing) nor handed to the cache.
        if (!m_inputView)
            m_inputView = Core::MakeRefAdopted(new D3D11::RenderTarget);
        // The wrapper holds a reference for the length of the call, and the description is copied
        // because nodes size their targets from it.
        m_inputView->m_texture = Core::Ref<D3D11::Texture>(input);
        m_inputView->m_desc = input->m_desc;
        view = m_inputView.Get();
    }
    Update(ctx, outColour, outSecondary, view, nullptr);
    if (view)
    {
        // The wrapper belongs to this node, not to the cache, so it must not leave through an out
        // slot, where a caller would treat it as a cache target. Null here tells the caller that
        // the chain made no new image.
        if (outColour == view)
            outColour = nullptr;
        if (outSecondary == view)
            outSecondary = nullptr;
        // Let go of the input so that this node does not keep it alive between frames.
        m_inputView->m_texture = nullptr;
    }
}

void VideoProcessingBaseNode::Update(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                                     D3D11::RenderTarget* inSecondary)
{
    // Last frame's copies go first: a node that hands on nothing this time then shows no stale
    // image, and the cache can reuse those targets.
    ReleaseOutputs();
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    if (IsLiveAt(ctx))
    {
        ProcessOwnImage(ctx, colour, secondary, inColour, inSecondary);
    }
    else
    {
        // A node that is off or outside its window passes both images through unchanged, and its
        // children still run on them.
        colour = inColour;
        secondary = inSecondary;
    }
    // ProcessOwnImage falls back to the input, so this is reached only when neither the node nor
    // its input has a colour image. The children are not updated in that case.
    if (!colour)
    {
        // Nothing to hand on; a second image made alone goes back.
        if (secondary != inSecondary)
            GiveBack(cache, secondary);
        return;
    }
    // Copied after this node's own effects and before the children run, so readers see this node's
    // image and not the end of the chain. A passed-through input is copied as well.
    if (m_outputNeeded)
        KeepRequestedCopies(ctx, colour, secondary);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        UpdateChildChain(GetChild(i), ctx, colour, secondary, outColour, outSecondary);
    // The node's own image is settled last, so a child's result takes precedence. Example: if one
    // child filled the slot, the image made here goes back to the cache; with no children it
    // becomes the result. The input is never given back, as it belongs to the caller.
    Settle(cache, outColour, colour, inColour);
    Settle(cache, outSecondary, secondary, inSecondary);
}

void VideoProcessingBaseNode::ProcessOwnImage(RenderContext& ctx, D3D11::RenderTarget*& colour,
                                              D3D11::RenderTarget*& secondary, D3D11::RenderTarget* inColour,
                                              D3D11::RenderTarget* inSecondary)
{
    D3D11::Texture* mask = m_effectMaskInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* alpha = m_alphaImageInput.GetTexture(ctx, nullptr, nullptr);
    ProcessInputs(ctx, colour, secondary, inColour, inSecondary);
    m_outputUpdated = 1;
    // The mask, the effects and the alpha image work on the node's own
    // image: a node passing its input through leaves them out.
    if (colour && colour->m_texture)
    {
        // The size is published in the fields and in both values of the two envelopes. A 1280 by
        // 720 image gives 1280 and 720; a frame passed through leaves the previous numbers
        // standing.
        m_outputWidth = int32_t(colour->m_desc.width);
        m_outputHeight = int32_t(colour->m_desc.height);
        for (auto [envelope, side] : {std::pair{&m_imageWidth, m_outputWidth}, std::pair{&m_imageHeight, m_outputHeight}})
        {
            envelope->m_value = float(side);
            envelope->m_currentValue = float(side);
        }
        // The mask blends the image with its state before the effects, so a copy is taken first,
        // and only when there is a mask and a child that could change the image. If the copy
        // fails, the blend is skipped and the effects stay unmasked.
        D3D11::RenderTargetLease unmasked;
        if (mask && HasEffectChild())
            unmasked = CopyOf(CacheOf(ctx), colour);
        ApplyChildEffects(ctx, colour);
        if (unmasked && colour)
            m_visionUtils.BlendTargetWithMask(colour, unmasked->m_texture.Get(), mask, ctx,
                                              Core::Colour(1.0f, 1.0f, 1.0f, 1.0f));
        if (alpha && colour)
            ApplyAlphaImage(ctx, colour, alpha);
    }
    // Nothing produced means pass-through, separately for each image: a node may make a new colour
    // image and still hand on the old second one.
    if (!colour)
        colour = inColour;
    if (!secondary)
        secondary = inSecondary;
}

bool VideoProcessingBaseNode::HasEffectChild() const
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        // Tests the kind alone, so a switched-off effect still causes the copy for the mask.
        if (child && (child->IsAKindOf(kPostProcessPrime) || child->IsAKindOf(kGeneratorPrime)))
            return true;
    }
    return false;
}

void VideoProcessingBaseNode::ApplyChildEffects(RenderContext& ctx, D3D11::RenderTarget*& colour)
{
    bool generated = false;
    // The children are applied in order, and the loop stops if an effect leaves no image.
    for (int32_t i = 0; i < GetNumChildren() && colour; ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !IsUsableAt(*child, ctx.m_sceneTime))
            continue;
        if (auto* effect = AsKind<BasePostProcessNode>(child))
        {
            // The effect may replace the image, giving the old one back.
            effect->Render(colour, ctx);
        }
        else if (!generated && AsKind<BaseGeneratorNode>(child))
        {
            // The generators draw together, where the first of them stands.
            generated = true;
            // The generators draw on a copy. Only when one comes back is the old image given up;
            // on null the current image stays in use.
            if (D3D11::RenderTarget* drawn = GenerateChildrenOnFrame(ctx, colour->m_texture.Get()))
            {
                GiveBack(CacheOf(ctx), colour);
                colour = drawn;
            }
        }
    }
}

void VideoProcessingBaseNode::ApplyAlphaImage(RenderContext& ctx, D3D11::RenderTarget* colour, D3D11::Texture* alpha)
{
    // Direct3D cannot read a texture while drawing into it, so the colour is read from a copy.
    // Without one the alpha is left as it was.
    D3D11::RenderTargetLease copy = CopyOf(CacheOf(ctx), colour);
    if (copy)
        m_visionUtils.CopyToAlpha(colour, copy->m_texture.Get(), alpha, ctx);
}

void VideoProcessingBaseNode::KeepRequestedCopies(RenderContext& ctx, D3D11::RenderTarget* colour,
                                                  D3D11::RenderTarget* secondary)
{
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    // These are copies because the working image may be handed to the caller, given back or reused
    // before a reader gets to it.
    m_outputTarget = CopyOf(cache, colour);
    if (m_outputTarget)
        m_outputTexture = m_outputTarget->m_texture.Get();
    if (!secondary)
        return;
    m_secondaryOutputTarget = CopyOf(cache, secondary);
    if (m_secondaryOutputTarget)
        m_secondOutputTexture = m_secondaryOutputTarget->m_texture.Get();
}

void VideoProcessingBaseNode::UpdateChildChain(Scenegraph::BaseNode* child, RenderContext& ctx,
                                               D3D11::RenderTarget*& colour, D3D11::RenderTarget*& secondary,
                                               D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary)
{
    if (!child)
        return;
    if (auto* video = AsKind<VideoProcessingBaseNode>(child))
    {
        D3D11::RenderTarget* childColour = nullptr;
        D3D11::RenderTarget* childSecondary = nullptr;
        video->Update(ctx, childColour, childSecondary, colour, secondary);
        D3D11::RenderTargetCache* cache = CacheOf(ctx);
        // The first child with an image fills the slot. Example: if children A and B both make
        // one, A's is kept and B's goes back to the cache. The parent's image is passed as the
        // kept one because the siblings still to come read it.
        Settle(cache, outColour, childColour, colour);
        Settle(cache, outSecondary, childSecondary, secondary);
        return;
    }
    // Effects have already been applied to the image and deformers take no part in the chain, so
    // neither subtree is searched. Children of other kinds are looked through, and video nodes
    // beneath them receive the same image.
    if (child->IsAKindOf(kPostProcessPrime) || child->IsAKindOf(kDeformerPrime))
        return;
    for (int32_t i = 0; i < child->GetNumChildren(); ++i)
        UpdateChildChain(child->GetChild(i), ctx, colour, secondary, outColour, outSecondary);
}

D3D11::RenderTarget* VideoProcessingBaseNode::GenerateChildrenOnFrame(RenderContext& ctx, D3D11::Texture* frame)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!frame || !frame->m_texture || !cache || !context)
        return nullptr;
    D3D11::RenderTargetLease copy;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* generator = AsKind<BaseGeneratorNode>(GetChild(i));
        if (!generator || !generator->HasActiveFlag() || !Scenegraph::IsInWindowAt(*generator, ctx.m_sceneTime))
            continue;
        // The copy is made when the first live generator is found. With none, nothing is leased
        // and the caller gets null.
        if (!copy)
        {
            copy = cache->LeaseRenderTarget(frame->m_desc.width, frame->m_desc.height, frame->m_desc.format, 1);
            if (!copy || !copy->m_texture)
                return nullptr;
            context->CopyResource(copy->m_texture->m_texture.Get(), frame->m_texture.Get());
        }
        D3D11::RenderTarget* slot = copy.Get();
        generator->Generate2D(ctx, slot);
        if (slot != copy.Get())
        {
            // A child effect of the generator replaced the copy and gave it
            // back itself.
            (void)copy.Detach();
            if (slot)
                copy = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, slot);
        }
    }
    // Ownership passes to the caller, who has to give the target back to the cache or hand it on.
    return copy.Detach();
}

} // namespace Halvenmark::Fwd
