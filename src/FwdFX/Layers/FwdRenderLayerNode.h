#pragma once

#include <cstdint>

#include "Fwd/Layers/RenderLayerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Render Layer": the nodes below it render into a layer of their own with
// its own blend mode, alpha, composition order and light selection.
class FwdRenderLayerNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RenderLayerNode>
{
public:
    static constexpr int32_t kEditorNodeShape = 2;
    static constexpr uint32_t kNodeColour = 0xF5F5F5;

    FwdRenderLayerNode();
    ~FwdRenderLayerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Render Layer"; }

private:
    int32_t m_blendMode = 2;
    float m_layerAlpha = 1.0f;
    float m_compositionOrder = 0.0f;
    int32_t m_ownDepthBuffer = 0;
    int32_t m_deferredLightingEnabled = 1;
};

} // namespace Halvenmark::FwdFX
