#pragma once

#include "Fwd/GlobalIllumination/SingleSheetScatteringNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/GlobalIllumination/FwdGlassLayoutWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of single-sheet scattering: the glass node's
// resources and flag, with "Absorbtion" and "Photon Brightness" for its
// two floats.
class FwdSingleSheetScatteringNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::SingleSheetScatteringNode>
{
public:
    static constexpr const char* kTypeName = "Single Sheet Scattering";

    FwdSingleSheetScatteringNode();
    ~FwdSingleSheetScatteringNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    GlassLayoutProperties m_properties;
};

} // namespace Halvenmark::FwdFX
