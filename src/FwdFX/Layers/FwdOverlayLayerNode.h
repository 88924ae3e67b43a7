#pragma once

#include <cstdint>

#include "Fwd/Layers/OverlayLayerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Overlay Layer": the nodes below it draw in a pass of their own, after
// the scene, through a camera among them.
class FwdOverlayLayerNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::OverlayLayerNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xF5F5F5;

    FwdOverlayLayerNode();
    ~FwdOverlayLayerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Overlay Layer"; }

private:
    int32_t m_clearDepthBuffer = 1;
};

} // namespace Halvenmark::FwdFX
