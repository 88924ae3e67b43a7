/*
 * Generates the shader call that draws grid lines over the mapped point and feeds its parameters.
 * WriteDeclarations stores the variable names that WriteEvaluationCode and BindParams then use, so
 * it comes first. The mapping and dimension select the helper while the text is written; width,
 * contrast, hardness and blend are bound as values.
 */
#include "Fwd/Materials/GridShadingNode.h"

namespace Halvenmark::Fwd {

GridShadingNode::GridShadingNode() = default;

GridShadingNode::~GridShadingNode() = default;

int32_t GridShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_lineWidth, &m_contrast, &m_hardness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void GridShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_widthName, m_lineWidth.m_currentValue);
    SetFloat(shader, m_contrastName, m_contrast.m_currentValue);
    SetFloat(shader, m_hardnessName, m_hardness.m_currentValue);
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    BindChildren(ctx, shader);
}

const char* GridShadingNode::GridFunction() const
{
    // UV coordinates have two components, so dimension 3 falls back to the two-dimensional grid
    // here. Dimension 0 does as well, although with other mappings it means one dimension.
    if (m_mappingType == kUvMapping)
        return m_dimension == 1 ? "EvaluateGrid1" : "EvaluateGrid2";
    if (m_dimension == 0 || m_dimension == 1)
        return "EvaluateGrid1";
    // Outside UV mapping, a dimension not in the list, such as 7 or -1, ends up with the
    // three-dimensional grid.
    return m_dimension == 2 ? "EvaluateGrid2" : "EvaluateGrid3";
}

void GridShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    const std::string value = std::string(GridFunction()) + "(mul(" + MappingExpression(m_mappingType) + "," +
                              m_transformName + "), " + m_widthName + ", " + m_contrastName + ", " + m_hardnessName +
                              ")";
    WriteBlend(text, value, m_blendAmountName);
}

void GridShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    m_transformName = NextVariable("GridTransform", counter);
    m_widthName = NextVariable("GridWidth", counter);
    m_contrastName = NextVariable("GridContrast", counter);
    m_hardnessName = NextVariable("GridHardness", counter);
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    // These are the names BindParams sets, so a parameter added to the call needs a declaration
    // here and a binding there.
    for (const std::string* name : {&m_widthName, &m_contrastName, &m_hardnessName, &m_blendAmountName})
        text += "float " + *name + ";\n";
}

} // namespace Halvenmark::Fwd
