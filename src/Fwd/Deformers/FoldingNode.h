#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the deformer family's folding node: it computes its folds for
// a layer and then holds a fold point buffer (float3 a vertex), or none. The
// family's own node replaces it and computes the folds.
class FoldingNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 487;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    void ComputeFolds(const void* /*layer*/) {}
    D3D11::StructuredBuffer* GetFoldPointBuffer() const { return m_foldPoints; }

    // Not owned.
    D3D11::StructuredBuffer* m_foldPoints = nullptr;
};

} // namespace Halvenmark::Fwd
