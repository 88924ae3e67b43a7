#pragma once

#include <cstdint>

#include "Fwd/Layers/OverlayLayerNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

// "Overlay Layer": the nodes below it draw in a pass of their own, after
// the scene, through a camera among them.
class FwdOverlayLayerNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xF5F5F5;

    FwdOverlayLayerNode();
    ~FwdOverlayLayerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Overlay Layer"; }

    Fwd::OverlayLayerNode& GetNode() { return m_node; }

private:
    Fwd::OverlayLayerNode m_node;
    int32_t m_clearDepthBuffer = 1;
};

} // namespace Halvenmark::FwdFX
