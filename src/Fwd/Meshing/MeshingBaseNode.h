#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Envelope.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class RenderContext;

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

    // Prepares what the node's part of a graph reads on the GPU before an
    // evaluation on the grid of that transform and size; the stand-in's
    // shapes read only their bound parameters.
    virtual void PrepareGPUData(RenderContext& /*ctx*/, const Core::Matrix& /*grid*/, int32_t /*width*/,
                                int32_t /*height*/, int32_t /*depth*/, int32_t /*flags*/, int32_t /*level*/)
    {
    }

    int32_t m_csgMode = 0;
    Scenegraph::Envelope m_csgBlendWeight{"CSG Blend Weight", 1.0f};
    std::string m_customCsgCode;
    int32_t m_affectColour = 0;
    int32_t m_alwaysEnabled = 0;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::Fwd
