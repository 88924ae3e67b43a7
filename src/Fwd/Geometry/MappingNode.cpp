#include "Fwd/Geometry/MappingNode.h"

#include "Fwd/NodeKind.h"
#include "Fwd/RenderToTextureNode.h"

namespace Halvenmark::Fwd {

Core::Matrix& MappingNode::GetMappingMatrix(Core::Matrix& out, Scenegraph::RenderContext& ctx)
{
    Scenegraph::MappingNode::GetMappingMatrix(out, ctx);
    if (m_mappingType != Perspective)
        return out;
    // Render-to-texture links come after the cameras and override them.
    for (int32_t i = 0; i < m_transformModifiers.GetNumNodes(); ++i)
    {
        if (auto* target = AsKind<RenderToTextureNode>(m_transformModifiers.GetNode(i)))
            out = target->m_lastViewProjection;
    }
    return out;
}

} // namespace Halvenmark::Fwd
