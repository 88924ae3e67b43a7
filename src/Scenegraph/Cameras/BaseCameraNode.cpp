#include "Scenegraph/Cameras/BaseCameraNode.h"

#include <cmath>

#include "Base/LogMessage.h"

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

bool IsFinite(const Core::Matrix& matrix)
{
    for (const auto& row : matrix.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

} // namespace

bool BaseCameraNode::TakeFiniteMatrices(const Core::Matrix& view, const Core::Matrix& projection, bool lensUsable)
{
    // A degenerate lens or placement would spread NaN into culling and every
    // later frame; the last usable matrices stay instead.
    // A view that flattens space (an eye on its target, a zero scale) or a
    // projection of zero width or height is as unusable as an infinite one.
    if (!lensUsable || !IsFinite(view) || !IsFinite(projection) || view.GetDeterminant3x3() == 0.0f ||
        projection.m[0][0] == 0.0f || projection.m[1][1] == 0.0f)
    {
        if (!m_reportedNonFinite)
            HM_WARNING() << "Camera \"" << m_name << "\": degenerate projection or view ignored";
        m_reportedNonFinite = true;
        return false;
    }
    m_view = view;
    m_projection = projection;
    return true;
}

void BaseCameraNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    m_previousView = m_view;
    m_previousProjection = m_projection;
}

void BaseCameraNode::ConsiderAsCamera(float time, BaseCameraNode*& best, const void* owner)
{
    if (!IsInWindowAt(*this, time) || !HasActiveFlag() || m_excludeFromSearch ||
        m_owner != owner || m_displayHeadIndex != 0)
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

CameraFocusParameters BaseCameraNode::GetFocusParameters(float)
{
    return CameraFocusParameters();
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
    m_projectionOffset = offset;
    Core::Matrix translation;
    translation.SetTranslation(offset.x, offset.y, offset.z);
    m_projection = m_projection * translation;
}

bool BaseCameraNode::IsNodeVisible(const Core::BaseNode* node)
{
    if (!node)
        return true;
    if (m_includedObjects.GetNumNodes() > 0)
        return IsConnected(m_includedObjects, node);
    return !IsConnected(m_excludedObjects, node);
}

} // namespace Halvenmark::Scenegraph
