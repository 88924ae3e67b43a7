/*
 * Builds the HLSL for one texture lookup of a shading chain and feeds its variables at each draw.
 * WriteDeclarations has to run first: it picks the names that WriteEvaluationCode puts into the
 * expression and that BindParams looks up in the shader. Mapping type and texture channel are
 * baked into the text, so changing them needs new code, while intensity, scale, offset, transform
 * and the texture are only bound by name.
 */
#include "Fwd/Materials/TextureShadingNode.h"

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

namespace {

struct ChannelText
{
    const char* prefix;
    const char* suffix;
};

// What wraps the scaled sample for each texture channel.
ChannelText ChannelWrap(int32_t channel)
{
    // A prefix that opens a bracket is closed by its suffix. For kLuminance the result reads
    // "dot((sample * intensity).xyz,0.333333f)", where the scalar widens to three components and
    // gives the mean of red, green and blue.
    switch (channel)
    {
    case TextureShadingNode::kRed: return {" ", "x"};
    case TextureShadingNode::kGreen: return {" ", "y"};
    case TextureShadingNode::kBlue: return {" ", "z"};
    case TextureShadingNode::kAlpha: return {" ", "w"};
    case TextureShadingNode::kRgb: return {"float4(", "xyz,1.0f)"};
    case TextureShadingNode::kLuminance: return {"dot(", "xyz,0.333333f)"};
    default: return {" ", "xyzw"};
    }
}

void SetVector2(BaseShader* shader, const std::string& name, float x, float y)
{
    // The name stays empty until the declarations are written, so binding before that does
    // nothing.
    if (!shader || name.empty())
        return;
    if (D3D11::ShaderParam* param = shader->GetParamByName(name))
        param->Set(Core::Vector2(x, y));
}

} // namespace

TextureShadingNode::TextureShadingNode() = default;

TextureShadingNode::~TextureShadingNode() = default;

int32_t TextureShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetInputs(out, capacity);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_textureInput);
    return count;
}

int32_t TextureShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ShadingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_intensity, &m_uvScaleX, &m_uvScaleY, &m_uvOffsetX, &m_uvOffsetY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::Texture* TextureShadingNode::ResolveTexture()
{
    m_textureInput.GenerateSourceMips();
    if (D3D11::Texture* linked = m_textureInput.GetFirstTexture())
        return linked;
    if (m_texture)
        m_texture->GenerateMipMaps(kAllMipLevels);
    return m_texture;
}

void TextureShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    // Intensity and blend amount are separate: intensity scales the sample, the amount only steers
    // how WriteBlend mixes it in.
    SetTransform(shader, m_transformName);
    SetFloat(shader, m_intensityName, m_intensity.m_currentValue);
    SetVector2(shader, m_uvScaleName, m_uvScaleX.m_currentValue, m_uvScaleY.m_currentValue);
    SetVector2(shader, m_uvOffsetName, m_uvOffsetX.m_currentValue, m_uvOffsetY.m_currentValue);
    if (shader && !m_textureName.empty())
    {
        // A null texture unbinds the variable, so no texture of an earlier
        // draw is sampled.
        if (D3D11::ShaderParam* param = shader->GetParamByName(m_textureName))
            param->Set(ResolveTexture());
    }
    SetFloat(shader, m_blendAmountName, m_blendAmount.m_currentValue);
    // This override replaces the base's BindParams, so it has to visit the children itself or
    // their variables would keep old values.
    BindChildren(ctx, shader);
}

void TextureShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    const ChannelText wrap = ChannelWrap(m_textureChannel);
    // SampleLevel takes an explicit level, here 0, and needs no screen derivatives, so the same
    // line compiles in vertex, tessellation and pixel functions. Scale applies before offset: a
    // mapped x of 0.5 with scale 2 and offset 0.25 samples at 1.25.
    const std::string value = std::string(wrap.prefix) + "(" + m_textureName +
                              ".SampleLevel(ProceduralShadingNodeLinearWrapSampler, mul(" +
                              MappingExpression(m_mappingType) + "," + m_transformName + ").xy * " + m_uvScaleName +
                              " + " + m_uvOffsetName + ", 0) * " + m_intensityName + ")." + wrap.suffix;
    WriteBlend(text, value, m_blendAmountName);
}

void TextureShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    // Six names use up six counter values, which keeps two texture nodes of one subtree apart.
    // Starting at 10, the transform ends in "a" and the offset in "f".
    m_transformName = NextVariable("TextureNodeTransform", counter);
    m_intensityName = NextVariable("TextureNodeIntensity", counter);
    m_blendAmountName = NextVariable("TextureNodeAmount", counter);
    m_textureName = NextVariable("TextureNodeTexture", counter);
    m_uvScaleName = NextVariable("TextureNodeUVScale", counter);
    m_uvOffsetName = NextVariable("TextureNodeUVOffset", counter);
    text += "float4x4 " + m_transformName + ";\n";
    text += "float " + m_intensityName + ";\n";
    text += "float " + m_blendAmountName + ";\n";
    text += "Texture2D <float4> " + m_textureName + ";\n";
    text += "float2 " + m_uvScaleName + ";\n";
    text += "float2 " + m_uvOffsetName + ";\n";
}

} // namespace Halvenmark::Fwd
