/*
 * Implements four small scene nodes: one redraws its children at each point of a list, one yields
 * a texture projection matrix, one adds a light input and one takes its transform from exposed
 * values. Their input and envelope lists join the node's own entries to those of the base class.
 * Matrices follow the row-vector order, with the translation in row 3 and the parent's matrix on
 * the right of a product.
 */
#include "Scenegraph/SmallNodes.h"

#include <cstdint>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/LogMessage.h"
#include "Scenegraph/BaseCameraNode.h"
#include "Scenegraph/InverseOrIdentity.h"
#include "Scenegraph/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// What the debug heap fills unset memory with; a child slot holding it was
// never written.
bool IsDebugFill(const void* pointer)
{
    // On a 64-bit build both halves must hold the pattern, so an address that merely ends in it
    // still counts as a real child. On 32 bits the size test ends the expression before the shift
    // is evaluated.
    const auto value = reinterpret_cast<uintptr_t>(pointer);
    return static_cast<uint32_t>(value) == 0xcdcdcdcdu && (sizeof(uintptr_t) == 4 || (value >> 32) == 0xcdcdcdcdu);
}

// 16:9, used when there is no device or the viewport has no height.
constexpr float kDefaultAspect = 1.7777778f;

float ViewportAspect()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        return kDefaultAspect;
    // The zeros matter: if the call writes nothing, the height stays 0 and the default ratio is
    // returned.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    return height ? static_cast<float>(width) / static_cast<float>(height) : kDefaultAspect;
}

} // namespace

PointArrayNode::~PointArrayNode() = default;

int32_t PointArrayNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointSources);
    // The base class continues behind the node's own entry: with count at 1 it writes from out + 1
    // and may use capacity - 1 slots.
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
    // Runs on each draw as well as in Update, so a node drawn several times a frame refreshes its
    // points each time.
    UpdatePoints(ctx);
    // Kept aside because the loop overwrites m_worldMatrix per point, so that the children see the
    // point's matrix on their parent. It is put back after the loop.
    const Core::Matrix world = m_worldMatrix;
    ctx.PushNode(this);
    // 2147483520 is the largest float below 2^31, so the clamp keeps the cast within int32_t. A
    // limit of 2.9 gives 2 copies.
    const float limit = m_maxElementCount.m_currentValue;
    // Truncated towards zero; below 1 (or not a number) draws nothing.
    const int32_t n = limit >= 1.0f ? static_cast<int32_t>(std::min(limit, 2147483520.0f)) : 0;
    for (int32_t i = 0; i < n && i < m_points.GetCount(); ++i)
    {
        const Core::Vector3& p = m_points[i].m_position;
        Core::Matrix translation;
        translation.SetTranslation(p.x, p.y, p.z);
        // The point's offset applies first, in the node's own space: under a world scale of 2, a
        // point at x = 3 lands 6 units from the node.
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
    m_worldMatrix = world;
    ctx.PopNode();
}

MappingNode::~MappingNode() = default;

int32_t MappingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_uvScaleX);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_uvScaleY);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_uvOffsetX);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_uvOffsetY);
    return count;
}

Core::Matrix& MappingNode::GetMappingMatrix(Core::Matrix& out, RenderContext& ctx)
{
    // Stays the result for Perspective when no usable camera is connected.
    out = m_worldMatrix;
    if (m_mappingType != Perspective)
    {
        InverseOrIdentity(out, m_worldMatrix);
        return out;
    }
    for (int32_t i = 0; i < m_transformModifiers.GetNumNodes(); ++i)
    {
        Core::BaseNode* connected = m_transformModifiers.GetNode(i);
        if (!connected || !connected->IsAKindOf(kCameraPrime))
            continue;
        auto* camera = dynamic_cast<BaseCameraNode*>(connected);
        if (!camera)
            continue;
        if (camera != ctx.m_camera)
        {
            // The frame's camera set-up placed the current camera already.
            const float aspect = ViewportAspect();
            // A camera other than the current one may not be placed for this moment, so the path
            // to it is evaluated from the bottom of the node stack before its view is read. With
            // an empty stack its present view is used.
            if (ctx.m_nodeStack.GetCount() > 0)
                EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], camera, ctx.m_time);
            camera->BuildProjection(aspect);
        }
        out = camera->m_view * camera->m_projection;
    }
    return out;
}

OverlayLayerNode::~OverlayLayerNode() = default;

int32_t OverlayLayerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

ExposedNullNode::~ExposedNullNode() = default;

void ExposedNullNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    Core::Vector3 p = m_exposedPosition;
    Core::Quaternion q = m_exposedRotation;
    if (m_flipZ)
    {
        // A mirror in z keeps turns about the z axis and reverses those about x and y, so q.z and
        // q.w stay: (0.7, 0, 0, 0.7) becomes (-0.7, 0, 0, 0.7). The exposed fields keep their
        // values, as p and q are copies.
        p.z = -p.z;
        q.x = -q.x;
        q.y = -q.y;
    }
    m_localTransform.SetRotationQuaternion(q);
    m_localTransform.m[3][0] = p.x;
    m_localTransform.m[3][1] = p.y;
    m_localTransform.m[3][2] = p.z;
    if (parent)
    {
        m_worldMatrix = m_localTransform * parent->m_worldMatrix;
        m_parentTransform = parent->m_worldMatrix;
    }
    else
    {
        m_worldMatrix = m_localTransform;
        m_parentTransform.SetIdentity();
    }
}

} // namespace Halvenmark::Scenegraph
