/*
 * Masks an image by key colours that it finds itself. Render composites the key source with an
 * optional vignette, halves the result step by step to a tiny texture of key colours, and compares
 * the input with those or shows them directly. ReductionSizes plans the steps, and LinkedImage
 * finds the textures of linked nodes. The passes share one effect and its parameters, so textures
 * are bound before a pass and cleared after their last use.
 */
#include "Fwd/PostProcess/ImageProcessing/AutoKeyColourMaskPostProcessNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kAutoColourKeyShader;
extern const size_t kAutoColourKeyShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace AutoKeyColourMaskDetail {

constexpr const char* kShaderKey = "AutoKeyColourMaskPostProcessNode/builtinShader";

// The smallest power of two at least half of `side`, and at least 1.
uint32_t CompositeSide(uint32_t side)
{
    uint32_t v = side / 2;
    if (v <= 1)
        return 1;
    // Taking one off first keeps an exact power of two as it is: 512 becomes 511, fills to 511 and
    // returns 512. For a side of 1920, 960 becomes 959, fills to 1023 and returns 1024.
    --v;
    // Shifts of 1, 2, 4, 8 and 16 copy the highest set bit into every lower place.
    for (uint32_t shift = 1; shift < 32; shift <<= 1)
        v |= v >> shift;
    return v + 1;
}

// The texture the last linked video-processing or render-to-texture node
// gives; null without one.
D3D11::Texture* LinkedImage(const Scenegraph::NodeInput& input)
{
    D3D11::Texture* found = nullptr;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::BaseNode* const node = input.GetNode(i);
        D3D11::Texture* texture = nullptr;
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            texture = video->GetOutputTexture();
        else if (auto* layer = AsKind<RenderToTextureNode>(node))
            texture = layer->GetOutputTexture();
        // A later node without a texture does not displace an earlier one that has it.
        if (texture)
            found = texture;
    }
    return found;
}

} // namespace AutoKeyColourMaskDetail

AutoKeyColourMaskPostProcessNode::AutoKeyColourMaskPostProcessNode()
{
    // Both inputs admit the two kinds that LinkedImage can read; a further kind has to be added in
    // both places.
    for (uint32_t prime : {VideoProcessingBaseNode::m_nodeTypeId, RenderToTextureNode::m_nodeTypeId})
    {
        m_vignetteInput.AddAllowedNodeType(prime);
        m_keySourceInput.AddAllowedNodeType(prime);
    }
    UseClassWideEffect(AutoKeyColourMaskDetail::kShaderKey, EmbeddedEffectBlob::kAutoColourKeyShader,
                       EmbeddedEffectBlob::kAutoColourKeyShaderSize);
}

AutoKeyColourMaskPostProcessNode::~AutoKeyColourMaskPostProcessNode() = default;

Core::BaseNode* AutoKeyColourMaskPostProcessNode::CreateClone()
{
    return new AutoKeyColourMaskPostProcessNode();
}

int32_t AutoKeyColourMaskPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_keySourceInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_vignetteInput);
    // The base inputs follow this node's own two. The max keeps the remaining room from going
    // negative when count has reached or passed capacity.
    return count + BaseImagePostProcessNode::GetInputs(out + count, std::max(capacity - count, 0));
}

int32_t AutoKeyColourMaskPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base entries come first, the reverse of GetInputs.
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_colourDifference, &m_hardness, &m_hueDifference, &m_saturationDifference,
                                     &m_luminanceDifference, &m_vignetteWidth})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

AutoKeyColourMaskPostProcessNode::ReductionChain AutoKeyColourMaskPostProcessNode::ReductionSizes(uint32_t width,
                                                                                                 uint32_t height)
{
    ReductionChain sizes;
    uint32_t w = AutoKeyColourMaskDetail::CompositeSide(width);
    uint32_t h = AutoKeyColourMaskDetail::CompositeSide(height);
    sizes.m_steps[sizes.m_count++] = {w, h};
    // Stops as soon as either side reaches 2 or the step array is full, so no side is halved to 0.
    // A 640 x 200 source starts at 512 x 128 and, given room for seven steps, ends at 8 x 2.
    while (w > 2 && h > 2 && sizes.m_count < sizes.m_steps.size())
    {
        w /= 2;
        h /= 2;
        sizes.m_steps[sizes.m_count++] = {w, h};
    }
    return sizes;
}

void AutoKeyColourMaskPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    // BeginRender comes last, so it is not called when the image or the cache is missing.
    if (!inOut || !inOut->m_texture || !cache || !BeginRender())
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    D3D11::Texture* const linkedSource = AutoKeyColourMaskDetail::LinkedImage(m_keySourceInput);
    // The key colours may come from another image than the one being masked. Without a linked
    // source the input supplies its own.
    D3D11::Texture* const source = linkedSource ? linkedSource : input;
    D3D11::Texture* const vignette = AutoKeyColourMaskDetail::LinkedImage(m_vignetteInput);

    m_shader->SetParam("COLOURDIFFERENCE", m_colourDifference.m_currentValue);
    m_shader->SetParam("HARDNESS", m_hardness.m_currentValue);
    m_shader->SetParam("VIGNETTEWIDTH", m_vignetteWidth.m_currentValue);
    m_shader->SetIntParam("OUTPUTMASK", m_outputMaskOnly);
    m_shader->SetIntParam("INVERTMASK", m_invertMask);
    m_shader->SetParam("HSVTHRESHOLDS", Core::Vector3(m_hueDifference.m_currentValue,
                                                      m_saturationDifference.m_currentValue,
                                                      m_luminanceDifference.m_currentValue));
    SetTexture("INPUTBUFFER", source);
    SetTexture("VIGNETTETEXTURE", vignette);

    // The composite, then the weighted reduction down to the key colours.
    const ReductionChain sizes = ReductionSizes(source->m_desc.width, source->m_desc.height);
    // The first step keeps the source's format. The technique depends on whether a vignette
    // texture is linked.
    D3D11::RenderTargetLease keyColours = RunPass(ctx, vignette ? "CompositeVignetteImage" : "CompositeVignette",
                                                  sizes[0].first, sizes[0].second, source->m_desc.format);
    SetTexture("VIGNETTETEXTURE", nullptr);
    // An effect without this technique skips the reduction, and the composite itself serves as the
    // key texture.
    if (keyColours && m_shader->GetTechniqueByName("DownsampleImage"))
    {
        for (size_t i = 1; i < sizes.size() && keyColours; ++i)
        {
            SetTexture("SOURCETEXTURE", keyColours->m_texture.Get());
            // The old lease is held until RunPass returns, so the texture being read stays
            // reserved while the next is drawn. Float targets keep the repeated averaging from
            // rounding to the source's format at each step. A failed pass leaves the lease empty
            // and ends the loop.
            keyColours = RunPass(ctx, "DownsampleImage", sizes[i].first, sizes[i].second,
                                 Platform::Gpu::Format::R16G16B16A16_Float);
        }
        SetTexture("SOURCETEXTURE", nullptr);
    }
    // No key colours, no mask: inOut keeps its image, and the one texture still bound is cleared.
    if (!keyColours)
    {
        SetTexture("INPUTBUFFER", nullptr);
        return;
    }

    D3D11::RenderTargetLease result;
    const char* technique = "VisualiseColours";
    // Declared outside the branch so that the converted colours stay held until the mask pass has
    // read them.
    D3D11::RenderTargetLease hsvColours;
    D3D11::Texture* keyTexture = keyColours->m_texture.Get();
    if (!m_showColours)
    {
        technique = m_processHSV ? "GenerateColourKeyMaskHSV" : "GenerateColourKeyMask";
        if (m_processHSV)
        {
            hsvColours = HoldVisionTarget(*cache, m_visionUtils.ConvertRGBToHSV(keyTexture, ctx));
            // A failed conversion gives null, which skips the mask pass below; RGB keys are not
            // handed to the HSV technique.
            keyTexture = hsvColours ? hsvColours->m_texture.Get() : nullptr;
        }
    }
    // Up to here INPUTBUFFER held the key source. The last pass works on the chain's own image, so
    // it is bound anew even when both are the same.
    SetTexture("INPUTBUFFER", input);
    SetTexture("KEYCOLOURTEXTURE", keyTexture);
    if (keyTexture && m_shader->GetTechniqueByName(technique))
        result = RunPass(ctx, technique, *inOut);
    SetTexture("KEYCOLOURTEXTURE", nullptr);
    SetTexture("INPUTBUFFER", nullptr);
    // Also reached with an empty result, when the key texture or the technique was missing or the
    // pass failed.
    FinishRender(ctx, inOut, result);
}

} // namespace Halvenmark::Fwd
