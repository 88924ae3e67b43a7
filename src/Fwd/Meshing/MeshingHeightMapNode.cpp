/*
 * Gives the distance graph an image to read as heights, along with the envelopes that shape the
 * slab. The image input is listed before the base's inputs, while the envelopes follow the base's.
 */
#include "Fwd/Meshing/MeshingHeightMapNode.h"

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

MeshingHeightMapNode::MeshingHeightMapNode() = default;

MeshingHeightMapNode::~MeshingHeightMapNode() = default;

int32_t MeshingHeightMapNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingHeightMapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_heightmapCsgBlendWeight, &m_heightScale, &m_distanceOffset, &m_power})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::Texture* MeshingHeightMapNode::GetHeightTexture(Scenegraph::RenderContext& ctx) const
{
    // The link is resolved anew at each call, so the node falls back to its own texture as soon as
    // the input yields none. The caller gets a plain pointer and no reference.
    if (D3D11::Texture* linked = m_imageInput.GetTexture(ctx, nullptr, nullptr))
        return linked;
    return m_heightTexture.Get();
}

} // namespace Halvenmark::Fwd
