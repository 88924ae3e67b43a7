/*
 * Draws the edges of the layer's image with a class-wide effect, by one of three detectors chosen
 * by m_mode. Render checks the input and BeginRender, sets the shared parameters once, runs one
 * pass or the two of RenderCanny, and hands the result to FinishRender. Textures are bound by name
 * before each pass and unbound afterwards.
 */
#include "Fwd/PostProcess/ImageProcessing/EdgeDetectPostProcessingNode.h"

#include <iterator>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kEdgeDetectShader;
extern const size_t kEdgeDetectShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace EdgeDetectDetail {

constexpr const char* kSobelTechniques[] = {"EdgeDetectSobel3x3", "EdgeDetectSobel5x5", "EdgeDetectSobel7x7"};

// The Sobel technique of a neighbourhood size; null (no technique, so the
// pass leaves a cleared target) outside the three sizes.
const char* SobelTechnique(int32_t size)
{
    return size >= 0 && size < int32_t(std::size(kSobelTechniques)) ? kSobelTechniques[size] : nullptr;
}

} // namespace EdgeDetectDetail

EdgeDetectPostProcessingNode::EdgeDetectPostProcessingNode()
{
    Scenegraph::Envelope* const channels[4] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA};
    // The tint envelope points at this node's own four component envelopes, so these links must be
    // made for each object and cannot be shared between clones.
    for (int c = 0; c < 4; ++c)
        m_colour.m_channelEnvelopes[c] = channels[c];
    UseClassWideEffect(kEffectKey, EmbeddedEffectBlob::kEdgeDetectShader, EmbeddedEffectBlob::kEdgeDetectShaderSize);
}

EdgeDetectPostProcessingNode::~EdgeDetectPostProcessingNode() = default;

Core::BaseNode* EdgeDetectPostProcessingNode::CreateClone()
{
    return new EdgeDetectPostProcessingNode();
}

int32_t EdgeDetectPostProcessingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_threshold, &m_scale,   &m_colourR, &m_colourG,
                                         &m_colourB,   &m_colourA, &m_colour};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void EdgeDetectPostProcessingNode::SetEffectParameters(const D3D11::RenderTarget& input)
{
    // Dereferenced without a check, so this may be called only after BeginRender has succeeded, as
    // Render does.
    BaseShader& shader = *m_shader;
    shader.SetParam("TINTCOLOUR", Core::Vector4(m_colourR.m_currentValue, m_colourG.m_currentValue,
                                                m_colourB.m_currentValue, m_colourA.m_currentValue));
    shader.SetParam("IMAGESIZE", int32_t(input.m_desc.width), int32_t(input.m_desc.height));
    shader.SetIntParam("KERNELWIDTH", m_kernelWidth);
    shader.SetFloatParam("THRESHOLD", m_threshold.m_currentValue);
    shader.SetFloatParam("RESULTSCALE", m_scale.m_currentValue);
}

D3D11::RenderTargetLease EdgeDetectPostProcessingNode::RenderCanny(RenderContext& ctx, D3D11::RenderTarget& input)
{
    const Platform::Gpu::Texture2DDesc& desc = input.m_desc;
    SetTexture("INPUTTEXTURE", input.m_texture.Get());
    // A float format keeps the sign and size of both gradient components; an 8-bit normalised
    // target would clamp them to 0 to 1.
    D3D11::RenderTargetLease gradient =
        RunPass(ctx, "EdgeDetectSobelXY", desc.width, desc.height, Platform::Gpu::Format::R16G16_Float);
    // Only INPUTTEXTURE is bound at this point, and Render unbinds it after the call.
    if (!gradient)
        return gradient;
    // The bindings change roles for the second pass: INPUTTEXTURE now holds the gradient, and the
    // original image moves to EDGETEXTURE.
    SetTexture("INPUTTEXTURE", gradient->m_texture.Get());
    SetTexture("EDGETEXTURE", input.m_texture.Get());
    D3D11::RenderTargetLease edges = RunPass(ctx, "NonMaximalSupressEdges", gradient->m_desc.width,
                                             gradient->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm);
    // The gradient's lease gives it back here, after the pass that read it.
    SetTexture("INPUTTEXTURE", nullptr);
    SetTexture("EDGETEXTURE", nullptr);
    return edges;
}

void EdgeDetectPostProcessingNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTarget* const input = inOut;
    if (!input || !input->m_texture || !BeginRender())
        return;
    SetEffectParameters(*input);
    D3D11::RenderTargetLease result;
    switch (m_mode)
    {
    case kSimple:
        SetTexture("INPUTTEXTURE", input->m_texture.Get());
        result = RunPass(ctx, "EdgeDetect", *input);
        break;
    case kSobel:
        SetTexture("INPUTTEXTURE", input->m_texture.Get());
        // A size outside 0 to 2 passes a null technique; the pass then gives a cleared target,
        // which still goes on to FinishRender, unlike an unknown mode.
        result = RunPass(ctx, EdgeDetectDetail::SobelTechnique(m_sobelSize), *input);
        break;
    case kCanny: result = RenderCanny(ctx, *input); break;
    default:
        // No detector: the image stays.
        return;
    }
    // Unbound first, because FinishRender takes inOut by reference and may put another target in
    // the input's place.
    SetTexture("INPUTTEXTURE", nullptr);
    FinishRender(ctx, inOut, result);
}

} // namespace Halvenmark::Fwd
