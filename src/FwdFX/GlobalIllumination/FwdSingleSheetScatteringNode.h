#pragma once

#include "Fwd/GlobalIllumination/SingleSheetScatteringNode.h"
#include "FwdFX/GlobalIllumination/FwdGlassLayoutWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of single-sheet scattering: the glass node's
// resources and flag, with "Absorbtion" and "Photon Brightness" for its
// two floats.
class FwdSingleSheetScatteringNode : public FwdGlassLayoutWrapper<Fwd::SingleSheetScatteringNode>
{
public:
    static constexpr const char* kTypeName = "Single Sheet Scattering";

    FwdSingleSheetScatteringNode();
    ~FwdSingleSheetScatteringNode() override;
};

} // namespace Halvenmark::FwdFX
