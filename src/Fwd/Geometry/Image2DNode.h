#pragma once

#include "Fwd/ImageNodeInput.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-in of the first geometry family's node: only what node inputs read of it.
// The family's own work completes it.
//
// A screen-space image.
class Image2DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1747;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
        return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
    }
    D3D11::Texture* GetImageTexture(Scenegraph::RenderContext& ctx)
    {
        D3D11::Texture* texture = m_imageInput.GetTexture(ctx, nullptr, nullptr);
        return texture ? texture : m_defaultTexture;
    }

    ImageNodeInput m_imageInput{"Image", Core::kSingleLinkInput};
    D3D11::Texture* m_defaultTexture = nullptr;
};

} // namespace Halvenmark::Fwd
