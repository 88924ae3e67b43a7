#include "Fwd/Meshing/GeneratedProceduralShader.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Meshing/MeshingShapeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"

namespace Halvenmark::Fwd {

namespace {

const MeshingShapeNode* AsShape(const Scenegraph::BaseNode* node)
{
    return node && node->IsAKindOf(MeshingBaseNode::m_nodeTypeId) ? dynamic_cast<const MeshingShapeNode*>(node)
                                                                   : nullptr;
}

} // namespace

GeneratedProceduralShader::GeneratedProceduralShader() = default;

GeneratedProceduralShader::~GeneratedProceduralShader() = default;

void GeneratedProceduralShader::GenerateShaderCode(std::string& text, Scenegraph::BaseNode* const* nodes,
                                                   int32_t count, bool octree, bool worldSpaceInput)
{
    m_nodeCount = count > 0 ? count : 0;
    m_worldSpaceInput = worldSpaceInput;
    if (octree)
        text += "#define OCTREE_FUNCTIONS_ENABLED\n";
    // Every shape reads its centre and size from one entry of the array
    // BindParams fills, so values change without a new compile.
    std::string shapes;
    int32_t shapeCount = 0;
    for (int32_t i = 0; i < m_nodeCount; ++i)
    {
        const MeshingShapeNode* shape = AsShape(nodes[i]);
        if (!shape)
            continue;
        const std::string entry = "GeneratedShapes[" + std::to_string(shapeCount++) + "]";
        if (shape->m_shape == MeshingShapeNode::kBox)
            shapes += "\t{\n\t\tconst float3 q = abs(originalInputPos - " + entry + ".xyz) - " + entry +
                      ".w;\n\t\tdistance = min(distance, length(max(q, 0.0f)) + min(max(q.x, max(q.y, q.z)), "
                      "0.0f));\n\t}\n";
        else
            shapes += "\tdistance = min(distance, length(originalInputPos - " + entry + ".xyz) - " + entry +
                      ".w);\n";
    }
    if (shapeCount > 0)
        text += "float4 GeneratedShapes[" + std::to_string(shapeCount) + "] : GENERATEDSHAPES;\n";
    text += "float EvaluateDistanceFieldLinear(float3 originalInputPos, inout float4 closestObjectColour, "
            "inout float2 closestObjectUv)\n{\n";
    text += "\tclosestObjectColour = float4(1.0f,1.0f,1.0f,1.0f);\n";
    text += "\tclosestObjectUv = float2(0.0f,0.0f);\n";
    if (shapeCount == 0)
        text += "\treturn 1000000.0f;\n}\n";
    else
        text += "\tfloat distance = 1000000.0f;\n" + shapes + "\treturn distance;\n}\n";
    text += "float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)\n{\n";
    text += "\t\tfloat2 uv;\n\t\treturn EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);\n}\n";
    text += "float EvaluateDistanceFieldLinear(float3 pos)\n{\n";
    text += "\t\tfloat4 col;\n\t\treturn EvaluateDistanceFieldLinear(pos, col);\n}\n";
}

void GeneratedProceduralShader::BindParams(RenderContext&, Scenegraph::BaseNode* root, BaseShader* shader)
{
    if (!root || !shader)
        return;
    D3D11::ShaderParam* param = shader->GetParamBySemantic("GENERATEDSHAPES");
    if (!param)
        return;
    // The shapes in the order the code was generated for: the root's
    // children as the shader's graph listed them.
    std::vector<Core::Vector4> values;
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        const MeshingShapeNode* shape = AsShape(root->GetChild(i));
        if (!shape || (!shape->m_enabled && m_enabledOnly))
            continue;
        const Core::Matrix& world = shape->m_worldMatrix;
        values.emplace_back(world.m[3][0], world.m[3][1], world.m[3][2], shape->m_size);
    }
    if (!values.empty())
        param->Set(values.data(), static_cast<uint32_t>(values.size()));
}

std::vector<Scenegraph::BaseNode*> GeneratedProceduralShader::GraphOf(Scenegraph::BaseNode* root, bool enabledOnly)
{
    std::vector<Scenegraph::BaseNode*> graph;
    if (!root)
        return graph;
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        if (child && (child->m_enabled || !enabledOnly))
            graph.push_back(child);
    }
    return graph;
}

std::string GeneratedProceduralShader::LayoutOf(const std::vector<Scenegraph::BaseNode*>& graph)
{
    std::string layout;
    for (const Scenegraph::BaseNode* node : graph)
    {
        const MeshingShapeNode* shape = AsShape(node);
        layout += !shape ? 'n' : shape->m_shape == MeshingShapeNode::kBox ? 'b' : 's';
    }
    return layout;
}

bool GeneratedProceduralShader::HasLayoutChangedForInput(Scenegraph::BaseNode* root, int32_t& count,
                                                         bool enabledOnly) const
{
    const std::vector<Scenegraph::BaseNode*> graph = GraphOf(root, enabledOnly);
    count = static_cast<int32_t>(graph.size());
    return !m_compiled || LayoutOf(graph) != m_layout || enabledOnly != m_enabledOnly;
}

bool GeneratedProceduralShader::CompileForInput(const char* templateName, const char* templateText,
                                                Scenegraph::BaseNode* root, bool enabledOnly)
{
    m_compiled = nullptr;
    m_templateText = templateText;
    m_enabledOnly = enabledOnly;
    if (!templateText || !root)
        return false;
    const std::vector<Scenegraph::BaseNode*> graph = GraphOf(root, enabledOnly);
    std::string text = "#define USE_GENERATED_SHADER\n";
    GenerateShaderCode(text, graph.data(), static_cast<int32_t>(graph.size()), false, true);
    text += templateText;
    m_layout = LayoutOf(graph);
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    // Compiled on its own, never from the by-name blob cache: every graph
    // gives the same template different text.
    if (!shader->CreateFromMemory(templateName, text.c_str(), text.size() + 1, &includes, nullptr, 0))
        return false;
    m_compiled = std::move(shader);
    return true;
}

void GeneratedProceduralShader::BindParams(RenderContext& ctx, Scenegraph::BaseNode* root)
{
    BindParams(ctx, root, m_compiled.Get());
}

} // namespace Halvenmark::Fwd
