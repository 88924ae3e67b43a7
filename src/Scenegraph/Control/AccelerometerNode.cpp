/*
 * Eases the node's rotation toward the target angles by a fixed fraction per hierarchy update.
 */
#include "Scenegraph/Control/AccelerometerNode.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr float kApproach = 0.5f;

} // namespace

void AccelerometerNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    // The step counts calls, not seconds: from 0 toward 1 it gives 0.5, 0.75, 0.875.
    m_smoothedAngles = m_smoothedAngles + (m_targetAngles - m_smoothedAngles) * kApproach;
    m_transform[RotationHeading].m_value = m_smoothedAngles.x;
    m_transform[RotationPitch].m_value = m_smoothedAngles.y;
    m_transform[RotationBank].m_value = m_smoothedAngles.z;
}

} // namespace Halvenmark::Scenegraph
