#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class Morph;
class ObjectNode;

// Stand-in of the deformer family's morph node: morph targets with their
// weights, prepared for the object it deforms, added to a position buffer
// as weight x offset. The family's own node replaces it.
class MorphNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 223;

    struct Target
    {
        Morph* m_morph = nullptr; // not owned
        float m_weight = 0.0f;
    };

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Nothing to look up in the object yet: the targets are set directly.
    void PrepareForObject(ObjectNode* /*object*/, RenderContext& /*ctx*/) {}
    bool HasNonZeroWeight() const;
    // Adds every weighted target's offsets to the positions ("ApplyMorph").
    void Apply(RenderContext& ctx, D3D11::StructuredBuffer* positions, uint32_t pointCount, BaseShader& shader) const;

    std::vector<Target> m_targets;
};

} // namespace Halvenmark::Fwd
