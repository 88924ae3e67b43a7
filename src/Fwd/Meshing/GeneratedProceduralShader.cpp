#include "Fwd/Meshing/GeneratedProceduralShader.h"

namespace Halvenmark::Fwd {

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

void GeneratedProceduralShader::BindParams(RenderContext&, Scenegraph::BaseNode*, BaseShader*) {}

} // namespace Halvenmark::Fwd
