#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTarget.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A velocity-only field as other nodes read it: its 2D velocity grid or,
// for a field deeper than one cell, its 3D one, placed at the node's world
// matrix. The step that clears the grid and lets the affectors below write
// into it is the field family's; until it lands the grids are set by
// whoever drives the node and are not owned here.
class FlowFieldNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1559;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // The 2D grid's texture; null without a 2D grid.
    D3D11::Texture* GetVelocityTexture2D() const
    {
        return m_velocityTarget2D ? m_velocityTarget2D->m_texture.Get() : nullptr;
    }
    D3D11::VolumeTexture* GetVelocityVolume() const { return m_velocityVolume; }

    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 1;
    D3D11::RenderTarget* m_velocityTarget2D = nullptr;
    D3D11::VolumeTexture* m_velocityVolume = nullptr;
};

} // namespace Halvenmark::Fwd
