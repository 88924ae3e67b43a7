#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the global-illumination family's point cache: only its kind,
// by which lights find it. The family's own node replaces it.
class PointCacheNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2311;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

// Stand-in of the photon visualiser: only its kind, which a light's
// "Multi-Source Controller" accepts.
class PhotonVisualiserNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1663;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
