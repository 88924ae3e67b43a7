/*
 * Runs level and channel effects through one common Render, which does the gating, calls the
 * node's RunOperation for a new target, and either composites that target over the input or swaps
 * it into the chain. Bit crush and histogram normalisation drive the embedded level effect
 * themselves through m_shader; the other nodes pass their current values to the shared vision
 * utilities. RunOperation hands over a bare target, which Render at once puts into a lease. A null
 * target leaves the chain's image as it was.
 */
#include "Fwd/PostProcess/ImageProcessing/LevelOperationNodes.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageProcessing/MedianFilterPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A const object at namespace scope has internal linkage by default, so extern is what lets these
// two names refer to a definition elsewhere.
extern const uint8_t* const kLevelOperationsShader;
extern const size_t kLevelOperationsShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LevelOperationDetail {

constexpr float kActiveThreshold = 0.1f;
// Pixels per axis that one thread group is counted for when the histogram pass is sized.
constexpr uint32_t kHistogramGroupSide = 8;
// Element size of both histogram buffers, one 32-bit value per bin: 256 bins take 1024 bytes.
constexpr uint32_t kCounterBytes = 4;

// Continues at `count`, which the base's envelopes have already advanced, and keeps the order of
// the list. What it stores are pointers to the node's own members, so they are valid only as long
// as the node lives.
void AppendAll(Core::Envelope** out, int32_t capacity, int32_t& count,
               std::initializer_list<Scenegraph::Envelope*> envelopes)
{
    for (Scenegraph::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
}

} // namespace LevelOperationDetail

LevelOperationNode::~LevelOperationNode() = default;

void LevelOperationNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < LevelOperationDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    const float amount = m_blendAmount.m_currentValue;
    // The lease takes over the target before anything else can return, so the exits below need no
    // release of their own.
    D3D11::RenderTargetLease result = HoldVisionTarget(*cache, RunOperation(inOut->m_texture.Get(), ctx, amount));
    if (!result)
        return;
    // On the composite path the amount is used twice: RunOperation has already had it, and the
    // composite step takes it again as the alpha of its last blend. The lease is moved because
    // that step releases the result itself.
    if (m_composites)
        MedianFilterPostProcessNode::CompositeOverInput(m_visionUtils, ctx, inOut, std::move(result),
                                                        m_blendModeColour, amount);
    else
        ReplaceChainImage(*cache, inOut, result);
}

// ---- Bit crush ------------------------------------------------------------------------

BitCrushPostProcessNode::BitCrushPostProcessNode() : LevelOperationNode(false)
{
    // The histogram node registers the same key with the same blob, so a change to either has to
    // be made in both constructors.
    UseClassWideEffect(kEffectKey, EmbeddedEffectBlob::kLevelOperationsShader,
                       EmbeddedEffectBlob::kLevelOperationsShaderSize);
}

int32_t BitCrushPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Names BasePostProcessNode directly, so an override of this method in
    // BaseImagePostProcessNode would be passed over.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_levelCount});
    return count;
}

D3D11::RenderTarget* BitCrushPostProcessNode::RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount)
{
    // SetTexture and RunPass are given no shader, so m_shader has to be chosen before they are
    // called.
    m_shader = m_builtinShader.Get();
    if (!m_shader)
        return nullptr;
    SetTexture("INPUTBUFFER", input);
    // The level count travels in the effect's THRESHOLD parameter, as a float and without rounding
    // here.
    m_shader->SetFloatParam("THRESHOLD", m_levelCount.m_currentValue);
    m_shader->SetParam("BLENDAMOUNT", Core::Vector4(amount, amount, amount, amount));
    // Size and format follow the input because this node does not composite: the target itself
    // becomes the chain's image.
    D3D11::RenderTargetLease result =
        RunPass(ctx, "BitCrush", input->m_desc.width, input->m_desc.height, input->m_desc.format);
    // Direct3D 11 does not let a texture be shader input and render target at once, so the input
    // is unbound before later passes may draw into it.
    SetTexture("INPUTBUFFER", nullptr);
    // Detach gives up the lease without releasing the target, which Render then holds in a lease
    // of its own.
    return result.Detach();
}

// ---- Histogram normalisation ----------------------------------------------------------

HistogramNormalisePostProcessNode::HistogramNormalisePostProcessNode() : LevelOperationNode(true)
{
    UseClassWideEffect(BitCrushPostProcessNode::kEffectKey, EmbeddedEffectBlob::kLevelOperationsShader,
                       EmbeddedEffectBlob::kLevelOperationsShaderSize);
}

