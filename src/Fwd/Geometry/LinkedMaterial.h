#pragma once

#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::HalvenmarkResource {
class MaterialParameters;
}
namespace Halvenmark::Scenegraph {
class NodeInput;
}

namespace Halvenmark::Fwd {

// The material block a surface-drawing node draws with, put into the
// context's surface: the links of its "Material" input are tried in order,
// skipping nodes that are switched off or outside their time window; a
// material node gives its block, a multi-material select node sets up its
// blend in the context and gives its first active material (none: the walk
// goes on). Without a link that gives one, the node's own block. The chosen
// block's linked textures are resolved and it fills the context's surface
// with every texture slot taken.
//
// A draw blends only with a blend its own link set up: the select texture
// left by an earlier draw, or by a select node with fewer than two active
// materials (whose second surface would be stale), is cleared.
HalvenmarkResource::MaterialParameters& ResolveLinkedMaterial(const Scenegraph::NodeInput& materialInput,
                                                              HalvenmarkResource::MaterialParameters& ownBlock,
                                                              RenderContext& ctx);

} // namespace Halvenmark::Fwd
