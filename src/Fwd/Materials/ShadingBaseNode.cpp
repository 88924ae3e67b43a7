/*
 * Turns a tree of shading nodes into shader text and later sets the constants that text declares.
 * GenerateCode walks the tree once for declarations and once per stage for the function bodies;
 * derived nodes supply their parts through WriteDeclarations and WriteEvaluationCode. Names stored
 * during the declaration walk are reused by the evaluation code and by BindParams, so that walk
 * comes first. Within a stage the nodes share the function's inout parameters, so each blend works
 * on what earlier nodes left there. m_codeDirty tells NeedsRebuild when the text must be made
 * again.
 */
#include "Fwd/Materials/ShadingBaseNode.h"

#include <cstdio>

#include "D3D11/ShaderParam.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

namespace {

// The three stage functions take the same surface values; each stage's
// nodes change them in place.
constexpr const char* kStageParameters =
    "(inout float3 worldPosition, float3 localPosition, float3 viewPosition, inout float2 uv, "
    "inout float3 worldNormal, inout float4 colour) {\n";
// GenerateCode indexes this table by stage number, so its order must follow the stage constants.
constexpr const char* kStageFunctions[] = {
    "void EvaluateVertexShadingNodes",
    "void EvaluateTessellationShadingNodes",
    "void EvaluatePixelShadingNodes",
};

const char* BlendTarget(int32_t channel)
{
    switch (channel)
    {
    case ShadingBaseNode::kColourRgb: return "colour.xyz";
    case ShadingBaseNode::kColourAlpha: return "colour.w";
    case ShadingBaseNode::kNormal: return "worldNormal.xyz";
    case ShadingBaseNode::kTextureCoordinate: return "uv.xy";
    case ShadingBaseNode::kPosition: return "worldPosition.xyz";
    default: return "colour";
    }
}

// The one line of a blend mode; none for a mode outside the table.
std::string BlendLine(int32_t mode, const std::string& t, const std::string& v, const std::string& a)
{
    switch (mode)
    {
    // Replace ignores the amount, so the target is overwritten even when the amount is 0.
    case ShadingBaseNode::kReplace: return "\t" + t + " = " + v + ";\n";
    case ShadingBaseNode::kAdd: return "\t" + t + " += " + v + " * " + a + ";\n";
    case ShadingBaseNode::kSubtract: return "\t" + t + " -= " + v + " * " + a + ";\n";
    // In the lerp modes an amount of 0 keeps the target and 1 gives the full result. Multiplying a
    // target of 0.5 by 0.4 at amount 0.5 gives lerp(0.5, 0.2, 0.5), which is 0.35.
    case ShadingBaseNode::kMultiply: return "\t" + t + " = lerp(" + t + ", " + t + " * " + v + ", " + a + ");\n";
    case ShadingBaseNode::kBlend: return "\t" + t + " = lerp(" + t + ", " + v + ", " + a + ");\n";
    case ShadingBaseNode::kMax: return "\t" + t + " = lerp(" + t + ", max(" + t + ", " + v + "), " + a + ");\n";
    case ShadingBaseNode::kMin: return "\t" + t + " = lerp(" + t + ", min(" + t + ", " + v + "), " + a + ");\n";
    // A target and value of 0.5 at amount 1 give 1 - 0.5 * 0.5, or 0.75; at amount 0 the target
    // comes back unchanged.
    case ShadingBaseNode::kScreen: return "\t" + t + " = 1.0f - (1.0f-" + t + ") * (1.0f-(" + v + " * " + a + "));\n";
    default: return std::string();
    }
}

} // namespace

ShadingBaseNode::ShadingBaseNode() = default;

ShadingBaseNode::~ShadingBaseNode() = default;

int32_t ShadingBaseNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

ShadingBaseNode* ShadingBaseNode::AsShadingNode(Core::BaseNode* node)
{
    return AsKind<ShadingBaseNode>(node);
}

void ShadingBaseNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    BindChildren(ctx, shader);
}

// The Emit walks recurse by themselves, but BindParams does not: an override has to call this, or
// the constants of the nodes below it are left unset.
void ShadingBaseNode::BindChildren(RenderContext& ctx, BaseShader* shader)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        if (ShadingBaseNode* child = AsShadingNode(GetChild(i)))
            child->BindParams(ctx, shader);
    }
}

void ShadingBaseNode::EmitEvaluationCode(std::string& text, int32_t stage)
{
    // Cleared whatever the stage, so a node that writes nothing in this pass still stops asking
    // for a rebuild.
    m_codeDirty = false;
    // The node writes before its children, so their blends apply on top of its result.
    if (stage == m_shaderStage)
        WriteEvaluationCode(text, stage);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        if (ShadingBaseNode* child = AsShadingNode(GetChild(i)))
            child->EmitEvaluationCode(text, stage);
    }
}

