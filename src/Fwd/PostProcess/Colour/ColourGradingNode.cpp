/*
 * Uploads tint, offset and falloff settings for three tonal ranges plus a global pair, then grades
 * the layer image in one full-screen pass. The colours are plain members read at draw time, so a
 * change to them takes effect at the next Render, while the falloffs come from the envelopes'
 * current values. The tonal split itself is computed in the effect, not here.
 */
#include "Fwd/PostProcess/Colour/ColourGradingNode.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kColourGradingShader;
extern const size_t kColourGradingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourGradingDetail {

constexpr const char* kBuiltInShaderKey = "ColourGradingNode/builtInShader";

// Keeps the r, g, b, a order and the raw values; nothing is clamped or rescaled.
Core::Vector4 AsVector(const Core::Colour& colour)
{
    return Core::Vector4(colour.r, colour.g, colour.b, colour.a);
}

} // namespace ColourGradingDetail

ColourGradingNode::ColourGradingNode() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

ColourGradingNode::~ColourGradingNode()
{
    // Done while the built-in effect is still held, so that m_shader does not go on naming it
    // after Reset. A replacement effect is not touched.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ColourGradingNode::GetBuiltInShader()
{
    // An empty reference means not fetched yet or a failed fetch; both lead to a new attempt,
    // while a held effect is reused.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ColourGradingDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kColourGradingShader,
                                                               EmbeddedEffectBlob::kColourGradingShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ColourGradingNode::CreateClone()
{
    // The clone starts with the default colours and falloffs. Whoever needs this node's settings
    // must copy them over, including the colours, which GetEnvelopes does not list.
    return new ColourGradingNode();
}

int32_t ColourGradingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // Only the falloffs are added, behind the base class's envelopes; count carries on from the
    // base's result.
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_shadowFalloff);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_midtoneFalloff);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_highlightFalloff);
    return count;
}

void ColourGradingNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void ColourGradingNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using ColourGradingDetail::AsVector;
    // An inactive node leaves the image alone and does not fetch the effect; exactly 0.1 still
    // draws.
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !inOut || !inOut->m_texture)
        return;
    BaseShader& shader = *m_shader;
    // The values go up with their 0.5 neutral point intact, so mapping 0.5 to "no change" is left
    // to the effect. Subtracting it here as well would shift the result.
    shader.SetParam("GLOBALTINT", AsVector(m_globalTint));
    shader.SetParam("GLOBALOFFSET", AsVector(m_globalOffset));
    shader.SetParam("SHADOWTINT", AsVector(m_shadowTint));
    shader.SetParam("SHADOWOFFSET", AsVector(m_shadowOffset));
    shader.SetParam("MIDTONETINT", AsVector(m_midtoneTint));
    shader.SetParam("MIDTONEOFFSET", AsVector(m_midtoneOffset));
    shader.SetParam("HIGHLIGHTTINT", AsVector(m_highlightTint));
    shader.SetParam("HIGHLIGHTOFFSET", AsVector(m_highlightOffset));
    shader.SetParam("MIDTONEPOINT", AsVector(m_midtonePoint));
    // The semantics for shadows and highlights contain TONE before FALLOFF, unlike the member
    // names; they have to match the effect's spelling.
    shader.SetFloatParam("SHADOWTONEFALLOFF", m_shadowFalloff.m_currentValue);
    shader.SetFloatParam("MIDTONEFALLOFF", m_midtoneFalloff.m_currentValue);
    shader.SetFloatParam("HIGHLIGHTTONEFALLOFF", m_highlightFalloff.m_currentValue);
    // Bound before RenderSinglePass, which receives inOut by reference and may exchange the image.
    D3D11::Texture* const source = inOut->m_texture.Get();
    shader.SetTextureParam("COLOURBUFFER", &source);
    (void)RenderSinglePass(inOut, ctx, kTechnique, m_triangle.Get());
}

} // namespace Halvenmark::Fwd
