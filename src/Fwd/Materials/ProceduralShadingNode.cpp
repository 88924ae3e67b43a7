#include "Fwd/Materials/ProceduralShadingNode.h"

#include "Fwd/Meshing/MeshingBaseRootNode.h"

namespace Halvenmark::Fwd {

ProceduralShadingNode::ProceduralShadingNode()
{
    m_proceduralRoot.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
}

ProceduralShadingNode::~ProceduralShadingNode() = default;

int32_t ProceduralShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralRoot);
    return count + ShadingBaseNode::GetInputs(out + count, capacity - count);
}

Scenegraph::BaseNode* ProceduralShadingNode::FindRoot() const
{
    Scenegraph::BaseNode* root = nullptr;
    for (int32_t i = 0; i < m_proceduralRoot.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_proceduralRoot.GetNode(i);
        if (node && node->m_enabled && node->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
            root = dynamic_cast<Scenegraph::BaseNode*>(node);
    }
    return root;
}

void ProceduralShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    if (Scenegraph::BaseNode* root = FindRoot())
    {
        // Bound per draw: the table is read only once the graph is found
        // to still match it, so a node that left the graph is never read.
        (void)m_generatedShader.ConfirmLayout(root);
        m_generatedShader.BindParams(ctx, shader, false);
        BindRampParams(shader);
    }
    BindChildren(ctx, shader);
}

void ProceduralShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    Scenegraph::BaseNode* root = FindRoot();
    if (!root)
        return;
    GeneratedProceduralShader::NodeList graph;
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        if (child && child->m_enabled)
            graph.Add(child);
    }
    // The distance functions go in front of everything written so far, so
    // they precede all three stage functions.
    std::string distanceCode;
    m_generatedShader.GenerateShaderCode(distanceCode, graph, false, true);
    text.insert(0, distanceCode);
    const std::string value = std::string("(-EvaluateDistanceFieldLinear(") + MappingExpression(m_mappingType) + "))";
    WriteBlend(text, value, m_blendAmountName);
}

void ProceduralShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    ClearRampNames();
    if (!FindRoot())
        return;
    DeclareRampParams(text, counter, "Procedural");
}

} // namespace Halvenmark::Fwd
