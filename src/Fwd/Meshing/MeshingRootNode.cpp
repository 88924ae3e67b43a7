/*
 * Defines the constructor and destructor out of line, both defaulted.
 */
#include "Fwd/Meshing/MeshingRootNode.h"

namespace Halvenmark::Fwd {

MeshingRootNode::MeshingRootNode() = default;

MeshingRootNode::~MeshingRootNode() = default;

} // namespace Halvenmark::Fwd
