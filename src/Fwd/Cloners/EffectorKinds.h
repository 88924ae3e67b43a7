#pragma once

#include <cstdint>

#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::Fwd {

// The effector kinds a scene import makes, each of its own type prime on the
// effector base, so that cloners accept them on "Effectors" and copies keep
// their kind. They hold their settings and leave the clones as they are
// until the effector family's passes are built.
template <uint32_t Prime>
class EffectorKind : public Scenegraph::BaseMoEffectorNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Prime;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseMoEffectorNode::GetNodeTypeId() * Prime; }
};

class PlainEffectorNode : public EffectorKind<1759>
{
};

class RandomiseEffectorNode : public EffectorKind<1777>
{
};

} // namespace Halvenmark::Fwd
