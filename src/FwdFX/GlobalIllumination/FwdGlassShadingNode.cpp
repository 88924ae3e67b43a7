/*
 * Supplies the shared glass wrapper with its type name and two floats, defaulting to 1.2 and 0.1.
 */
#include "FwdFX/GlobalIllumination/FwdGlassShadingNode.h"

namespace Halvenmark::FwdFX {

FwdGlassShadingNode::FwdGlassShadingNode() : FwdGlassLayoutWrapper(kTypeName, {"Refraction Index", "1.2"}, {"Chromatic Aberation", "0.1"})
{
}

FwdGlassShadingNode::~FwdGlassShadingNode() = default;

} // namespace Halvenmark::FwdFX
