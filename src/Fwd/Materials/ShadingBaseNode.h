#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Stand-in of the materials family's shading node: what an element draw
// and a material node ask of the node a surface names. The family's own
// node, which generates the shading code and binds its children's
// parameters, replaces the bodies; the names stay.
class ShadingBaseNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1657;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }

    // Binds the node's own shader parameters before an element draws.
    virtual void BindParams(RenderContext&, BaseShader*) {}

    // Rebuilds the text of the subtree rooted here into m_generatedCode;
    // true when it changed.
    bool GenerateCode() { m_codeDirty = false; return false; }
    // True when this node or a shading node below it is dirty.
    bool NeedsRebuild() const { return m_codeDirty; }

    bool m_codeDirty = false;
    std::string m_generatedCode;
};

} // namespace Halvenmark::Fwd
