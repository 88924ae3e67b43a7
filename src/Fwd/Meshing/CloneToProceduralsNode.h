#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseRootNode.h"

namespace Halvenmark::Fwd {

// The cloner that places its clones on a procedural graph: a meshing root
// whose generated shader evaluates the graph on world positions for the
// clone kernels of the template it is given. The clone placement itself
// belongs to the cloner family; this is the graph side it stands on.
class CloneToProceduralsNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1877;

    CloneToProceduralsNode();
    ~CloneToProceduralsNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }

    // One frame of the graph side: with `templateShader` as the template
    // (null keeps the current one, else the built-in one), regenerates the
    // graph's shader when its layout or the template changed (octree off,
    // world-space input on) and binds the graph's current values. The
    // compiled shader ready for the clone kernels; null when the root is
    // inactive or nothing compiled.
    BaseShader* UpdateProceduralShader(RenderContext& ctx, BaseShader* templateShader);
};

} // namespace Halvenmark::Fwd
