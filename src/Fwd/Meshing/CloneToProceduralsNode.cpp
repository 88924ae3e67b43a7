#include "Fwd/Meshing/CloneToProceduralsNode.h"

#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

CloneToProceduralsNode::CloneToProceduralsNode() = default;

CloneToProceduralsNode::~CloneToProceduralsNode() = default;

BaseShader* CloneToProceduralsNode::UpdateProceduralShader(RenderContext& ctx, BaseShader* templateShader)
{
    if (templateShader)
        m_shader = templateShader;
    if (!RebuildGraphShader(ctx, false, true))
        return nullptr;
    // Clones are placed in the world: the graph binds with the context's
    // world as it stands and no sealed grid boundary.
    m_generatedShader.BindParams(ctx, nullptr, false);
    return m_generatedShader.GetCompiledShader();
}

} // namespace Halvenmark::Fwd
