#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Stand-in of the field family's field node: the textures of its field
// target and second field target (null while a target is absent). The
// family's own work completes it.
class FieldNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1489;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // The grid ("Width", "Height" and "Depth" in a document).
    uint32_t m_width = 128;
    uint32_t m_height = 128;
    uint32_t m_depth = 1;
    // The 3D update advects through a position buffer instead of the simple
    // or MacCormack advection; no document property sets it.
    bool m_advectPositionBuffer = false;
    D3D11::Texture* m_fieldTexture = nullptr;
    D3D11::Texture* m_secondFieldTexture = nullptr;
    // What the field emitter reads: density in alpha and colour in red,
    // green and blue, with the matching velocity; a field of depth 2 or
    // more has the volumes, a flat one the textures. Not owned.
    D3D11::Texture* m_densityTexture2D = nullptr;
    D3D11::Texture* m_velocityTexture2D = nullptr;
    D3D11::VolumeTexture* m_densityVolume = nullptr;
    D3D11::VolumeTexture* m_velocityVolume = nullptr;
};

} // namespace Halvenmark::Fwd
