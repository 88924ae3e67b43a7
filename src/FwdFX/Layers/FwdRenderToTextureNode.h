#pragma once

#include <cstdint>

#include "Fwd/Layers/RenderToTextureNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Render To Texture": the nodes below it render, through a camera among
// them, into a texture that image inputs read.
class FwdRenderToTextureNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RenderToTextureNode>
{
public:
    static constexpr int32_t kEditorNodeShape = 2;
    static constexpr uint32_t kNodeColour = 0xF5F5F5;
    static constexpr const char* kShowTexture = "Show Rendered Texture";
    static constexpr const char* kShowTextureAlpha = "Show Rendered Texture Alpha";
    // The render-to-surfaces node, which grew from this one, shows it too.
    static constexpr const char* kBackgroundColour = "Background Colour";

    FwdRenderToTextureNode();
    ~FwdRenderToTextureNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // At most one preview is on per document layer.
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Render To Texture"; }

private:
    void KeepOnePreview(FXBase::Property& changed);

    int32_t m_showTexture = 0;
    int32_t m_showTextureAlpha = 0;
    int32_t m_passThrough = 0;
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    float m_backgroundColour[4] = {};
    int32_t m_useMainOutputAspectRatio = 0;
    float m_renderingEnabled = 1.0f;
    int32_t m_deferredLightingEnabled = 0;
    int32_t m_useMainOutputEyePosition = 0;
    int32_t m_earlyEvaluation = 1;
};

} // namespace Halvenmark::FwdFX
