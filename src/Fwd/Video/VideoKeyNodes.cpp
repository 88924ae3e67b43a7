/*
 * Draws the steps of a video chain that work on its colour image: each Process takes the previous
 * step's target, renders through m_visionUtils and returns a new target in outColour, and a step
 * that makes none lets its input go on. Second images (palette, composite sources, edges) come
 * from linked nodes; a linked video node is read through its persistent output copy, so recolour
 * and flood fill raise m_outputNeeded on it before the base submits the chain. The render output
 * node makes no image but shows one, from a frame element's callback or directly in Process.
 * Envelope values are read when Process runs, not at submission.
 */
#include "Fwd/Video/VideoKeyNodes.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A const object at namespace scope has internal linkage in C++, so both declarations need extern
// to reach the definitions. The pointer and the size describe one blob and must be passed
// together.
extern const uint8_t* const kVisionProcessingShader;
extern const size_t kVisionProcessingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// The texture of a video node's persistent output copy; null while it has
// none.
D3D11::Texture* KeyNodeOutputTexture(const VideoProcessingBaseNode& node)
{
    // The pointer is borrowed from the node's target: use it within the current call and do not
    // keep it, as the node may replace its target later.
    return node.m_outputTarget ? node.m_outputTarget->m_texture.Get() : nullptr;
}

// Sets the output-requested flag of every video node of the input, so that
// their output copies exist when this node reads them.
void RequestKeyNodeSources(const Core::NodeInput& input)
{
    // Links to other kinds are skipped. The flag is set and never cleared here, and it has to be
    // raised again for each submission that wants the image.
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(input.GetNode(i)))
            video->m_outputNeeded = 1;
}

// The node's envelopes after the base's.
int32_t AppendKeyNodeEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count,
                        std::initializer_list<Core::Envelope*> envelopes)
{
    // The count passed in must be the number of entries the base has already written, since the
    // new ones go behind them. Callers get this by passing the base's GetEnvelopes as the
    // argument, which runs before this body does.
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The count is a copy that grew with the appends, so the caller must use the returned total.
    return count;
}

// The input before the base's inputs.
int32_t PrependKeyNodeInput(VideoProcessingBaseNode& node, Core::NodeInput* input, Core::NodeInput** out, int32_t capacity)
{
    // The base writes behind the entry already placed and gets only the room left: with capacity 8
    // and count 1 it fills from out + 1 with at most 7. The base's own inputs therefore sit one
    // place later than in a plain video node.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The qualified name calls the base version directly. A plain node.GetInputs would dispatch to
    // the override that called this helper and recurse without end.
    return count + node.VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

} // namespace

// ---- Colour key -------------------------------------------------------------------

VideoColourKeyNode::VideoColourKeyNode() = default;
VideoColourKeyNode::~VideoColourKeyNode() = default;

void VideoColourKeyNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    // Returning before outColour is written is how a step reports that it made nothing. The same
    // test opens the other steps that draw from inColour.
    if (!inColour || !inColour->m_texture)
        return;
    outColour = m_visionUtils.ColourKey(inColour->m_texture.Get(), m_keyColour, m_replaceColour,
                                        m_threshold.m_currentValue, m_falloff.m_currentValue, m_outputMaskOnly, ctx,
                                        1.0f);
}

int32_t VideoColourKeyNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The order in the braces is the order in the list, falloff before threshold, and differs from
    // the argument order of ColourKey above.
    return AppendKeyNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                           {&m_falloff, &m_threshold});
}

// ---- Threshold -------------------------------------------------------------------

VideoThresholdNode::VideoThresholdNode() = default;
VideoThresholdNode::~VideoThresholdNode() = default;

void VideoThresholdNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (!inColour || !inColour->m_texture)
        return;
    // Both modes are handed on as they are, without a range check, so the values documented in the
    // header are the ones the wrapper has to write.
    outColour = m_visionUtils.ThresholdProcess(m_threshold.m_currentValue, inColour->m_texture.Get(), ctx,
                                               m_falloffRange.m_currentValue, m_falloffPower.m_currentValue, m_mode,
                                               m_outputMode, 1.0f);
}

int32_t VideoThresholdNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendKeyNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                           {&m_threshold, &m_falloffRange, &m_falloffPower});
}

// ---- Recolour -------------------------------------------------------------------

VideoRecolourNode::VideoRecolourNode()
{
    // These are the kinds FindPalette can take an image from. A kind added here needs a branch
    // there too, or its link is accepted and the palette resource is used instead.
    for (uint32_t prime : {ColourRampNode::m_nodeTypeId, ImagePlaneNode::m_nodeTypeId, Image2DNode::m_nodeTypeId,
                           VideoProcessingBaseNode::m_nodeTypeId})
        m_sourceImageInput.AddAllowedNodeType(prime);
}

VideoRecolourNode::~VideoRecolourNode() = default;

D3D11::Texture* VideoRecolourNode::FindPalette()
{
    // Only the first link counts. Its image may still be null, for instance a video node without
    // an output copy yet, and then the last line falls back to m_paletteTexture, so a missing
    // source image and a missing link end the same way.
    D3D11::Texture* palette = nullptr;
    if (m_sourceImageInput.GetNumNodes() > 0)
    {
        Core::BaseNode* node = m_sourceImageInput.GetNode(0);
        if (auto* ramp = AsKind<ColourRampNode>(node))
        {
            // The ramp texture is brought up to date before it is read; otherwise a changed ramp
            // could show its old colours in this frame.
            ramp->UpdateRampTextures();
            palette = ramp->m_rampTexture.Get();
        }
        else if (auto* plane = AsKind<ImagePlaneNode>(node))
        {
            palette = plane->GetImageTexture();
        }
        else if (auto* image = AsKind<Image2DNode>(node))
        {
            palette = image->GetImageTexture();
        }
        else if (auto* video = AsKind<VideoProcessingBaseNode>(node))
        {
            palette = KeyNodeOutputTexture(*video);
        }
    }
    return palette ? palette : m_paletteTexture;
}

void VideoRecolourNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (!inColour || !inColour->m_texture)
        return;
    // Looked up on each run because the linked node can change its texture between frames. With
    // neither a source image nor a resource the step makes nothing.
    D3D11::Texture* palette = FindPalette();
    if (!palette)
        return;
    outColour = m_visionUtils.Recolour(m_inputScale.m_currentValue, inColour->m_texture.Get(), palette,
                                       m_inputOffset.m_currentValue, 1.0f, ctx);
}

void VideoRecolourNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The requests go first, so that they already stand when the base submits this node's chain.
    RequestKeyNodeSources(m_sourceImageInput);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoRecolourNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependKeyNodeInput(*this, &m_sourceImageInput, out, capacity);
}

int32_t VideoRecolourNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendKeyNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                           {&m_inputScale, &m_inputOffset});
}

// ---- Composite -------------------------------------------------------------------

const char* const VideoCompositeNode::kBlendModeNames[kBlendModeCount] = {
    "Composite", "Linear", "Add",        "Subtract",  "Multiply", "Max",    "Min",    "Screen",
    "Light",     "Difference", "Exclusion", "Dodge", "Burn",     "Negate", "Overlay"};

VideoCompositeNode::VideoCompositeNode() = default;
VideoCompositeNode::~VideoCompositeNode() = default;

// Example: kMultiply is 4 and gives 6, kLight is 8 and gives 10; kDifference is 9 and gives 0,
// kOverlay is 14 and gives 5. Both ranges rely on the enum's order, so a mode inserted in the
// middle shifts the formulas.
int32_t VideoCompositeNode::BlendFormula(int32_t blendMode)
{
    // The formulas run difference, exclusion, dodge, burn, negate, overlay,
    // multiply, max, min, screen, light: each mode picks the one of its name.
    if (blendMode >= kMultiply && blendMode <= kLight)
        return blendMode + 2;
    if (blendMode >= kDifference && blendMode <= kOverlay)
        return blendMode - kDifference;
    // Reached by composite, linear, add and subtract, which Process draws in other ways, and by
    // values outside the enum.
    return -1;
}

