#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// A node that renders a camera of its own into a texture. The render core
// fills the textures; image inputs read them.
class RenderToTextureNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1483;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // The render layer's texture, else the fallback texture.
    D3D11::Texture* GetOutputTexture() const { return m_renderLayerTexture ? m_renderLayerTexture : m_fallbackTexture; }
    D3D11::Texture* GetSecondaryTexture() const { return m_secondaryTexture; }

    D3D11::Texture* m_renderLayerTexture = nullptr;
    D3D11::Texture* m_fallbackTexture = nullptr;
    D3D11::Texture* m_secondaryTexture = nullptr;
};

} // namespace Halvenmark::Fwd
