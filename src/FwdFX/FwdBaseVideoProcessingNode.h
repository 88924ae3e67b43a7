#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {
class BasePostProcessNode;
}

namespace Halvenmark::FXBase {
class Resource;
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

    // ---- Resource classes the video wrappers take ------------------------------
    // Resources are told apart by class id alone (exact, case as written): a
    // resource property is used only while it names a resource of a class
    // it accepts, and any other counts as missing.
    static constexpr const char* kVideoResourceClass = "B74168AF-AF38-4280-A424-AED06B84F300";
    static constexpr const char* kImageResourceClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";
    static constexpr const char* kScreenResourceClass = "E83908A9-ADF4-4A13-A479-927113109A26";
    static constexpr const char* kShaderResourceClass = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kKinectStreamResourceClass = "AFAB48FF-8147-47cf-83B1-CA51E576E015";
    // Three further movie-like kinds that projects may name though no
    // resource here has their ids: one offering a stream or else a movie,
    // one a movie, one a stream. A resource of these ids exposes its movie
    // and stream as the video resource does.
    static constexpr const char* kStreamOrMovieClass = "99F00297-D12B-4231-B2FA-D7E088A2C8BF";
    static constexpr const char* kMovieClass = "0C886B51-8FAF-4820-B536-A50F6966CD31";
    static constexpr const char* kStreamClass = "A3B9D2AF-A270-4893-877D-D4EC8F37ADDD";
    // The movie-like classes: the three further kinds, then the video
    // resource.
    static constexpr const char* kMovieLikeClasses[] = {kStreamOrMovieClass, kMovieClass, kStreamClass,
                                                        kVideoResourceClass};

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
    // node's other preview off, clears both previews of every other video
    // and generator node of the layer and updates their engine nodes;
    // switching one off changes nothing else.
    static void KeepOnePreviewPerLayer(FXBase::Node& node, FXBase::Property* property);
    // Where a texture of the size lands in the rectangle, keeping its aspect
    // (margins truncated); false when either has no area.
    static bool FitThumbnail(uint32_t width, uint32_t height, const FXBase::Rect& rect, FXBase::Rect& fitted);
    // The rectangle filled dark with the texture fitted on top, through the
    // render device's draw context; nothing without a texture or a context.
    static void DrawFittedThumbnail(D3D11::Texture* texture, const FXBase::Rect& rect);

    // Whether the resource is set and of that class.
    static bool IsOfClass(const FXBase::Resource* resource, const char* classId);
    // Whether the resource is set and of one of the classes.
    static bool IsOfClass(const FXBase::Resource* resource, std::span<const char* const> classIds);
    // The resource when its class is one of `classIds`, else null.
    static FXBase::Resource* AcceptedResource(FXBase::Resource* resource, std::span<const char* const> classIds)
    {
        return IsOfClass(resource, classIds) ? resource : nullptr;
    }
    // Whether the resource is set and of one of the movie-like classes.
    static bool IsMovieLike(const FXBase::Resource* resource);
    // Appends the accepted classes to a resource-class query, in order.
    static void AppendResourceClasses(FXBase::PropertyQuery& query, std::span<const char* const> classIds);
    // The texture an image resource holds, or the texture of a screen's
    // render target; null for any other resource, an image without a
    // texture and a screen without a target.
    static D3D11::Texture* ImageOrScreenTexture(FXBase::Resource* resource);
    // Makes a video-processing engine node process again in the next frame
    // (the last step of every wrapper's UpdateEngineNode); nothing for an
    // engine node of another kind.
    static void ForceEngineUpdate(Scenegraph::BaseNode* engineNode);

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
