/*
 * Corrects the layer's colours in one full-screen pass, doing the matrix arithmetic on the CPU and
 * leaving curves and levels to the effect. Render reads the current envelope values, has
 * ColourMatrix fold brightness, contrast, saturation and hue into a single 4x4 matrix, uploads the
 * rest as scalars and per-channel vectors, and hands the image to RenderSinglePass. Nothing
 * derived is cached between draws, so a changed envelope shows in the next one.
 */
#include "Fwd/PostProcess/Colour/ColourCorrectionNode.h"

#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kColourCorrectShader;
extern const size_t kColourCorrectShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourCorrectionDetail {

constexpr const char* kBuiltInShaderKey = "ColourCorrectionNode/builtInShader";
// The luminance weights of the saturation matrix.
constexpr float kLumaRed = 0.3086f;
constexpr float kLumaGreen = 0.6094f;
constexpr float kLumaBlue = 0.082f;

// Takes the array by reference so that a braced 4x4 list can be passed directly. Rows stay rows,
// which the row-vector convention of ColourMatrix relies on: offsets belong in the fourth row.
Core::Matrix RowMatrix(const float (&rows)[4][4])
{
    Core::Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

} // namespace ColourCorrectionDetail

// AdoptRef makes m_triangle take over the reference that the factory hands out.
ColourCorrectionNode::ColourCorrectionNode() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

ColourCorrectionNode::~ColourCorrectionNode()
{
    // Has to precede Reset, which gives up the effect being compared; a replacement effect stays
    // in m_shader.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ColourCorrectionNode::GetBuiltInShader()
{
    // Later calls return the held effect; after a failed fetch the reference is still empty and
    // the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ColourCorrectionDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kColourCorrectShader,
                                                               EmbeddedEffectBlob::kColourCorrectShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ColourCorrectionNode::CreateClone()
{
    return new ColourCorrectionNode();
}

int32_t ColourCorrectionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // The order here differs from the declaration order in the class: black comes before white,
    // and a channel's scale comes before its curve points.
    for (Scenegraph::Envelope* envelope :
         {&m_inBlack, &m_inWhite, &m_outBlack, &m_outWhite, &m_gamma, &m_redAll, &m_redLow, &m_redMid, &m_redHi,
          &m_greenAll, &m_greenLow, &m_greenMid, &m_greenHi, &m_blueAll, &m_blueLow, &m_blueMid, &m_blueHi,
          &m_saturation, &m_brightness, &m_contrast, &m_hue})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ColourCorrectionNode::ColourMatrix(float brightness, float contrast, float saturation, float hue)
{
    using namespace ColourCorrectionDetail;
    const float b = brightness;
    const Core::Matrix brightnessMatrix = RowMatrix({{b, 0, 0, 0}, {0, b, 0, 0}, {0, 0, b, 0}, {0, 0, 0, 1}});
    // The offset keeps 0.5 fixed: with contrast 2 it is -0.5, so for alpha 1 an input of 0.5 stays
    // 0.5 and 0.75 becomes 1.
    const float c = contrast, offset = 0.5f - 0.5f * c;
    const Core::Matrix contrastMatrix =
        RowMatrix({{c, 0, 0, 0}, {0, c, 0, 0}, {0, 0, c, 0}, {offset, offset, offset, 1}});
    const float s = saturation, u = 1.0f - s;
    // The weights add up to 1, so each output column adds up to u + s = 1 and greys keep their
    // value at any saturation. At saturation 0, pure red (1, 0, 0) becomes 0.3086 in all three
    // channels.
    const float wr = u * kLumaRed, wg = u * kLumaGreen, wb = u * kLumaBlue;
    const Core::Matrix saturationMatrix =
        RowMatrix({{wr + s, wr, wr, 0}, {wg, wg + s, wg, 0}, {wb, wb, wb + s, 0}, {0, 0, 0, 1}});
    const float root3 = std::sqrt(3.0f);
    // Each component of the unit vector along (1, 1, 1), about 0.577. The rotation below needs
    // unit length, or it would also scale colours.
    const float axis = root3 != 0.0f ? 1.0f / root3 : 1.0f;
    const float x = axis, y = axis, z = axis;
    const float co = std::cos(hue), si = std::sin(hue), t = 1.0f - co;
    // Axis-angle rotation laid out for row vectors. Hue 0 gives the identity; a third of a turn
    // (about 2.094) has cosine -0.5 and t = 1.5, which makes the first row (0, 1, 0) and so sends
    // red to green.
    const Core::Matrix hueMatrix = RowMatrix({{x * x * t + co, x * y * t + z * si, x * z * t - y * si, 0},
                                              {x * y * t - z * si, y * y * t + co, y * z * t + x * si, 0},
                                              {x * z * t + y * si, y * z * t - x * si, z * z * t + co, 0},
                                              {0, 0, 0, 1}});
    // With row vectors the leftmost factor acts first, and the order changes the result:
    // brightness 2 and contrast 2 take 0.5 to 1 and then 1.5, while the reverse order would give
    // 1.
    return brightnessMatrix * contrastMatrix * saturationMatrix * hueMatrix;
}

Core::Matrix ColourCorrectionNode::CurrentColourMatrix() const
{
    return ColourMatrix(m_brightness.m_currentValue, m_contrast.m_currentValue, m_saturation.m_currentValue,
                        m_hue.m_currentValue);
}

void ColourCorrectionNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void ColourCorrectionNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // Returns before the effect is fetched, so an inactive node does not load it here.
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !inOut || !inOut->m_texture)
        return;
    BaseShader& shader = *m_shader;
    // Despite the semantic's name this is a plain RGB matrix; no conversion to HSV takes place
    // here.
    shader.SetMatrixBySemantic("HSVMATRIX", CurrentColourMatrix());
    shader.SetFloatParam("INBLACK", m_inBlack.m_currentValue);
    shader.SetFloatParam("INWHITE", m_inWhite.m_currentValue);
    shader.SetFloatParam("OUTBLACK", m_outBlack.m_currentValue);
    shader.SetFloatParam("OUTWHITE", m_outWhite.m_currentValue);
    shader.SetFloatParam("GAMMA", m_gamma.m_currentValue);
    shader.SetIntParam("CLAMPCOLOURINPUT", m_clampSourceColour);
    // Each vector collects one curve point across red, green and blue, not the three points of one
    // channel.
    shader.SetParam("LOWS", Core::Vector3(m_redLow.m_currentValue, m_greenLow.m_currentValue,
                                          m_blueLow.m_currentValue));
    shader.SetParam("MIDS", Core::Vector3(m_redMid.m_currentValue, m_greenMid.m_currentValue,
                                          m_blueMid.m_currentValue));
    shader.SetParam("HIS", Core::Vector3(m_redHi.m_currentValue, m_greenHi.m_currentValue, m_blueHi.m_currentValue));
    shader.SetParam("COLOURSCALES", Core::Vector3(m_redAll.m_currentValue, m_greenAll.m_currentValue,
                                                  m_blueAll.m_currentValue));
    // A named pointer because the setter needs an address. It is read before the pass, which gets
    // inOut by reference and may replace it.
    D3D11::Texture* const source = inOut->m_texture.Get();
    shader.SetTextureParam("COLOURBUFFER", &source);
    (void)RenderSinglePass(inOut, ctx, kTechnique, m_triangle.Get());
}

} // namespace Halvenmark::Fwd