// Walks the linked sources and gathers the result in one leased target. The target is taken at the
// first source that has an image, so a node without any asks the cache for nothing and returns
// null. A mode outside the enum still yields a copy of the input, because the copy is made before
// the mode is tested.
void VideoCompositeNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!inColour || !inColour->m_texture || !cache)
        return;
    D3D11::Texture* input = inColour->m_texture.Get();
    // The blend amount takes the place of the alpha: a white m_colour0 with an amount of 0.25
    // becomes (1, 1, 1, 0.25), and m_colour0.a has no effect on these modes.
    const Core::Colour blendColour(m_colour0.r, m_colour0.g, m_colour0.b, m_blendAmount.m_currentValue);
    D3D11::RenderTargetLease target;
    int32_t drawn = 0;
    for (int32_t i = 0; i < m_compositeSourceInput.GetNumNodes(); ++i)
    {
        D3D11::Texture* source = m_compositeSourceInput.GetLinkTexture(i, ctx, nullptr, nullptr);
        if (!source)
            continue;
        if (!target)
        {
            // The size follows the input, but the format is fixed, so an input in another format
            // leaves this step as R8G8B8A8.
            target = HoldVisionTarget(*cache, cache->GetRenderTarget(inColour->m_desc.width, inColour->m_desc.height,
                                                                     Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
            if (!target)
                return;
        }
        // Counts drawn sources, not links. If link 0 has no image, link 1 gets k = 0 and does the
        // first-source work below.
        const int32_t k = drawn++;
        if (m_copyToAlphaChannel)
        {
            // The first source alone gives the alpha; the mode plays no part.
            m_visionUtils.CopyToAlpha(target, input, source, ctx);
            break;
        }
        // This draw takes the input itself, so it needs no copy of it in the target beforehand.
        if (m_blendMode == kComposite)
        {
            m_visionUtils.CopyComposite(target, input, source, ctx, m_blendAmount.m_currentValue, m_useAlphaChannel,
                                        m_colour0, m_colour1);
            continue;
        }
        // The blends below work on what the target already holds, and a target from the cache may
        // hold anything, so the input is copied in first. Copying again for later sources would
        // wipe out the blends before them.
        if (k == 0)
            m_visionUtils.CopyTarget(target, input, ctx, false, false);
        if (m_blendMode >= kLinear && m_blendMode <= kSubtract)
        {
            // The mode number goes to BlendTarget unchanged, here 1 to 3, while the branch below
            // passes a translated formula number. The two numberings must not be mixed.
            m_visionUtils.BlendTarget(target, source, ctx, m_blendMode, blendColour, m_useAlphaChannel);
        }
        else if (const int32_t formula = BlendFormula(m_blendMode); formula >= 0)
        {
            // The blend draws into a new target and hands the old one back.
            D3D11::RenderTarget* blended = target.Detach();
            m_visionUtils.Blend(blended, source, ctx, formula, blendColour, m_useAlphaChannel);
            target = HoldVisionTarget(*cache, blended);
        }
    }
    // Detach gives the target to the caller; left in the lease, it would go back to the cache at
    // the end of this scope while the chain still reads it.
    outColour = target.Detach();
}

bool VideoCompositeNode::NeedsUpdate()
{
    // The flag is read before the base call, which may change it. If it was already set, the walk
    // has come back to this node, and asking the sources again could go round a loop of links
    // forever.
    const bool visited = m_needsUpdateVisited;
    if (VideoProcessingBaseNode::NeedsUpdate())
        return true;
    if (visited)
        return false;
    for (int32_t i = 0; i < m_compositeSourceInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_compositeSourceInput.GetNode(i);
        // Asking a linked video node goes on into its own sources, so a change further up the
        // graph reaches this node.
        if (auto* video = AsKind<VideoProcessingBaseNode>(node); video && video->NeedsUpdate())
            return true;
        if (auto* generator = AsKind<BaseGeneratorNode>(node); generator && generator->m_generatedThisFrame)
            return true;
    }
    return false;
}

int32_t VideoCompositeNode::GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_compositeSourceInput.GetNumNodes(); ++i)
    {
        // Other kinds of node, such as plain images, are left out: this list holds the sources
        // that produce their image during the frame.
        Core::BaseNode* node = m_compositeSourceInput.GetNode(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            Scenegraph::AppendBounded<Scenegraph::BaseNode>(out, capacity, count, video);
        else if (auto* generator = AsKind<BaseGeneratorNode>(node))
            Scenegraph::AppendBounded<Scenegraph::BaseNode>(out, capacity, count, generator);
    }
    return count + VideoProcessingBaseNode::GetVideoProcessingInputs(out + count, capacity - count);
}

void VideoCompositeNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // An inactive node submits nothing and does not update its linked sources either.
    if (!HasActiveFlag())
        return;
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
    m_compositeSourceInput.UpdateConnectedNodes();
}

int32_t VideoCompositeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependKeyNodeInput(*this, &m_compositeSourceInput, out, capacity);
}

int32_t VideoCompositeNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendKeyNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity), {&m_blendAmount});
}

// ---- Flood fill -------------------------------------------------------------------

VideoFloodFillNode::VideoFloodFillNode() = default;
VideoFloodFillNode::~VideoFloodFillNode() = default;

void VideoFloodFillNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    // Takes its edge image from the first link, or makes one from the input when there is no link,
    // the link is not a video node, or that node has no output copy yet. If making one fails too,
    // edges stays null and the fill is still run.
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!inColour || !inColour->m_texture || !cache)
        return;
    D3D11::Texture* input = inColour->m_texture.Get();
    D3D11::Texture* edges = nullptr;
    if (m_edgeImageInput.GetNumNodes() > 0)
    {
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(0)))
        {
            video->m_outputNeeded = 1;
            edges = KeyNodeOutputTexture(*video);
        }
    }
    // Without an edge image the fill stops at the input's own edges, grown
    // by a pixel so that thin gaps close.
    D3D11::RenderTargetLease grown;
    // The lease is declared outside this block because edges points into its texture, which must
    // stay held until FloodFill has drawn.
    if (!edges)
    {
        D3D11::RenderTargetLease found = HoldVisionTarget(
            *cache, m_visionUtils.EdgeDetect(input, ctx, kEdgeKernelWidth, m_edgeThreshold.m_currentValue, kEdgeScale,
                                             1.0f));
        if (found && found->m_texture)
            grown = HoldVisionTarget(*cache, m_visionUtils.Dilate(found->m_texture.Get(), ctx, nullptr, 1.0f, 0));
        // The dilation has read the raw edges, so their target goes back to the cache now and can
        // serve the fill.
        found.Reset();
        edges = grown && grown->m_texture ? grown->m_texture.Get() : nullptr;
    }
    // The clamp must come before the cast: -1 would otherwise turn into 4294967295 passes.
    outColour = m_visionUtils.FloodFill(input, edges, uint32_t(std::max(m_iterations, 0)), ctx, kFillEdgeThreshold);
}

void VideoFloodFillNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    RequestKeyNodeSources(m_edgeImageInput);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoFloodFillNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependKeyNodeInput(*this, &m_edgeImageInput, out, capacity);
}

int32_t VideoFloodFillNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendKeyNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity), {&m_edgeThreshold});
}

// ---- Render output -------------------------------------------------------------------

