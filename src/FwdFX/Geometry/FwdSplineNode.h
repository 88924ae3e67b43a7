#pragma once

#include <cstdint>

#include "Fwd/Geometry/SplineNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Spline": a path through its connected nodes, with its time mode,
// normalisation, looping and whether it is drawn.
class FwdSplineNode : public FwdEngineWrapper<FwdBaseNode, Fwd::SplineNode>
{
public:
    static constexpr uint32_t kKeyframeColour = 0x7DAA78;

    FwdSplineNode();
    ~FwdSplineNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Spline"; }

private:
    int32_t m_timeMode = 0;
    int32_t m_normaliseTime = 0;
    int32_t m_looping = 0;
    int32_t m_showSpline = 1;
};

} // namespace Halvenmark::FwdFX
