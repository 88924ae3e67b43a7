/*
 * Writes a call to the shader's noise helper, with a transform and four float constants behind it,
 * and feeds those constants at draw time. WriteDeclarations has to run first, because it picks the
 * names that both the evaluation code and BindParams use.
 */
#include "Fwd/Materials/NoiseShadingNode.h"

namespace Halvenmark::Fwd {

NoiseShadingNode::NoiseShadingNode() = default;

NoiseShadingNode::~NoiseShadingNode() = default;

int32_t NoiseShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_intensity, &m_noiseScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float NoiseShadingNode::BoundScale(float noiseScale)
{
    const float scale = noiseScale * kScaleFactor;
    // A value of 0.5 binds 50, while 0, a negative value or NaN fails the comparison and binds
    // kMinScale.
    return scale > kMinScale ? scale : kMinScale;
}

void NoiseShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_amountName, m_amount.m_currentValue);
    SetFloat(shader, m_intensityName, m_intensity.m_currentValue);
    SetFloat(shader, m_scaleName, BoundScale(m_noiseScale.m_currentValue));
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    BindChildren(ctx, shader);
}

void NoiseShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    // With world mapping and a counter that started at 0, the text is
    // EvaluateNoiseFunc(mul(float4(worldPosition.xyz,1.0f),NoiseTransform0), NoiseAmount1,
    // NoiseIntensity2, NoiseScale3).
    const std::string value = std::string("EvaluateNoiseFunc(mul(") + MappingExpression(m_mappingType) + "," +
                              m_transformName + "), " + m_amountName + ", " + m_intensityName + ", " + m_scaleName +
                              ")";
    WriteBlend(text, value, m_blendAmountName);
}

void NoiseShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    // The counter runs on across the whole tree, so two noise nodes under one parent get different
    // names.
    m_transformName = NextVariable("NoiseTransform", counter);
    m_amountName = NextVariable("NoiseAmount", counter);
    m_intensityName = NextVariable("NoiseIntensity", counter);
    m_scaleName = NextVariable("NoiseScale", counter);
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    for (const std::string* name : {&m_amountName, &m_intensityName, &m_scaleName, &m_blendAmountName})
        text += "float " + *name + ";\n";
}

} // namespace Halvenmark::Fwd
