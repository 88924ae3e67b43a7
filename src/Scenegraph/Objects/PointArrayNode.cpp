/*
 * Renders the node's children once per point by moving the node's world matrix to each point in
 * turn, then puts the matrix back. The virtual UpdatePoints refreshes the list, both during an
 * active update and again right before drawing.
 */
#include "Scenegraph/Objects/PointArrayNode.h"

#include <algorithm>
#include <cstdint>

#include "Base/LogMessage.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// What the debug heap fills unset memory with; a child slot holding it was
// never written.
bool IsDebugFill(const void* pointer)
{
    const auto value = reinterpret_cast<uintptr_t>(pointer);
    // The size test comes before the shift, so a 32-bit build never evaluates a shift by the full
    // width.
    return static_cast<uint32_t>(value) == 0xcdcdcdcdu && (sizeof(uintptr_t) == 4 || (value >> 32) == 0xcdcdcdcdu);
}

} // namespace

PointArrayNode::~PointArrayNode() = default;

int32_t PointArrayNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointSources);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t PointArrayNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_maxElementCount);
    return count;
}

void PointArrayNode::UpdatePoints(RenderContext&)
{
}

void PointArrayNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    if (HasActiveFlag())
        UpdatePoints(ctx);
}

void PointArrayNode::RenderChildren(BaseNode*, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!m_subtreeEnabled)
        return;
    UpdatePoints(ctx);
    const Core::Matrix world = m_worldMatrix;
    ctx.PushNode(this);
    // The cap is the largest float below 2^31, as converting a greater one to int32_t is
    // undefined. A limit of 2.9 gives 2.
    const float limit = m_maxElementCount.m_currentValue;
    // Truncated towards zero; below 1 (or not a number) draws nothing.
    const int32_t n = limit >= 1.0f ? static_cast<int32_t>(std::min(limit, 2147483520.0f)) : 0;
    for (int32_t i = 0; i < n && i < m_points.GetCount(); ++i)
    {
        const Core::Vector3& p = m_points[i].m_position;
        Core::Matrix translation;
        translation.SetTranslation(p.x, p.y, p.z);
        // Every point starts from the saved matrix, not the previous point's. The translation
        // comes first, so points are in the node's own space: under a world scale of 2, a point at
        // x = 3 lands 6 units from the node.
        m_worldMatrix = translation * world;
        ctx.m_worldMatrix = m_worldMatrix;
        for (int32_t c = 0; c < m_children.GetCount(); ++c)
        {
            BaseNode* child = m_children[c];
            if (!child)
            {
                HM_ASSERT(child) << "node";
                continue;
            }
            if (IsDebugFill(child))
            {
                HM_ASSERT(!IsDebugFill(child)) << "((uint32)node) != 0xcdcdcdcd";
                continue;
            }
            child->Render(this, ctx, rm);
        }
    }
    // Pairs with the push above; the early return for a disabled subtree comes before both.
    m_worldMatrix = world;
    ctx.PopNode();
}

} // namespace Halvenmark::Scenegraph
