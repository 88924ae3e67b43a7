/*
 * Presents the deformer's settings to the scene graph and copies them between nodes. GetInputs and
 * GetEnvelopes join this node's members to the base node's in an array the caller sizes. One role
 * table gives GetEnvelopes and CopyTo the same envelope order.
 */
#include "Resource/SplineDeformerNode.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// The five envelopes in the order every list of them uses.
constexpr int32_t kEnvelopeRoles = 5;

} // namespace

SplineDeformerNode::SplineDeformerNode()
{
    m_splineInput.AddAllowedNodeType(kSplineNodePrime);
}

SplineDeformerNode::~SplineDeformerNode() = default;

// Role 0 is m_shiftOffset and role 4 is m_deltaZ; outside 0 to 4 the answer is null.
Scenegraph::Envelope* SplineDeformerNode::OwnEnvelope(int32_t role)
{
    Scenegraph::Envelope* roles[kEnvelopeRoles] = {&m_shiftOffset, &m_shiftScale, &m_deltaX, &m_deltaY, &m_deltaZ};
    return role >= 0 && role < kEnvelopeRoles ? roles[role] : nullptr;
}

int32_t SplineDeformerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineInput);
    // The base writes behind the spline input, so it gets the shifted pointer and only the
    // capacity left over.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t SplineDeformerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (int32_t role = 0; role < kEnvelopeRoles; ++role)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, OwnEnvelope(role));
    return count;
}

void SplineDeformerNode::CopyTo(Scenegraph::BaseNode* target)
{
    Scenegraph::Node::CopyTo(target);
    auto* deformer =
        target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<SplineDeformerNode*>(target) : nullptr;
    // The base part has been copied by now, whatever the target's type.
    if (!deformer || deformer == this)
        return;
    deformer->m_frames = m_frames;
    deformer->m_lengthMode = m_lengthMode;
    for (int32_t role = 0; role < kEnvelopeRoles; ++role)
        OwnEnvelope(role)->ShareKeyframesWith(deformer->OwnEnvelope(role));
}

} // namespace Halvenmark::HalvenmarkResource
