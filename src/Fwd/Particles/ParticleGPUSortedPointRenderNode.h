#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle renderers' sorted point-sprite renderer, made
// with its defaults. The family's own node replaces it.
class ParticleGPUSortedPointRenderNode : public Scenegraph::Node
{
};

} // namespace Halvenmark::Fwd
