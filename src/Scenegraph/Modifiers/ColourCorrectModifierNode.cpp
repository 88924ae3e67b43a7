/*
 * Condenses five envelopes into one colour matrix for other nodes to read. Evaluate lets the base
 * class update the envelopes before it rebuilds the matrix, so GetColourMatrix reflects the latest
 * evaluation or direct rebuild. BuildColourMatrix works from its arguments alone.
 */
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"

#include <initializer_list>

namespace Halvenmark::Scenegraph {

ColourCorrectModifierNode::ColourCorrectModifierNode()
{
    // Until the first rebuild the matrix leaves colours unchanged.
    m_colourMatrix.SetIdentity();
}

int32_t ColourCorrectModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* envelope : {&m_amount, &m_brightness, &m_contrast, &m_saturation, &m_hue})
        AppendBounded(out, capacity, count, envelope);
    return count;
}

void ColourCorrectModifierNode::Evaluate(BaseNode* parent, TransformState& ctx)
{
    BaseNode::Evaluate(parent, ctx);
    RebuildColourMatrix();
}

void ColourCorrectModifierNode::RebuildColourMatrix()
{
    m_colourMatrix = BuildColourMatrix(m_amount.m_currentValue, m_brightness.m_currentValue,
                                       m_contrast.m_currentValue, m_saturation.m_currentValue,
                                       m_hue.m_currentValue);
}

Core::Matrix ColourCorrectModifierNode::BuildColourMatrix(float amount, float brightness, float contrast,
                                                          float saturation, float hue)
{
    // Written as "not greater than" so that a NaN amount also falls back.
    const float a = amount > 0.0f ? amount : 0.0f;
    // Each factor is mixed with its neutral value 1: brightness 1.5 at amount 0.5 gives 0.75 + 0.5
    // = 1.25. Amounts above 1 are not capped and overshoot the setting.
    const float keep = 1.0f - a;
    const float bri = a * brightness + keep;
    const float con = a * contrast + keep;
    const float sat = a * saturation + keep;
    // Hue is neutral at 0, so scaling it is enough.
    const float angle = a * hue;

    Core::Matrix scaleBrightness;
    scaleBrightness.SetScaling(bri, bri, bri);

    // Contrast pivots on mid-grey.
    Core::Matrix toCentre, scaleContrast, fromCentre;
    toCentre.SetTranslation(-0.5f, -0.5f, -0.5f);
    scaleContrast.SetScaling(con, con, con);
    fromCentre.SetTranslation(0.5f, 0.5f, 0.5f);
    // With row vectors the leftmost matrix acts first. At contrast 2, 0.75 becomes 0.25 x 2 + 0.5
    // = 1, and 0.5 stays put.
    const Core::Matrix contrastMatrix = toCentre * scaleContrast * fromCentre;

    // The three weights add up to 1, so greys keep their level at every saturation; at 0 all
    // channels receive the same luminance.
    const float grey = 1.0f - sat;
    const Core::Matrix saturationMatrix(kLumaRed * grey + sat, kLumaRed * grey, kLumaRed * grey, 0.0f,
                                        kLumaGreen * grey, kLumaGreen * grey + sat, kLumaGreen * grey, 0.0f,
                                        kLumaBlue * grey, kLumaBlue * grey, kLumaBlue * grey + sat, 0.0f,
                                        0.0f, 0.0f, 0.0f, 1.0f);

    // Hue turns colours about the grey axis, which it leaves fixed.
    Core::Matrix hueMatrix;
    hueMatrix.SetRotationAxis(angle, Core::Vector3(1.0f, 1.0f, 1.0f));

    return scaleBrightness * contrastMatrix * saturationMatrix * hueMatrix;
}

} // namespace Halvenmark::Scenegraph
