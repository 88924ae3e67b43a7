#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle family's mesh-wrap renderer: object inputs accept
// it as a connection but resolve no geometry from it. The family's own work
// completes it.
class ParticleGPUMeshWrapRenderNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2089;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
