#include "Fwd/Meshing/GeneratedProceduralShader.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "D3D11/ShaderParam.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"

namespace Halvenmark::Fwd {

namespace {

constexpr int32_t kParametersPerShape = 2;

} // namespace

GeneratedProceduralShader::GeneratedProceduralShader() = default;

GeneratedProceduralShader::~GeneratedProceduralShader() = default;

void GeneratedProceduralShader::GenerateShaderCode(std::string& text, Scenegraph::BaseNode* const* /*nodes*/,
                                                   int32_t count, bool octree, bool worldSpaceInput)
{
    m_nodeCount = count > 0 ? count : 0;
    m_worldSpaceInput = worldSpaceInput;
    if (octree)
        text += "#define OCTREE_FUNCTIONS_ENABLED\n";
    text += "float EvaluateDistanceFieldLinear(float3 originalInputPos, inout float4 closestObjectColour, "
            "inout float2 closestObjectUv)\n{\n";
    text += "\tclosestObjectColour = float4(1.0f,1.0f,1.0f,1.0f);\n";
    text += "\tclosestObjectUv = float2(0.0f,0.0f);\n";
    text += "\treturn 1000000.0f;\n}\n";
    text += "float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)\n{\n";
    text += "\t\tfloat2 uv;\n\t\treturn EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);\n}\n";
    text += "float EvaluateDistanceFieldLinear(float3 pos)\n{\n";
    text += "\t\tfloat4 col;\n\t\treturn EvaluateDistanceFieldLinear(pos, col);\n}\n";
}

std::vector<Scenegraph::BaseNode*> GeneratedProceduralShader::CollectShapes(Scenegraph::BaseNode* root,
                                                                           bool enabledOnly)
{
    std::vector<Scenegraph::BaseNode*> shapes;
    if (!root)
        return shapes;
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        if (!child || !child->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        auto* shape = dynamic_cast<MeshingBaseNode*>(child);
        if (!shape || shape->m_standInShape == MeshingBaseNode::kNoShape)
            continue;
        if (enabledOnly && !shape->HasActiveFlag())
            continue;
        shapes.push_back(shape);
    }
    return shapes;
}

std::string GeneratedProceduralShader::GenerateGraphCode(const std::vector<int32_t>& layout)
{
    std::string code = "#define USE_GENERATED_SHADER\n";
    // One array element per shape: its inverse local transform and, in x,
    // its scale.
    const std::string count = std::to_string(std::max<size_t>(layout.size(), 1));
    code += "float4x4 MeshingShapeToLocal[" + count + "] : MESHINGSHAPETOLOCAL;\n";
    code += "float4 MeshingShapeScale[" + count + "] : MESHINGSHAPESCALE;\n";
    code += "float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)\n{\n";
    code += "\tclosestObjectColour = float4(1.0, 1.0, 1.0, 1.0);\n";
    code += "\tfloat d = 1000000.0;\n";
    for (size_t i = 0; i < layout.size(); ++i)
    {
        const std::string n = std::to_string(i);
        code += "\t{\n\t\tconst float3 l = mul(float4(pos, 1.0), MeshingShapeToLocal[" + n + "]).xyz;\n";
        if (layout[i] == MeshingBaseNode::kSphere)
            code += "\t\tconst float e = length(l) - 1.0;\n";
        else
            code += "\t\tconst float3 q = abs(l) - 1.0;\n"
                    "\t\tconst float e = length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);\n";
        code += "\t\td = min(d, e * MeshingShapeScale[" + n + "].x);\n\t}\n";
    }
    code += "\treturn d;\n}\n";
    code += "float EvaluateDistanceFieldLinear(float3 pos)\n{\n\tfloat4 col;\n"
            "\treturn EvaluateDistanceFieldLinear(pos, col);\n}\n";
    return code;
}

bool GeneratedProceduralShader::HasLayoutChangedForInput(Scenegraph::BaseNode* root, int32_t& parameterCount,
                                                         bool enabledOnly) const
{
    const std::vector<Scenegraph::BaseNode*> shapes = CollectShapes(root, enabledOnly);
    parameterCount = static_cast<int32_t>(shapes.size()) * kParametersPerShape;
    if (m_layoutPending)
    {
        // A restored shader fits the graph whose code and template it holds.
        std::vector<int32_t> layout;
        for (Scenegraph::BaseNode* shape : shapes)
            layout.push_back(static_cast<MeshingBaseNode*>(shape)->m_standInShape);
        const std::string code = GenerateGraphCode(layout);
        if (m_sourceText.size() < code.size() || m_sourceText.compare(0, code.size(), code) != 0)
            return true;
        auto* self = const_cast<GeneratedProceduralShader*>(this);
        self->m_layout = std::move(layout);
        self->m_parameterCount = parameterCount;
        self->m_enabledOnly = enabledOnly;
        self->m_templateText = nullptr;
        self->m_layoutPending = false;
        return false;
    }
    if (shapes.size() != m_layout.size() || enabledOnly != m_enabledOnly)
        return true;
    for (size_t i = 0; i < shapes.size(); ++i)
        if (static_cast<MeshingBaseNode*>(shapes[i])->m_standInShape != m_layout[i])
            return true;
    return false;
}

bool GeneratedProceduralShader::NeedsRebuild(const char* templateText, Scenegraph::BaseNode* root) const
{
    int32_t parameterCount = 0;
    const bool changed = HasLayoutChangedForInput(root, parameterCount, true);
    // A compile that failed for this template and graph is not retried
    // until one of them changes.
    const bool otherTemplate = m_templateText != templateText && !IsBuiltFromTemplate(templateText);
    return otherTemplate || changed || parameterCount != m_parameterCount;
}

bool GeneratedProceduralShader::CompileForInput(const char* templateName, const char* templateText,
                                                Scenegraph::BaseNode* root, bool enabledOnly)
{
    m_compiled = nullptr;
    m_sourceText.clear();
    m_templateText = templateText;
    m_enabledOnly = enabledOnly;
    m_layout.clear();
    for (Scenegraph::BaseNode* shape : CollectShapes(root, enabledOnly))
        m_layout.push_back(static_cast<MeshingBaseNode*>(shape)->m_standInShape);
    m_nodeCount = static_cast<int32_t>(m_layout.size());
    m_parameterCount = m_nodeCount * kParametersPerShape;
    if (!templateText)
        return false;
    // The text is the program's own: the generated code comes from the
    // graph's node kinds, never from the project's text.
    std::string text = GenerateGraphCode(m_layout);
    text += templateText;
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    // Compiled afresh: the program's cache of effect texts is keyed by name,
    // and every graph gives the template's name another text.
    if (!shader->CreateFromMemory(templateName ? templateName : "GeneratedProceduralShader", text.c_str(),
                                  text.size() + 1, &includes, nullptr, 0))
        return false;
    m_sourceText = std::move(text);
    m_compiled = shader;
    return true;
}

bool GeneratedProceduralShader::LoadCompiled(const char* text, const uint8_t* bytes, uint32_t size)
{
    if (!text || !bytes || size == 0)
        return false;
    if (m_compiled && m_sourceText == text)
        return true;
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    if (!shader->Create(bytes, size, 0))
        return false;
    m_compiled = shader;
    m_sourceText = text;
    m_layoutPending = true;
    return true;
}

bool GeneratedProceduralShader::IsBuiltFromTemplate(const char* templateText) const
{
    if (!templateText || !m_compiled)
        return false;
    if (m_templateText == templateText)
        return true;
    const std::string_view tail(templateText);
    return m_sourceText.size() >= tail.size() &&
           m_sourceText.compare(m_sourceText.size() - tail.size(), tail.size(), tail) == 0;
}

const std::vector<uint8_t>* GeneratedProceduralShader::GetCompiledBytes() const
{
    return m_compiled ? m_compiled->GetCompiledEffect() : nullptr;
}

void GeneratedProceduralShader::BindParams(RenderContext&, Scenegraph::BaseNode* root, BaseShader* shader)
{
    if (!shader || m_layout.empty())
        return;
    const std::vector<Scenegraph::BaseNode*> shapes = CollectShapes(root, m_enabledOnly);
    const size_t count = std::min(shapes.size(), m_layout.size());
    std::vector<Core::Matrix> toLocal(count);
    std::vector<Core::Vector4> scales(count);
    for (size_t i = 0; i < count; ++i)
    {
        const Core::Matrix& local = static_cast<MeshingBaseNode*>(shapes[i])->m_localTransform;
        toLocal[i].Invert(local, false);
        // A distance in the shape's own space grows with its scale; the
        // mean scale is exact for uniform scales.
        const Core::Vector3 x = local.GetRow3(0), y = local.GetRow3(1), z = local.GetRow3(2);
        const float determinant = x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) +
                                  x.z * (y.x * z.y - y.y * z.x);
        scales[i] = Core::Vector4(std::cbrt(std::fabs(determinant)), 0.0f, 0.0f, 0.0f);
    }
    if (count == 0)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MESHINGSHAPETOLOCAL"))
        param->Set(toLocal.data(), static_cast<uint32_t>(count));
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MESHINGSHAPESCALE"))
        param->Set(scales.data(), static_cast<uint32_t>(count));
}

} // namespace Halvenmark::Fwd
