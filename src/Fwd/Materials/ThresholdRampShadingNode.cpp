/*
 * Keeps the variable names and envelope values of threshold-and-ramp shading nodes in step.
 * DeclareRampParams picks the names and writes the uniforms, BindRampParams later sends the
 * current values to those names, and ClearRampNames turns that binding off again.
 */
#include "Fwd/Materials/ThresholdRampShadingNode.h"

namespace Halvenmark::Fwd {

int32_t ThresholdRampShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_threshold, &m_rampPower, &m_noiseScale, &m_offsetScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ThresholdRampShadingNode::BindRampParams(BaseShader* shader) const
{
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_thresholdName, m_threshold.m_currentValue);
    // The limit applies to the bound value only; the envelope keeps its own. A ramp power of 0 or
    // -2 is bound as 0.0001, while 1.5 passes unchanged.
    SetFloat(shader, m_powerRampName, BoundPowerRamp(m_rampPower.m_currentValue));
    SetFloat(shader, m_scaleName, BoundScale(m_noiseScale.m_currentValue));
    SetFloat(shader, m_offsetScaleName, m_offsetScale.m_currentValue);
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
}

void ThresholdRampShadingNode::DeclareRampParams(std::string& text, uint32_t& counter, const char* prefix)
{
    const std::string base(prefix);
    m_transformName = NextVariable((base + "Transform").c_str(), counter);
    m_thresholdName = NextVariable((base + "Threshold").c_str(), counter);
    m_powerRampName = NextVariable((base + "PowerRamp").c_str(), counter);
    m_scaleName = NextVariable((base + "Scale").c_str(), counter);
    m_offsetScaleName = NextVariable((base + "OffsetScale").c_str(), counter);
    // The blend amount goes without the prefix, so only the counter makes it unique. With prefix
    // "Noise" and counter 0 the names run from "NoiseTransform0" to "BlendAmount5".
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    for (const std::string* name :
         {&m_thresholdName, &m_powerRampName, &m_scaleName, &m_offsetScaleName, &m_blendAmountName})
        text += "float " + *name + ";\n";
}

void ThresholdRampShadingNode::ClearRampNames()
{
    // SetFloat skips a name that was not declared, so cleared names stop stale values from being
    // sent.
    for (std::string* name : {&m_transformName, &m_thresholdName, &m_powerRampName, &m_scaleName, &m_offsetScaleName,
                              &m_blendAmountName})
        name->clear();
}

} // namespace Halvenmark::Fwd
