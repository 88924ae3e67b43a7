#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Base of every signed-distance primitive and operator that hangs below a
// meshing root: how the node's distance combines with the distance built
// before it, and the colour it gives the surface. The code generator reads
// the members when it writes the graph's code; the parameter binding feeds
// the blend weight and the colour to the compiled shader every frame.
class MeshingBaseNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 439;

    // The values of m_csgMode and of the wrappers' "CSG Mode" property.
    enum CsgMode : int32_t
    {
        kReplace = 0,
        kUnion = 1,
        kIntersection = 2,
        kSubtract = 3,
        kBlend = 4,
        kUnionBlend = 5,
        kCustomCode = 6,
        kSmoothUnion = 7,
        kSmoothSubtract = 8,
        kOffset = 9,
    };

    MeshingBaseNode();
    ~MeshingBaseNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // An inactive meshing node's children are still visited: whether the
    // node contributes is for the generated code's enabled test to decide.
    bool ChildrenFollowActivity() override { return false; }

    // Called by a meshing root on its direct meshing children before it
    // evaluates the graph on a width x height x depth grid that the grid
    // transform maps to the world. `centredGrid` is 1 when the grid's
    // coordinates run -1..1, 0 when they run 0..1. Nodes that compute GPU
    // data for the shader to sample do it here; the base has none.
    virtual void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width,
                                int32_t height, int32_t depth, int32_t outputPotentials, int32_t centredGrid);
    // Called by the same roots once their frame's work is done: per-frame
    // GPU data goes back to the render-target cache.
    virtual void ReleaseGPUData();

    int32_t m_csgMode = kReplace;
    Scenegraph::Envelope m_csgBlendWeight{"CSG Blend Weight", 1.0f};
    // Statements the "Custom Code" mode inserts as they stand.
    std::string m_customCsgCode;
    int32_t m_affectColour = 0;
    // The node's code is generated without the enabled test.
    int32_t m_alwaysEnabled = 0;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::Fwd
