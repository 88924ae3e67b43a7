/*
 * Names a generator that adds no properties of its own to the base's.
 */
#include "FwdFX/TextureGenerators/FwdClearGeneratorNode.h"

namespace Halvenmark::FwdFX {

FwdClearGeneratorNode::FwdClearGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    SetName(kTypeName);
}

FwdClearGeneratorNode::~FwdClearGeneratorNode() = default;

} // namespace Halvenmark::FwdFX
