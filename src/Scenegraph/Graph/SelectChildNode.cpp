/*
 * Narrows rendering and the camera search to the one child picked by the index envelope's current
 * value. Both go through the same selection, so they agree on the child while that value holds,
 * and both hand over to the base class when the node is disabled.
 */
#include "Scenegraph/Graph/SelectChildNode.h"

#include <cmath>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// Lifts values a rounding error below a whole number onto it.
constexpr double kIndexBias = 0.00001;

} // namespace

int32_t SelectChildNode::ChildIndexOf(float value)
{
    // For example, 1.999999 becomes about 2.000009 and selects child 2, while -1.5 truncates to -1
    // and selects none.
    const double biased = static_cast<double>(value) + kIndexBias;
    if (std::isnan(biased))
        return -1;
    // Far beyond any child count either way; saturating keeps the
    // conversion defined.
    if (biased >= 2147483647.0)
        return 2147483647;
    if (biased <= -2147483648.0)
        return -1;
    return static_cast<int32_t>(biased);
}

BaseNode* SelectChildNode::GetSelectedChild() const
{
    // Takes the value as last set; the time given to a camera search does not re-evaluate it.
    const int32_t index = ChildIndexOf(m_childIndex.m_currentValue);
    return index >= 0 && index < GetNumChildren() ? GetChild(index) : nullptr;
}

int32_t SelectChildNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_childIndex);
    return count;
}

void SelectChildNode::RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!IsEnabled())
    {
        BaseNode::RenderChildren(parent, ctx, rm);
        return;
    }
    // Push and pop stay paired even when no child is selected.
    ctx.PushNode(this);
    if (BaseNode* child = GetSelectedChild())
        child->Render(this, ctx, rm);
    ctx.PopNode();
}

void SelectChildNode::FindActiveCamera(float time, BaseCameraNode*& best, const void* owner)
{
    if (!IsEnabled())
    {
        BaseNode::FindActiveCamera(time, best, owner);
        return;
    }
    ConsiderAsCamera(time, best, owner);
    if (!IsInWindowAt(*this, time) && ChildrenFollowActivity())
        return;
    // The owner is considered for this node only; the child is searched with none.
    if (BaseNode* child = GetSelectedChild())
        child->FindActiveCamera(time, best, nullptr);
}

} // namespace Halvenmark::Scenegraph
