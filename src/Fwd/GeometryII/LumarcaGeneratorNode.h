#pragma once

#include "Fwd/GeometryII/Primitive3DNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the second geometry family's node: only what node inputs read of it.
// The family's own work completes it.
//
// A Lumarca generator: the same kind as the shape node to object inputs.
class LumarcaGeneratorNode : public Primitive3DNode
{
};

} // namespace Halvenmark::Fwd
