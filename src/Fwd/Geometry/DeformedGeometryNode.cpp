/*
 * Asks the render manager for a material element and stamps it with the node and with flags read
 * from the context's surface, which therefore has to be filled before the call.
 */
#include "Fwd/Geometry/DeformedGeometryNode.h"

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

EffectRenderElement* DeformedGeometryNode::AddSurfaceElement(RenderContext& ctx, RenderManager& manager,
                                                             BaseGeometry* geometry, Shader* shader)
{
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, geometry, shader);
    if (!element)
        return nullptr;
    element->m_node = this;
    // A mode of 1 or lower gives 0, 2 or higher gives 1.
    element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = ctx.m_surface.m_lit != 0;
    return element;
}

} // namespace Halvenmark::Fwd
