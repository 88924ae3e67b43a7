#pragma once

#include "Fwd/Meshing/MeshingBaseRootNode.h"

namespace Halvenmark::Fwd {

// The procedural root: a meshing root that draws nothing. Its meshing
// children form a graph that the roots placed below it evaluate when they
// have no meshing children of their own (GetGraphRoot answers this node for
// them), so several renderers can share one graph. It keeps the base's type
// code, queues no jobs and adds no members.
class MeshingRootNode : public MeshingBaseRootNode
{
public:
    MeshingRootNode();
    ~MeshingRootNode() override;
};

} // namespace Halvenmark::Fwd
