#pragma once

#include <cstdint>
#include <string>

#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {
class BasePostProcessNode;
}

namespace Halvenmark::FwdFX {

// The document side of video-processing nodes and image post effects. Video
// nodes get a viewport preview, shown by at most one node of a layer at a
// time; image effects get "Active", blend and affected-channel properties.
// Both get their info text, thumbnail and accepted child types here.
class FwdBaseVideoProcessingNode : public FwdBaseModifier
{
public:
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kChannelsGroup = "Affected Channels";
    static constexpr const char* kPreview = "Preview In Viewport";
    static constexpr const char* kPreviewAlpha = "Preview Alpha In Viewport";
    // Node-graph looks of image-processing nodes.
    static constexpr uint32_t kNodeColour = 0xD5CA97;
    static constexpr uint32_t kFurtherColour = 0xB4AA78;
    static constexpr int32_t kImageNodeShape = 8;

    // The type name is for the derived wrapper; the base does not read it.
    FwdBaseVideoProcessingNode(const char* typeName, bool videoNode, bool hasBlend, bool hasAlpha);
    ~FwdBaseVideoProcessingNode() override;

    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    std::string& GetInfoText(std::string& out) override;
    bool AcceptsChildType(uint32_t typeId) override;
    bool RequestThumbnail() override;
    void DrawThumbnail(const FXBase::Rect& rect) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The two further node colours (video nodes only; 0 otherwise).
    uint32_t GetFurtherColour(int32_t index) const { return index == 0 || index == 1 ? m_furtherColours[index] : 0; }

    // Shared with the generators. Switching one preview on switches the
    // node's other preview off; switching either on or off clears both
    // previews of every other video and generator node of the layer and
    // updates their engine nodes.
    static void KeepOnePreviewPerLayer(FXBase::Node& node, FXBase::Property* property);
    // Where a texture of the size lands in the rectangle, keeping its aspect
    // (margins truncated); false when either has no area.
    static bool FitThumbnail(uint32_t width, uint32_t height, const FXBase::Rect& rect, FXBase::Rect& fitted);
    // The rectangle filled dark with the texture fitted on top, through the
    // render device's draw context; nothing without a texture or a context.
    static void DrawFittedThumbnail(D3D11::Texture* texture, const FXBase::Rect& rect);

protected:
    // For effects whose blend mode defaults differ from the base's (an
    // additive glow): sets the engine's mode and the declared property's
    // value text. Without the property it asserts and changes only the
    // engine, so construction goes on.
    void SetColourBlendModeDefault(Fwd::BasePostProcessNode& engine, int32_t mode);
    void SetAlphaBlendModeDefault(Fwd::BasePostProcessNode& engine, int32_t mode);

private:
    int32_t m_preview = 0;
    int32_t m_previewAlpha = 0;
    float m_active = 1.0f;
    float m_blendAmount = 1.0f;
    int32_t m_blendModeRgb = 1;
    int32_t m_blendModeAlpha = 1;
    int32_t m_red = 1;
    int32_t m_green = 1;
    int32_t m_blue = 1;
    int32_t m_alpha = 0;
    uint32_t m_furtherColours[2] = {};
};

} // namespace Halvenmark::FwdFX
