/*
 * Works out the matrix that takes world positions into a texture's mapping space. Perspective
 * mapping uses a connected camera's view times its projection, and other mapping types use the
 * inverse of the node's world matrix. The viewport's aspect ratio matters just for cameras other
 * than the one the frame is rendered through, whose projections are rebuilt here.
 */
#include "Scenegraph/Objects/MappingNode.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr float kDefaultAspect = 1.7777778f;

float ViewportAspect()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        return kDefaultAspect;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    // A height of 0 takes the default instead of dividing by zero; 1600 by 800 gives 2.
    return height ? static_cast<float>(width) / static_cast<float>(height) : kDefaultAspect;
}

} // namespace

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
    // Stays the answer for Perspective when no connected node turns out to be a camera.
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
            // The path is evaluated from the bottom of the node stack; an empty stack offers no
            // start node, so just the projection is rebuilt.
            if (ctx.m_nodeStack.GetCount() > 0)
                EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], camera, ctx.m_time);
            camera->BuildProjection(aspect);
        }
        out = camera->m_view * camera->m_projection;
    }
    return out;
}

} // namespace Halvenmark::Scenegraph