int32_t HistogramNormalisePostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_minLevel, &m_maxLevel});
    return count;
}

// Works in three stages, each reading what the one before wrote: count the pixels per bin, turn
// the counts into a running sum, then draw the image through that sum.
D3D11::RenderTarget* HistogramNormalisePostProcessNode::RunOperation(D3D11::Texture* input, RenderContext& ctx,
                                                                     float amount)
{
    using LevelOperationDetail::kCounterBytes;
    m_shader = m_builtinShader.Get();
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!m_shader || !cache)
        return nullptr;
    BaseShader& shader = *m_shader;
    const uint32_t bins = VisionProcessingUtils::kHistogramBins;
    SetTexture("INPUTBUFFER", input);
    // Two buffers are needed because the second pass reads the counts while it writes the sums,
    // and Direct3D 11 does not allow one buffer to be bound both ways.
    D3D11::StructuredBufferLease counts = cache->LeaseStructuredBuffer(bins, kCounterBytes, false, false);
    D3D11::StructuredBufferLease distribution = cache->LeaseStructuredBuffer(bins, kCounterBytes, false, false);
    if (!counts || !distribution)
    {
        // The input is already bound by now, so this exit has to unbind it too.
        SetTexture("INPUTBUFFER", nullptr);
        return nullptr;
    }
    // A leased buffer can still hold an earlier use's values, and the counts have to start from
    // zero.
    counts->ClearUAVUint(0);
    SetWritable(shader, "RWHISTOGRAMBUFFER", counts.Get());
    // The integer division drops a partial group and the + 1 restores it: a width of 1366 gives
    // 170 + 1 = 171 groups, which cover 1368 pixels.
    if (SelectTechnique(shader, "GenerateLuminanceHistogram"))
        shader.Dispatch(ctx, input->m_desc.width / LevelOperationDetail::kHistogramGroupSide + 1,
                        input->m_desc.height / LevelOperationDetail::kHistogramGroupSide + 1, 1);
    // The counts turn from output into input. Both slots change before the next dispatch, so no
    // pass reads the buffer it writes.
    SetReadable(shader, "HISTOGRAMBUFFER", counts.Get());
    SetWritable(shader, "RWHISTOGRAMBUFFER", distribution.Get());
    if (SelectTechnique(shader, "GenerateHistogramDistribution"))
        shader.Dispatch(ctx, 1, 1, 1);
    // The writable slot is cleared first, because Direct3D 11 refuses a buffer as shader input
    // while it is still bound for writing.
    SetWritable(shader, "RWHISTOGRAMBUFFER", nullptr);
    SetReadable(shader, "HISTOGRAMBUFFER", distribution.Get());

    int32_t lowest = 0;
    int32_t highest = 1;
    VisionProcessingUtils::HistogramBinRange(m_minLevel.m_currentValue, m_maxLevel.m_currentValue, lowest, highest);
    // In this pass NUMRAYS and RAYLENGTH carry the lowest and highest bin of the range, whatever
    // their names suggest.
    shader.SetParam("NUMRAYS", lowest);
    shader.SetParam("RAYLENGTH", highest);
    shader.SetParam("BLENDAMOUNT", Core::Vector4(amount, amount, amount, amount));
    // The target is RGBA8 whatever the input's format. The chain still keeps its format, since the
    // composite step blends this result into the input and returns a copy made with the input's
    // description.
    D3D11::RenderTargetLease result = RunPass(ctx, "NormaliseLuminanceHistogram", input->m_desc.width,
                                              input->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm);
    SetReadable(shader, "HISTOGRAMBUFFER", nullptr);
    SetTexture("INPUTBUFFER", nullptr);
    return result.Detach();
}

// ---- Threshold ------------------------------------------------------------------------

int32_t ThresholdPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_threshold, &m_falloffRange, &m_falloffPower});
    return count;
}

D3D11::RenderTarget* ThresholdPostProcessNode::RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount)
{
    // The shared pass gives a weight of 0 where the falloff is complete,
    // whatever the power, instead of 0 to the power 0 or below.
    return m_visionUtils.ThresholdProcess(m_threshold.m_currentValue, input, ctx, m_falloffRange.m_currentValue,
                                          m_falloffPower.m_currentValue, m_mode, m_outputMode, amount);
}

// ---- Range remap ----------------------------------------------------------------------

int32_t RangeRemapPostEffectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_inMin, &m_inMax, &m_outMin, &m_outMax});
    return count;
}

