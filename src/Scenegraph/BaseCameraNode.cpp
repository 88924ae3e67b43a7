/*
 * Gives cameras their shared behaviour: competing to be the active one, keeping earlier matrices
 * and filtering which nodes they see. ConsiderAsCamera carries the winner so far from one
 * candidate to the next through a reference. The view and projection hooks are empty here, so a
 * derived camera overrides just those it needs.
 */
#include "Scenegraph/BaseCameraNode.h"

namespace Halvenmark::Scenegraph {

namespace {

bool IsConnected(const Core::NodeInput& input, const Core::BaseNode* node)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        if (input.GetNode(i) == node)
            return true;
    }
    return false;
}

} // namespace

void BaseCameraNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    // The copies take whatever the matrices hold at this moment, so rebuilding them earlier in the
    // frame would make previous and current equal.
    m_previousView = m_view;
    m_previousProjection = m_projection;
}

void BaseCameraNode::ConsiderAsCamera(float time, BaseCameraNode*& best, const void* owner)
{
    // The owner must match exactly; a search with a null owner finds only cameras without one.
    if (!IsInWindowAt(*this, time) || !HasActiveFlag() || m_excludeFromSearch ||
        m_owner != owner)
        return;
    // A later camera of equal priority does not replace an earlier one.
    if (!best || GetPriority() > best->GetPriority())
        best = this;
}

int32_t BaseCameraNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_includedObjects);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_excludedObjects);
    return count + Node::GetInputs(out + count, capacity - count);
}

float* BaseCameraNode::GetFocusParameters(float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return out;
}

void BaseCameraNode::BuildProjection(float)
{
}

void BaseCameraNode::BeginView(RenderContext&, int32_t, int32_t)
{
}

void BaseCameraNode::EndView(RenderContext&, int32_t, int32_t)
{
}

void BaseCameraNode::EndViews(RenderContext&, int32_t)
{
}

void BaseCameraNode::ResolveOutput(RenderContext&, int32_t)
{
}

void BaseCameraNode::SetUpViews(RenderContext&)
{
}

void BaseCameraNode::SetProjectionOffset(const Core::Vector3& offset)
{
    // Only the latest offset is stored, while the matrix accumulates: two calls with x = 0.1 move
    // it by 0.2.
    m_projectionOffset = offset;
    Core::Matrix translation;
    translation.SetTranslation(offset.x, offset.y, offset.z);
    m_projection = m_projection * translation;
}

bool BaseCameraNode::IsNodeVisible(const Core::BaseNode* node)
{
    if (!node)
        return true;
    // Once anything is included, the excluded list is not consulted.
    if (m_includedObjects.GetNumNodes() > 0)
        return IsConnected(m_includedObjects, node);
    return !IsConnected(m_excludedObjects, node);
}

} // namespace Halvenmark::Scenegraph
