#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Stand-in of the materials family's shading node: what an element draw
// asks of the node a surface names. The family's own node, which generates
// the shading code and binds its children's parameters, replaces it.
class ShadingBaseNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1657;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }

    // Binds the node's own shader parameters before an element draws.
    virtual void BindParams(RenderContext&, BaseShader*) {}
};

} // namespace Halvenmark::Fwd
