#pragma once

#include <cstdint>

#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Scenegraph/Graph/Node.h"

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

    // Restores the graph's shader from a stored record; the current one
    // stays when it was made from the same text.
    bool LoadCompiledProceduralShader(const char* text, const uint8_t* bytes, uint32_t size)
    {
        return m_generatedShader.LoadCompiled(text, bytes, size);
    }

    // The shader generated from the root's graph.
    GeneratedProceduralShader m_generatedShader;
};

} // namespace Halvenmark::Fwd
