/*
 * Hands a box to the shaders through the render context: the node swaps in its own world-to-box
 * matrix and switch, lets the base class render the children, then puts the former values back, so
 * that siblings see the enclosing box or none.
 */
#include "Fwd/Geometry/ClipBoxNode.h"

#include <cmath>

#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

Core::Matrix ClipBoxNode::ClipTransformOf(const Core::Matrix& world)
{
    Core::Matrix inverse;
    inverse.Invert(world, false);
    // A zero determinant is caught here, an overflowing inverse by the loop: a tiny but nonzero
    // scale can still invert to infinity.
    bool finite = world.GetDeterminant3x3() != 0.0f;
    for (const auto& row : inverse.m)
        for (float value : row)
            finite = finite && std::isfinite(value);
    if (finite)
        return inverse;
    // A box scaled to nothing has no inside: every point is sent outside the
    // unit cube, rather than through a matrix of infinities.
    inverse.SetZero();
    // Translation sits in row 3, so a point such as (5, 0, 0) maps to (2, 2, 2).
    inverse.m[3][0] = inverse.m[3][1] = inverse.m[3][2] = 2.0f;
    inverse.m[3][3] = 1.0f;
    return inverse;
}

void ClipBoxNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                 Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    const Core::Matrix savedTransform = ctx.m_clipBoxTransform;
    const int32_t savedSwitch = ctx.m_clipBoxWord;
    ctx.m_clipBoxWord = 1;
    ctx.m_clipBoxTransform = ClipTransformOf(m_worldMatrix);
    Scenegraph::BaseNode::RenderChildren(parent, sceneCtx, rm);
    ctx.m_clipBoxTransform = savedTransform;
    ctx.m_clipBoxWord = savedSwitch;
}

void ClipBoxNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    static const Core::Vector4 kOutlineColour(1.0f, 1.0f, 1.0f, 1.0f);
    m_boundingBoxRenderer.ClearDraws();
    m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_worldMatrix, kOutlineColour);
}

} // namespace Halvenmark::Fwd
