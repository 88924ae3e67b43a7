#pragma once

#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the field family's fluid affector, made with its defaults.
// The family's own node replaces it.
class FieldFluidAffectorNode : public Scenegraph::Node
{
};

} // namespace Halvenmark::Fwd
