#pragma once

#include <cstdint>

#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the signed-distance meshing family's root: the node whose
// active children form a procedural distance graph. Nodes that read a graph
// (the procedural shading node) accept it by its type prime; the family's
// own root adds the meshing and the compiled graph shader.
class MeshingBaseRootNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 601;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }

    // The shader generated from the graph of the root this node evaluates.
    GeneratedProceduralShader m_generatedShader;
};

} // namespace Halvenmark::Fwd
