/*
 * Generates the shader text of an axis gradient and feeds its parameters. WriteDeclarations has to
 * run first, because it picks the variable names that both the evaluation text and BindParams use.
 */
#include "Fwd/Materials/GradientShadingNode.h"

namespace Halvenmark::Fwd {

GradientShadingNode::GradientShadingNode() = default;

GradientShadingNode::~GradientShadingNode() = default;

int32_t GradientShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the front of the list, and its count is where this node's three
    // envelopes carry on.
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_minPosition, &m_maxPosition, &m_power})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void GradientShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    // Values are sent under the stored names, so an animated position or power needs no new shader
    // text.
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_minName, m_minPosition.m_currentValue);
    SetFloat(shader, m_maxName, m_maxPosition.m_currentValue);
    SetFloat(shader, m_powerName, m_power.m_currentValue);
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    BindChildren(ctx, shader);
}

const char* GradientShadingNode::AxisLetter() const
{
    if (m_axis == 1)
        return "y";
    return m_axis == 2 ? "z" : "x";
}

void GradientShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    // The axis is a swizzle on the transformed point, fixed in the text: axis 2 passes mul(...).z,
    // so choosing another axis requires writing the text again.
    const std::string value = std::string("EvaluateGradientFunc(mul(") + MappingExpression(m_mappingType) + "," +
                              m_transformName + ")." + AxisLetter() + ", " + m_minName + ", " + m_maxName + ", " +
                              m_powerName + ")";
    WriteBlend(text, value, m_blendAmountName);
}

void GradientShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    m_transformName = NextVariable("GradientTransform", counter);
    m_minName = NextVariable("GradientMinPos", counter);
    m_maxName = NextVariable("GradientMaxPos", counter);
    m_powerName = NextVariable("GradientPower", counter);
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    // The blend amount is declared here with the rest because WriteBlend refers to it by name.
    for (const std::string* name : {&m_minName, &m_maxName, &m_powerName, &m_blendAmountName})
        text += "float " + *name + ";\n";
}

} // namespace Halvenmark::Fwd
