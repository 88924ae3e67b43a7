#pragma once

#include <cstdint>

#include "Fwd/Geometry/SplineNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Spline": a path through its connected nodes, with its time mode,
// normalisation, looping and whether it is drawn.
class FwdSplineNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kKeyframeColour = 0x7DAA78;

    FwdSplineNode();
    ~FwdSplineNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Spline"; }

    Fwd::SplineNode& GetNode() { return m_node; }

private:
    int32_t m_timeMode = 0;
    int32_t m_normaliseTime = 0;
    int32_t m_looping = 0;
    int32_t m_showSpline = 1;
    Fwd::SplineNode m_node;
};

} // namespace Halvenmark::FwdFX
