/*
 * Forms a node's local and world matrices from a sensor's orientation and the node's own position
 * and scale envelopes. Update and UpdateHierarchy both fetch the orientation before they build the
 * matrices, so a reading takes effect in the pass that fetched it. Update passes no parent and
 * leaves the world matrix equal to the local one; UpdateHierarchy multiplies by its parent's.
 */
#include "Scenegraph/Mocap/MocapSensorNode.h"

#include "Core/System/MocapSensorSource.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

MocapSensorNode::MocapSensorNode() = default;

MocapSensorNode::~MocapSensorNode() = default;

int32_t MocapSensorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Node's entries come first; the three added here follow in an order that differs from their
    // declaration.
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_predictAmount);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothing);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_maxStepDistance);
    return count;
}

void MocapSensorNode::FetchOrientation()
{
    Core::MocapSensorSource* source = Core::MocapSensorSource::GetInstance();
    if (!source)
        return;
    Core::Quaternion orientation;
    // The read goes into a local, so when the source gives no answer the last orientation stays in
    // force.
    if (source->GetSensorOrientation(m_sensorId, orientation))
        m_orientation = orientation;
}

void MocapSensorNode::Update(RenderContext& ctx, BaseRenderManager* /*rm*/)
{
    FetchOrientation();
    UpdateWorldTransform(ctx, nullptr);
}

void MocapSensorNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    FetchOrientation();
    UpdateWorldTransform(ctx, parent);
}

void MocapSensorNode::UpdateWorldTransform(TransformState& /*ctx*/, BaseNode* parent)
{
    Core::Matrix scaling;
    scaling.SetScaling(m_transform[ScaleX].m_currentValue, m_transform[ScaleY].m_currentValue,
                       m_transform[ScaleZ].m_currentValue);
    Core::Matrix rotation;
    rotation.SetRotationQuaternion(m_orientation);
    Core::Matrix translation;
    translation.SetTranslation(m_transform[PositionX].m_currentValue, m_transform[PositionY].m_currentValue,
                               m_transform[PositionZ].m_currentValue);
    m_localTransform = scaling * rotation * translation;
    if (parent)
        Core::MatrixMultiply(m_worldMatrix, m_localTransform, parent->m_worldMatrix);
    else
        m_worldMatrix = m_localTransform;
    // Previous and current are set equal, so comparing the two shows no motion for this node.
    m_prevWorldMatrix = m_worldMatrix;
}

} // namespace Halvenmark::Scenegraph