void ShadingBaseNode::EmitDeclarations(std::string& text, uint32_t& counter)
{
    // Declarations are written without regard to the node's stage, as they sit at file scope and
    // serve all three functions.
    WriteDeclarations(text, counter);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        if (ShadingBaseNode* child = AsShadingNode(GetChild(i)))
            child->EmitDeclarations(text, counter);
    }
}

void ShadingBaseNode::WriteEvaluationCode(std::string&, int32_t) {}

void ShadingBaseNode::WriteDeclarations(std::string&, uint32_t&) {}

bool ShadingBaseNode::GenerateCode()
{
    std::string text;
    uint32_t counter = 0;
    EmitDeclarations(text, counter);

    // Kept apart from the declarations because a node may insert file-scope code at the front, as
    // ProceduralShadingNode does; that code then lands after the constants and ahead of the
    // functions.
    std::string functions;
    for (int32_t stage = kVertexStage; stage <= kPixelStage; ++stage)
    {
        functions += kStageFunctions[stage];
        functions += kStageParameters;
        EmitEvaluationCode(functions, stage);
        functions += "}\n";
    }
    text += functions;
    // Equal text leaves the stored string alone, and false tells the caller that nothing changed.
    if (text == m_generatedCode)
        return false;
    m_generatedCode = std::move(text);
    return true;
}

bool ShadingBaseNode::NeedsRebuild() const
{
    // A change deep in the tree need only mark its own node, since this search goes down through
    // the shading children.
    if (m_codeDirty)
        return true;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        const ShadingBaseNode* child = AsShadingNode(GetChild(i));
        if (child && child->NeedsRebuild())
            return true;
    }
    return false;
}

void ShadingBaseNode::WriteBlend(std::string& out, const std::string& value, const std::string& amount) const
{
    const std::string target = BlendTarget(m_outputChannel);
    std::string blended = value;
    // The normal and position channels open a brace here, closed after the blend line, so several
    // nodes can each declare aaa in one stage function.
    if (m_outputChannel == kNormal)
    {
        // The value is a height: its screen-space slope bends the normal.
        out += "{\n    float aaa = " + value + ";\n";
        // These derivatives belong to the pixel stage. A constant value has no slope, so the
        // offset is zero and adding it leaves the normal as it was.
        out += "\tfloat3 nrmOffset = normalize(ddx_fine(worldPosition)) * ddx_fine(aaa)*10.0f + "
               "normalize(ddy_fine(worldPosition)) * ddy_fine(aaa)*10.0f;\n";
        blended = "nrmOffset";
    }
    else if (m_outputChannel == kPosition)
    {
        // The value is a distance along the normal.
        out += "{\n    float aaa = " + value + ";\n";
        out += "\tfloat3 posOffset = worldNormal * aaa;\n";
        blended = "posOffset";
    }
    out += BlendLine(m_blendMode, target, blended, amount);
    // Blending changes the normal's length, so it is made unit length again before later nodes
    // read it.
    if (m_outputChannel == kNormal)
        out += "\tworldNormal = normalize(worldNormal); \n}\n";
    else if (m_outputChannel == kPosition)
        out += "}\n";
}

const char* ShadingBaseNode::MappingExpression(int32_t mappingType)
{
    switch (mappingType)
    {
    case kWorldPosition: return "float4(worldPosition.xyz,1.0f)";
    case kLocalPosition: return "float4(localPosition.xyz,1.0f)";
    case kViewPosition: return "float4(viewPosition.xyz,1.0f)";
    case kUvMapping: return "float4(uv.xy,0,1.0f)";
    // A w of 0 keeps the transform's translation out of a direction, while the position and uv
    // mappings use 1 so that it moves them.
    case kWorldNormal: return "float4(worldNormal, 0.0f)";
    default: return "";
    }
}

std::string ShadingBaseNode::NextVariable(const char* prefix, uint32_t& counter)
{
    char suffix[16];
    // The suffix is hexadecimal, so a count of 10 gives "a" and 26 gives "1a".
    std::snprintf(suffix, sizeof suffix, "%x", counter++);
    return std::string(prefix) + suffix;
}

void ShadingBaseNode::SetFloat(BaseShader* shader, const std::string& name, float value)
{
    // The name is empty until declarations have been written, and there is then no constant to
    // look up.
    if (!shader || name.empty())
        return;
    if (D3D11::ShaderParam* param = shader->GetParamByName(name))
        param->Set(value);
}

void ShadingBaseNode::SetTransform(BaseShader* shader, const std::string& name) const
{
    if (!shader || name.empty())
        return;
    if (D3D11::ShaderParam* param = shader->GetParamByName(name))
        param->Set(m_localTransform);
}

} // namespace Halvenmark::Fwd
