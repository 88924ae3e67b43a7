#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-in of the texture-generator family's base: its output texture (null
// before it generated one) and the flag through which readers ask it to
// render. The family's own work completes it.
class BaseGeneratorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1823;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    D3D11::Texture* GetOutputTexture() const { return m_outputTexture; }

    D3D11::Texture* m_outputTexture = nullptr;
    uint8_t m_generateRequested = 0;
};

} // namespace Halvenmark::Fwd
