/*
 * Draws a wire box under the node's world matrix, and for the automatic variant refits that matrix
 * around the children. The transform update sets m_hasBox and the matrix, and the drawing only
 * reads them. Child matrices are taken as they stand, so a child updated later changes the box
 * only at the next update.
 */
#include "Fwd/GlobalIllumination/BoundingBoxNode.h"

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Fwd {

BoundingBoxNode::BoundingBoxNode() = default;

BoundingBoxNode::~BoundingBoxNode() = default;

void BoundingBoxNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (m_hasBox)
        m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_worldMatrix,
                                   Core::Vector4(1.0f, 1.0f, 1.0f, kBoxAlpha));
}

void AutoBoundingBoxNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode*)
{
    Core::BoundingBox box;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->m_enabled || !Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime))
            continue;
        Core::BoundingBox local;
        child->GetBoundingBox(local);
        if (local.IsEmpty())
            continue;
        // The axis-aligned box of the eight corners in world space.
        Core::BoundingBox world;
        Core::TransformBoundingBox(world, local, child->m_worldMatrix);
        Core::BoundingBoxUnion(box, box, world);
    }
    m_hasBox = !box.IsEmpty();
    // The old matrix stays in place here, so m_hasBox has to be tested before it is used.
    if (!m_hasBox)
        return;
    const Core::Vector3 centre = (box.min + box.max) * 0.5f;
    const Core::Vector3 half = (box.max - box.min) * 0.5f;
    // The drawn cube spans -1 to 1, so half the extent is the scale: a box from 2 to 6 gets scale
    // 2 and centre 4.
    m_worldMatrix.SetScaling(half.x, half.y, half.z);
    m_worldMatrix.m[3][0] = centre.x;
    m_worldMatrix.m[3][1] = centre.y;
    m_worldMatrix.m[3][2] = centre.z;
}

} // namespace Halvenmark::Fwd
