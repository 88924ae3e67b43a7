#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-ins of the materials family's ramp nodes: only what image inputs
// read. The family's own work completes them.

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

// A ramp read from an image.
class ColourTextureRampNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1811;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    D3D11::Texture* m_rampTexture = nullptr;
};

} // namespace Halvenmark::Fwd
