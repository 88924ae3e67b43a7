/*
 * Emits the transformed mapping point as a shading value, with a swizzle or a bias chosen by
 * m_swizzle. The names made in WriteDeclarations tie the generated text to the constants that
 * BindParams sets, so declarations come first.
 */
#include "Fwd/Materials/NullShadingNode.h"

namespace Halvenmark::Fwd {

NullShadingNode::NullShadingNode() = default;

NullShadingNode::~NullShadingNode() = default;

void NullShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    BindChildren(ctx, shader);
}

const char* NullShadingNode::SwizzleText(int32_t swizzle)
{
    switch (swizzle)
    {
    case kXyzw: return "xyzw";
    case kX: return "xxxx";
    case kY: return "yyyy";
    case kZ: return "zzzz";
    case kW: return "wwww";
    case kBiased: return "xyzw * float4(0.5f,0.5f,0.5f,0) + float4(0.5f,0.5f,0.5f,1.0f)";
    default: return "xxxx";
    }
}

void NullShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    const std::string point = std::string("mul(") + MappingExpression(m_mappingType) + "," + m_transformName + ")";
    // This mode wraps the point in a call, which a suffix from SwizzleText cannot do. A direction
    // component of -1 becomes 0 and one of 1 stays 1, with alpha fixed at 1.
    const std::string value = m_swizzle == kNormalisedBiased
                                  ? "float4(normalize(" + point + ".xyz) * 0.5f + 0.5f, 1.0f)"
                                  : point + "." + SwizzleText(m_swizzle);
    WriteBlend(text, value, m_blendAmountName);
}

void NullShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    m_transformName = NextVariable("NullTransform", counter);
    m_blendAmountName = NextVariable("BlendAmount", counter);
    text += "float4x4 " + m_transformName + ";\n";
    text += "float " + m_blendAmountName + ";\n";
}

} // namespace Halvenmark::Fwd
