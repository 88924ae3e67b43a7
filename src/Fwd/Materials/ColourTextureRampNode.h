#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-in of the materials family's node: only what node inputs read of it.
// The family's own work completes it.
//
// A ramp read from an image.
class ColourTextureRampNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1811;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    D3D11::Texture* m_rampTexture = nullptr;
};

} // namespace Halvenmark::Fwd
