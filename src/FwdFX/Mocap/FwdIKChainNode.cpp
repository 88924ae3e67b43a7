/*
 * Constructs the wrapper and names the node after its type.
 */
#include "FwdFX/Mocap/FwdIKChainNode.h"

namespace Halvenmark::FwdFX {

FwdIKChainNode::FwdIKChainNode()
{
    SetName(kTypeName);
}

FwdIKChainNode::~FwdIKChainNode() = default;

} // namespace Halvenmark::FwdFX
