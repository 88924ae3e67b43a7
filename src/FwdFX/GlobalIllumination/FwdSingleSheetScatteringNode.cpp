/*
 * Supplies the type name and the names and default texts of two float properties to the shared
 * wrapper.
 */
#include "FwdFX/GlobalIllumination/FwdSingleSheetScatteringNode.h"

namespace Halvenmark::FwdFX {

FwdSingleSheetScatteringNode::FwdSingleSheetScatteringNode() : FwdGlassLayoutWrapper(kTypeName, {"Absorbtion", "0.7"}, {"Photon Brightness", "1.0"})
{
}

FwdSingleSheetScatteringNode::~FwdSingleSheetScatteringNode() = default;

} // namespace Halvenmark::FwdFX
