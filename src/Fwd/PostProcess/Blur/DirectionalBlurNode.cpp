/*
 * Blurs along a line in a single pass, with one of four techniques chosen by which of the two
 * optional images yield a texture for this frame. Render resolves the images first, since both the
 * choice of technique and the bindings depend on them, then sets the parameters, runs the pass and
 * clears the bindings before FinishRender takes the result. A missing technique ends the call
 * before a texture is bound.
 */
#include "Fwd/PostProcess/Blur/DirectionalBlurNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDirectionalBlurShader;
extern const size_t kDirectionalBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

DirectionalBlurNode::DirectionalBlurNode()
{
    UseClassWideEffect(kEffectKey, EmbeddedEffectBlob::kDirectionalBlurShader,
                       EmbeddedEffectBlob::kDirectionalBlurShaderSize);
}

DirectionalBlurNode::~DirectionalBlurNode() = default;

Core::BaseNode* DirectionalBlurNode::CreateClone()
{
    return new DirectionalBlurNode();
}

const char* DirectionalBlurNode::TechniqueFor(bool hasLength, bool hasAngle)
{
    if (hasLength)
        return hasAngle ? "BlurVariableLengthAngle" : "BlurVariableLength";
    return hasAngle ? "BlurVariableAngle" : "BlurConstant";
}

int32_t DirectionalBlurNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blurLength);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_angle);
    return count;
}

int32_t DirectionalBlurNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_blurLengthImage);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_angleImage);
    // The base writes behind this node's own inputs, through the shifted pointer and the reduced
    // capacity: with room for 5 and both inputs appended, it gets 3 places. GetEnvelopes has the
    // opposite order, base first.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void DirectionalBlurNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTarget* const input = inOut;
    if (!input || !input->m_texture || !BeginRender())
        return;
    // A linked image that is not active at the frame's time counts as none.
    D3D11::Texture* const length = m_blurLengthImage.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* const angle = m_angleImage.GetTexture(ctx, nullptr, nullptr);
    const char* const technique = TechniqueFor(length != nullptr, angle != nullptr);
    if (!m_shader->GetTechniqueByName(technique))
        return;
    SetTexture("INPUTBUFFER", input->m_texture.Get());
    // Set even when null, so that the slot holds this frame's choice and matches the technique
    // picked above.
    SetTexture("ANGLETEXTURE", angle);
    SetTexture("BLURLENGTHTEXTURE", length);
    // The envelope is in degrees and the effect takes radians, so 90 is passed as about 1.5708.
    m_shader->SetFloatParam("ANGLE", m_angle.m_currentValue * kDegreesToRadians);
    m_shader->SetFloatParam("BLURLENGTH", m_blurLength.m_currentValue);
    D3D11::RenderTargetLease result = RunPass(ctx, technique, *input);
    SetTexture("INPUTBUFFER", nullptr);
    SetTexture("ANGLETEXTURE", nullptr);
    SetTexture("BLURLENGTHTEXTURE", nullptr);
    FinishRender(ctx, inOut, result);
}

} // namespace Halvenmark::Fwd
