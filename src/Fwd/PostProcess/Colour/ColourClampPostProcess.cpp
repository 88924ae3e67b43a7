/*
 * Limits the layer's colour channels to a range in one pass of the built-in effect. The
 * constructor ties eight scalar envelopes to two combined colour envelopes, while Render reads the
 * scalars directly and sends them as two vectors. The effect is fetched on first need and kept
 * until the node is destroyed.
 */
#include "Fwd/PostProcess/Colour/ColourClampPostProcess.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kColourClampPostProcessShader;
extern const size_t kColourClampPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourClampDetail {

constexpr const char* kShaderKey = "ColourClampPostProcess/builtInShader";
constexpr float kActiveThreshold = 0.1f;

} // namespace ColourClampDetail

ColourClampPostProcess::ColourClampPostProcess()
{
    // Both tables run in r, g, b, a order, so index c names the same channel in the minimum, the
    // maximum and the colour arrays.
    Scenegraph::Envelope* const minimum[4] = {&m_minColourR, &m_minColourG, &m_minColourB, &m_minColourA};
    Scenegraph::Envelope* const maximum[4] = {&m_maxColourR, &m_maxColourG, &m_maxColourB, &m_maxColourA};
    for (int c = 0; c < 4; ++c)
    {
        m_minColour.m_channelEnvelopes[c] = minimum[c];
        m_maxColour.m_channelEnvelopes[c] = maximum[c];
        // Only the minimum colour is set to zero here; the maximum keeps the values its own
        // constructor gave it.
        m_minColour.m_baseColour[c] = 0.0f;
        m_minColour.m_colour[c] = 0.0f;
    }
}

ColourClampPostProcess::~ColourClampPostProcess()
{
    // The comparison needs the effect still held, so it comes before Reset. It keeps m_shader from
    // naming an effect this node has given up.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ColourClampPostProcess::GetBuiltInShader()
{
    // Fetched once and then reused. A fetch that gives null is not remembered as a failure: the
    // next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ColourClampDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kColourClampPostProcessShader,
                                                               EmbeddedEffectBlob::kColourClampPostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ColourClampPostProcess::CreateClone()
{
    // Copies no envelope values. A newly constructed node has combined colours that point at its
    // own channels, not at those of this node.
    return new ColourClampPostProcess();
}

int32_t ColourClampPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_minColourR, &m_minColourG, &m_minColourB, &m_minColourA,
                                         &m_minColour,  &m_maxColourR, &m_maxColourG, &m_maxColourB,
                                         &m_maxColourA, &m_maxColour};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ColourClampPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void ColourClampPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // These tests come before the effect is fetched, so drawing an inactive node does not load it.
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || !ctx.Services() ||
        m_active.m_currentValue < ColourClampDetail::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader)
        return;
    // Taken from the scalar envelopes, not from m_minColour or m_maxColour, and passed on without
    // ordering or limiting them.
    m_shader->SetParam("MINCOLOUR", Core::Vector4(m_minColourR.m_currentValue, m_minColourG.m_currentValue,
                                                  m_minColourB.m_currentValue, m_minColourA.m_currentValue));
    m_shader->SetParam("MAXCOLOUR", Core::Vector4(m_maxColourR.m_currentValue, m_maxColourG.m_currentValue,
                                                  m_maxColourB.m_currentValue, m_maxColourA.m_currentValue));
    (void)RenderSinglePass(inOut, ctx, "ApplyColourClamp", m_fullScreenTriangle.Get());
    // The cast gives the null a texture type, which selects the texture overload of SetParam. It
    // runs whatever the pass returned, so the effect does not hold on to the layer's texture.
    m_shader->SetParam("INPUTBUFFER", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