D3D11::RenderTarget* RangeRemapPostEffectNode::RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount)
{
    // Local copies, so the adjustment below leaves the envelopes untouched. With both ends at 0.5
    // they become about 0.50000006, and a pixel of exactly 0.5 stays below the step. Only exact
    // equality is adjusted; a reversed range goes on as set.
    float inMin = m_inMin.m_currentValue;
    float inMax = m_inMax.m_currentValue;
    // An empty in range is a step, not a division by zero: 0 at or below
    // "In Min", 1 above. The shared pass steps at values at or above its
    // in end, so both ends move to the next float up.
    if (inMin == inMax)
        inMin = inMax = std::nextafter(inMin, std::numeric_limits<float>::infinity());
    // Mind the argument order: "In Min" comes first, but "In Max" follows the context.
    return m_visionUtils.RangeRemap(inMin, input, ctx, inMax, m_outMin.m_currentValue, m_outMax.m_currentValue,
                                    m_clampRange != 0, amount);
}

// ---- Channel routing ------------------------------------------------------------------

D3D11::RenderTarget* SwizzlePostProcessNode::RunOperation(D3D11::Texture* input, RenderContext& ctx,
                                                          float /*amount*/)
{
    // The default codes 0, 1, 2, 3 return each channel to its own place; 2, 1, 0, 3 would swap red
    // and blue.
    return m_visionUtils.Swizzle(input, ctx, m_channelSources[0], m_channelSources[1], m_channelSources[2],
                                 m_channelSources[3]);
}

// ---- Recolour -------------------------------------------------------------------------

int32_t RecolourPostProcessingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_inputScale, &m_inputOffset});
    return count;
}

int32_t RecolourPostProcessingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceImage);
    // The base writes behind the entry added above: with a capacity of 4 it gets out + 1 and room
    // for 3.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void RecolourPostProcessingNode::Evaluate(Scenegraph::BaseNode* parent, Scenegraph::TransformState& ctx)
{
    // Flags every linked video node, not just the first, and does so before the base evaluates, so
    // that whatever runs inside that call already sees the request.
    for (int32_t i = 0; i < m_sourceImage.GetNumNodes(); ++i)
    {
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_sourceImage.GetNode(i)))
            video->m_outputNeeded = 1;
    }
    LevelOperationNode::Evaluate(parent, ctx);
}

int32_t RecolourPostProcessingNode::GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity)
{
    // Only node 0 is looked at: with an image there and a video node behind it, the answer is 0.
    auto* video = m_sourceImage.GetNumNodes() > 0 ? AsKind<VideoProcessingBaseNode>(m_sourceImage.GetNode(0))
                                                   : nullptr;
    if (!video || capacity < 1)
        return 0;
    out[0] = video;
    return 1;
}

// Resolved anew on each call, so a changed link counts from the next pass on. m_paletteTexture is
// a plain pointer that this node never releases; whoever sets it has to keep the texture alive.
D3D11::Texture* RecolourPostProcessingNode::Palette() const
{
    D3D11::Texture* const linked = m_sourceImage.GetFirstTexture();
    return linked ? linked : m_paletteTexture;
}

D3D11::RenderTarget* RecolourPostProcessingNode::RunOperation(D3D11::Texture* input, RenderContext& ctx,
                                                              float amount)
{
    D3D11::Texture* const palette = Palette();
    if (!palette)
        return nullptr;
    return m_visionUtils.Recolour(m_inputScale.m_currentValue, input, palette, m_inputOffset.m_currentValue, amount,
                                  ctx);
}

// ---- Normal map -----------------------------------------------------------------------

int32_t GenerateNormalMapPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    LevelOperationDetail::AppendAll(out, capacity, count, {&m_depthScale});
    return count;
}

// Bits combine: flags of 5 invert X and Z and give (-1, 1, -1). Bits other than the three named
// ones have no effect.
Core::Vector3 GenerateNormalMapPostProcessNode::NormalScale() const
{
    const auto axis = [this](int32_t bit) { return (m_invertFlags & bit) != 0 ? -1.0f : 1.0f; };
    return Core::Vector3(axis(kInvertX), axis(kInvertY), axis(kInvertZ));
}

// The amount is unused and the node does not composite, so the normal map replaces the whole image
// at any "Blend Amount".
D3D11::RenderTarget* GenerateNormalMapPostProcessNode::RunOperation(D3D11::Texture* input, RenderContext& ctx,
                                                                    float /*amount*/)
{
    // A flat neighbourhood without depth faces the viewer, (0, 0, 1),
    // instead of normalising a zero vector.
    return m_visionUtils.GenerateNormalMap(m_depthScale.m_currentValue, input, NormalScale(), ctx);
}

} // namespace Halvenmark::Fwd
