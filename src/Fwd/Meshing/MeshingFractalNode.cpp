/*
 * Supplies the values that the generated noise code reads: a bounded octave count, the envelopes,
 * a controller's inverse matrix and an animation time. The time is the one piece of running state
 * here, advanced by UpdateHierarchy and set back by ResetAnimationTime.
 */
#include "Fwd/Meshing/MeshingFractalNode.h"

#include <algorithm>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// The time-evolving noise moves a tenth of the rate per second.
constexpr float kFractalAnimationScale = 0.1f;

} // namespace

Core::Matrix TransformControllerInverse(const Scenegraph::NodeInput& input)
{
    // The identity is set first, so a link that is absent or no scene node leaves a usable matrix.
    Core::Matrix inverse;
    inverse.SetIdentity();
    if (auto* linked = dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0)))
        inverse.Invert(linked->m_worldMatrix, false);
    return inverse;
}

MeshingFractalNode::MeshingFractalNode()
{
    m_transformControllerInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

MeshingFractalNode::~MeshingFractalNode() = default;

void MeshingFractalNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                         Scenegraph::BaseRenderManager* rm)
{
    MeshingBaseNode::UpdateHierarchy(parent, ctx, rm);
    // A rate of 5 and a step of 0.02 s add 5 * 0.02 * 0.1 = 0.01. A second traversal in the same
    // frame would add it again.
    m_animationTime += m_animationRate.GetCurrentValue() * ctx.m_timeStep * kFractalAnimationScale;
}

int32_t MeshingFractalNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_transformControllerInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingFractalNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_distanceOffset, &m_lacunarity, &m_gain, &m_animationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t MeshingFractalNode::OctaveCount() const
{
    // A stored count of 0 yields 1 and one of 40 yields 16; the member itself keeps its value.
    return std::clamp(m_numIterations, kMinOctaves, kMaxOctaves);
}

Core::Matrix MeshingFractalNode::ControllerInverse() const
{
    return TransformControllerInverse(m_transformControllerInput);
}

} // namespace Halvenmark::Fwd
