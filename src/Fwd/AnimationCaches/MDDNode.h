#pragma once

#include <cstdint>
#include <vector>

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

// Stand-in of the animation-cache family's point-cache playback node: its
// cache entries and frame rate, as the shader binding reads them. The
// family's own node replaces it.
class MDDNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 227;

    struct CacheEntry
    {
        D3D11::StructuredBuffer* m_positionBuffer = nullptr;
        uint32_t m_vertexCount = 0;
        uint32_t m_frameCount = 0;
    };

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    std::vector<CacheEntry> m_cacheEntries;
    float m_frameRate = 1.0f;
};

} // namespace Halvenmark::Fwd
