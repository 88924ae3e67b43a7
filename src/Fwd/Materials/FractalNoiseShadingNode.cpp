#include "Fwd/Materials/FractalNoiseShadingNode.h"

#include <algorithm>

namespace Halvenmark::Fwd {

FractalNoiseShadingNode::FractalNoiseShadingNode() = default;

FractalNoiseShadingNode::~FractalNoiseShadingNode() = default;

int32_t FractalNoiseShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_threshold, &m_rampPower, &m_noiseScale, &m_offsetScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FractalNoiseShadingNode::OctaveCount(int32_t octaves)
{
    return std::clamp(octaves, 1, kMaxOctaves);
}

const char* FractalNoiseShadingNode::NoiseFunction(int32_t noiseType)
{
    switch (noiseType)
    {
    case kTurbulence: return "EvaluateFractalNoiseTurbulence";
    case kRidgedMultifractal: return "EvaluateFractalNoiseRidgedMf";
    case kMarble: return "EvaluateFractalNoiseMarble";
    default: return "EvaluateFractalNoiseFbm";
    }
}

void FractalNoiseShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_thresholdName, m_threshold.m_currentValue);
    SetFloat(shader, m_powerRampName, BoundPowerRamp(m_rampPower.m_currentValue));
    SetFloat(shader, m_scaleName, BoundScale(m_noiseScale.m_currentValue));
    SetFloat(shader, m_offsetScaleName, m_offsetScale.m_currentValue);
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    BindChildren(ctx, shader);
}

void FractalNoiseShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    // Only the ridged and marble sums read the offset.
    const bool offset = m_noiseType == kRidgedMultifractal || m_noiseType == kMarble;
    std::string value = std::string(NoiseFunction(m_noiseType)) + "(mul(" + MappingExpression(m_mappingType) + "," +
                        m_transformName + "), " + m_thresholdName + ", " + m_powerRampName + ", " + m_scaleName;
    if (offset)
        value += ", " + m_offsetScaleName;
    value += ", " + std::to_string(OctaveCount(m_octaves)) + ")";
    WriteBlend(text, value, m_blendAmountName);
}

void FractalNoiseShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    m_transformName = NextVariable("FractalNoiseTransform", counter);
    m_thresholdName = NextVariable("FractalNoiseThreshold", counter);
    m_powerRampName = NextVariable("FractalNoisePowerRamp", counter);
    m_scaleName = NextVariable("FractalNoiseScale", counter);
    m_offsetScaleName = NextVariable("FractalNoiseOffsetScale", counter);
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    for (const std::string* name :
         {&m_thresholdName, &m_powerRampName, &m_scaleName, &m_offsetScaleName, &m_blendAmountName})
        text += "float " + *name + ";\n";
}

} // namespace Halvenmark::Fwd