VideoRenderOutputNode::VideoRenderOutputNode()
{
    // Nodes made without a device (loading, CPU tests) take the shared
    // objects at their first submission.
    TakeSharedObjects();
}

// Defined here, where BaseGeometry and BaseShader are complete types; the header only declares
// them.
VideoRenderOutputNode::~VideoRenderOutputNode() = default;

// May be called any number of times. Each object is tested by itself, so one that could not be had
// is tried again at the next submission while the other is kept.
void VideoRenderOutputNode::TakeSharedObjects()
{
    if (m_triangle && m_effect)
        return;
    // Services are asked for only with a device present; without one both references stay empty
    // and SubmitRenderJobs adds no element.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    if (!m_triangle)
        m_triangle = services->Shared<BaseGeometry>(VisionProcessingUtils::kTriangleKey,
                                                    [] { return CreateFullScreenTriangleGeometry(); });
    // The same compiled effect the vision utilities draw with: one copy,
    // gone with its last user.
    if (!m_effect)
        m_effect = services->SharedBuiltInEffect(VisionProcessingUtils::kMainEffectKey,
                                                 EmbeddedEffectBlob::kVisionProcessingShader,
                                                 EmbeddedEffectBlob::kVisionProcessingShaderSize);
}

void VideoRenderOutputNode::Process(RenderContext& ctx, D3D11::RenderTarget*& /*outColour*/,
                                    D3D11::RenderTarget* inColour)
{
    // The output copy is what the frame's element shows.
    m_outputNeeded = 1;
    // A render source's job runs inside a render pass: the image goes onto
    // the bound target now. The input itself is passed on untouched.
    if (m_renderSource && inColour && inColour->m_texture)
        m_visionUtils.CopyToScreen(inColour->m_texture.Get(), ctx);
}

void VideoRenderOutputNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // Must be set before the base submits the chain, since Process reads it to choose between
    // drawing at once and leaving the image to the element.
    m_renderSource = m_chainSource && m_chainSource->IsAKindOf(kRenderSourcePrime) ? 1 : 0;
    TakeSharedObjects();
    auto* manager = static_cast<RenderManager*>(rm);
    // Under a render source no element is added, as Process already draws the image and it would
    // be shown twice. The base submission below runs in either case.
    if (manager && !m_renderSource && m_triangle && m_effect && m_effect->GetEffect())
    {
        EffectRenderElement* element =
            manager->AddEffectRenderElement(static_cast<RenderContext&>(ctx), m_triangle.Get(), m_effect.Get());
        if (element)
        {
            element->m_node = this;
            // A full-screen draw: never culled, never in a shadow map.
            element->m_frustumTest = 0;
            element->m_castsShadows = 0;
            // The element carries a bare pointer to this node, so the node has to live until the
            // frame's elements have been drawn.
            element->m_callback = &VideoRenderOutputNode::DrawCallback;
            element->m_callbackData = this;
        }
    }
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

// Looks up the output copy when the element is drawn, not when it was submitted, so it shows what
// the chain has produced by then. Without a copy nothing is drawn. The result is false in both
// cases, which keeps the element's triangle from being drawn on top.
bool VideoRenderOutputNode::DrawCallback(void* data, EffectRenderElement* /*element*/, RenderContext& ctx,
                                         RenderManager* /*renderManager*/, int32_t /*passKind*/,
                                         BaseShader* /*shader*/)
{
    auto* node = static_cast<VideoRenderOutputNode*>(data);
    if (D3D11::Texture* texture = node ? KeyNodeOutputTexture(*node) : nullptr)
        node->m_visionUtils.CopyToScreen(texture, ctx);
    return false;
}

void VideoRenderOutputNode::ResetState()
{
    // Nothing of this class's own is cleared: the shared objects stay, and m_renderSource is set
    // anew by the next active submission.
    VideoProcessingBaseNode::ResetState();
}

} // namespace Halvenmark::Fwd
