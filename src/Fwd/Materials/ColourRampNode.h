#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-in of the materials family's node: only what node inputs read of it.
// The family's own work completes it.
//
// A colour ramp: its ramp texture, brought up to date on request.
class ColourRampNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2027;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Rebuilds the ramp texture from the ramp; counted here.
    virtual void UpdateRampTextures() { ++m_rampUpdates; }

    D3D11::Texture* m_rampTexture = nullptr;
    int32_t m_rampUpdates = 0;
};

} // namespace Halvenmark::Fwd
