#pragma once

#include <cstdint>

#include "Fwd/Cloners/ClonerNode.h"

namespace Halvenmark::Fwd {

// The other cloner kinds, each of its own type prime, so that the nodes
// that treat cloners apart (geometry consumers gather the objects below
// them) know them. Each draws its children with the clone records it
// holds; their own placements come with the cloner family.
template <uint32_t Prime>
class ClonerKind : public ClonerNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Prime;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * Prime; }
};

class CloneToImageNode : public ClonerKind<2377>
{
};

class CloneToMeshNode : public ClonerKind<1451>
{
};

class CloneToSplineNode : public ClonerKind<1451>
{
};

class CloneToTransformArrayNode : public ClonerKind<1451>
{
};

class RandomClonerNode : public ClonerKind<1451>
{
};

class CloneToParticlesNode : public ClonerKind<2371>
{
};

class CloneToVoxelsNode : public ClonerKind<1877>
{
};

} // namespace Halvenmark::Fwd
