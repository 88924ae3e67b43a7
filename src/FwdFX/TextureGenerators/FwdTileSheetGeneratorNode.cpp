/*
 * Constructs and names a tile sheet wrapper that adds no properties to its base's.
 */
#include "FwdFX/TextureGenerators/FwdTileSheetGeneratorNode.h"

namespace Halvenmark::FwdFX {

FwdTileSheetGeneratorNode::FwdTileSheetGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    SetName(kTypeName);
}

FwdTileSheetGeneratorNode::~FwdTileSheetGeneratorNode() = default;

} // namespace Halvenmark::FwdFX
