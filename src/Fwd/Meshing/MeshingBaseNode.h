#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the signed-distance meshing family's base node: how a shape
// combines with the shapes before it and the colour it gives the surface.
// The family's own work completes it with the GPU data and code generation.
class MeshingBaseNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 439;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_csgBlendWeight);
        return count;
    }

    // Prepares the node's GPU data before a graph evaluation on a grid of
    // the given size mapped by the grid transform; the stand-in has none.
    virtual void PrepareGPUData(RenderContext& /*ctx*/, const Core::Matrix& /*gridTransform*/, int32_t /*width*/,
                                int32_t /*height*/, int32_t /*depth*/, int32_t /*a*/, int32_t /*b*/)
    {
    }

    // The stand-in shape the graph's generated code gives the node: a unit
    // sphere or the cube -1..1, in the space of the node's local transform.
    enum StandInShape : int32_t
    {
        kNoShape = 0,
        kSphere = 1,
        kBox = 2,
    };
    int32_t m_standInShape = kNoShape;

    int32_t m_csgMode = 0;
    Scenegraph::Envelope m_csgBlendWeight{"CSG Blend Weight", 1.0f};
    std::string m_customCsgCode;
    int32_t m_affectColour = 0;
    int32_t m_alwaysEnabled = 0;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::Fwd
