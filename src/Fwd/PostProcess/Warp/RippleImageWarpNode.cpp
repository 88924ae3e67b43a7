/*
 * Displaces a 2D image or a volume by ripples that spread from the centre of a falloff frame.
 * Render and ApplyToVolume take the same path: resolve the effect, put the node's world matrix
 * into the context, set the parameters and hand the draw to the shared warp helpers. They share
 * m_animationTime, which Render advances and the volume pass only reads, so a node used on volumes
 * alone stands still. The activity test sits in Execute, so direct callers of either pass decide
 * for themselves.
 */
#include "Fwd/PostProcess/Warp/RippleImageWarpNode.h"

#include <cmath>
#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRippleWarpShader;
extern const size_t kRippleWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace RippleImageWarpDetail {
constexpr const char* kShaderKey = "RippleImageWarpNode/builtInShader";
} // namespace RippleImageWarpDetail

RippleImageWarpNode::RippleImageWarpNode()
{
    m_falloffNode.AddAllowedNodeType(Scenegraph::kTransformablePrime);
}

RippleImageWarpNode::~RippleImageWarpNode()
{
    // Geometry is unbound first, before the effect it was drawn with may be freed.
    BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

float RippleImageWarpNode::WaveSum(float r, float t, float s, float repeat, float k, float p)
{
    // Peaks lie this far apart along r: speed 1 and repeat rate 5 put them 5 units from each
    // other.
    const float period = s * repeat;
    float sum = 0.0f;
    for (int32_t i = 0; i < kWaveCount; ++i)
    {
        // A wave whose delay has not passed is held at time 0, not silenced: it still adds a
        // standing pattern. At r = 0 and t = 0 all four terms are 1 and the sum is 4.
        const float tk = std::fmax(t - kWaveDelays[i], 0.0f);
        const float wave = std::cos((tk * s * s + r) * k * kWaveFrequencies[i]);
        // The sine vanishes where r = tk · s, so the peak there is 1 and the ring moves outward at
        // speed s. With s = 1, repeat 5 and tk = 2, peaks lie at about r = 2 and r = 7.
        const float peak =
            period != 0.0f ? 1.0f - std::fabs(std::sin((tk * s - r) / period * kWavePi)) : 1.0f;
        // The peak stays within 0 to 1, so a fractional exponent is valid; a larger p narrows the
        // rings.
        sum += wave * std::pow(peak, p * kWavePowers[i]);
    }
    return sum;
}

BaseShader* RippleImageWarpNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(RippleImageWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kRippleWarpShader,
                                                               EmbeddedEffectBlob::kRippleWarpShaderSize);
    return m_builtInShader.Get();
}

BaseShader* RippleImageWarpNode::ResolveShader()
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

Core::BaseNode* RippleImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(RippleImageWarpNode));
    return memory ? new (memory) RippleImageWarpNode() : nullptr;
}

int32_t RippleImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNode);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t RippleImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_displacementAmount,  &m_falloffRange, &m_maxDisplacement,
                                         &m_rippleSpeed,         &m_ripplePeakSharpness,
                                         &m_rippleScale,         &m_rippleRepeatRate};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RippleImageWarpNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_animationTime = 0.0;
}

void RippleImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!ImageWarp::IsRunnable(*this))
        return;
    ExecuteStandard(ctx, renderManager, true);
}

void RippleImageWarpNode::SetShaderParams(RenderContext&)
{
    // Both passes call this only after ResolveShader has returned an effect.
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    shader.SetFloatParam("DISPLACEMENTAMOUNT", m_displacementAmount.m_currentValue);
    shader.SetFloatParam("MAXDISPLACEMENT", m_maxDisplacement.m_currentValue);
    shader.SetFloatParam("RIPPLESPEED", m_rippleSpeed.m_currentValue);
    shader.SetFloatParam("RIPPLEPEAKPOWER", m_ripplePeakSharpness.m_currentValue);
    shader.SetFloatParam("RIPPLESCALE", m_rippleScale.m_currentValue);
    shader.SetFloatParam("RIPPLEREPEATRATE", m_rippleRepeatRate.m_currentValue);
    // The inverse takes a world position into the falloff frame, where the centre is the origin.
    shader.SetMatrixParam("FALLOFFTRANSFORM",
                          ImageWarp::Inverse(ImageWarp::FalloffFrame(m_falloffNode, m_worldMatrix)));
    shader.SetFloatParam("FALLOFFRANGE", m_falloffRange.m_currentValue);
    shader.SetFloatParam("ANIMATIONTIME", float(m_animationTime));
}

void RippleImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!ResolveShader() || !inOut)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    // Advanced before the parameters are set, so the pass shows this frame's time. A second Render
    // in the same frame advances it again. The sum is a double because a float near 524288 seconds
    // moves in steps of 0.0625 and would lose a step of 1/60.
    m_animationTime += double(ctx.m_timeStep);
    SetShaderParams(ctx);
    (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
}

void RippleImageWarpNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    if (!ResolveShader() || !volume)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetShaderParams(ctx);
    (void)ImageWarp::Displace3D(*m_shader, ctx, m_quad.Get(), volume);
}

} // namespace Halvenmark::Fwd
