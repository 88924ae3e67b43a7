/*
 * Puts a material block into the node graph by forwarding updates, inputs and envelopes to it.
 */
#include "Resource/MaterialNode.h"

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::HalvenmarkResource {

void MaterialNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    GenerateShadingCode();
}

int32_t MaterialNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    const int32_t count = m_parameters.GetInputs(out, capacity);
    // The base inputs follow the block's, in whatever room is left of the capacity.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t MaterialNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return m_parameters.GetEnvelopes(out, capacity);
}

} // namespace Halvenmark::HalvenmarkResource
