#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/ImageBlitPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of "ImageBlit": the image's placement, colour, UV
// transform, movie timing, flip-book page, crop and alpha, on the image
// effects' blend and channel properties.
class FwdImageBlitPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "ImageBlit";
    // The movie-bearing resource classes "Image" takes besides the video
    // resource; each offers its movie as the video resource does.
    static constexpr const char* kMovieClassIds[3] = {"99F00297-D12B-4231-B2FA-D7E088A2C8BF",
                                                      "0C886B51-8FAF-4820-B536-A50F6966CD31",
                                                      "A3B9D2AF-A270-4893-877D-D4EC8F37ADDD"};

    FwdImageBlitPostProcess();
    ~FwdImageBlitPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ImageBlitPostProcess& GetNode() { return m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The engine's picture from the "Image" resource by its class: an
    // image's 2D texture, a screen's capture, or a movie handed to the
    // engine; nothing for another class.
    static void ResolveImage(Fwd::ImageBlitPostProcess& engine, FXBase::Resource* resource);
    // An image's 2D texture or a screen's capture; null otherwise.
    static D3D11::Texture* ImageOrScreenTexture(FXBase::Resource* resource);

private:
    Fwd::ImageBlitPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_positionX = 0.0f, m_positionY = 0.0f, m_rotationBank = 0.0f, m_scaleX = 1.0f, m_scaleY = 1.0f;
    FXBase::Resource* m_image = nullptr;
    FXBase::Resource* m_alphaImage = nullptr;
    FXBase::Resource* m_uvRemapImage = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_frame = 0.0f, m_alpha = 1.0f, m_alphaSortBias = 0.0f;
    int32_t m_aspectMode = 0;
    int32_t m_aspectBeforeRotation = 1;
    int32_t m_uvRemapFiltering = 0;
    int32_t m_noImageBehaviour = 0;
    float m_uvOffsetX = 0.0f, m_uvOffsetY = 0.0f, m_uvScaleX = 1.0f, m_uvScaleY = 1.0f;
    float m_frameOffset = 0.0f, m_frameRate = 25.0f, m_loopEndFrame = 1000.0f;
    int32_t m_flipBook = 0, m_flipBookColumns = 1, m_flipBookRows = 1;
    float m_cropLeft = 0.0f, m_cropRight = 1.0f, m_cropTop = 0.0f, m_cropBottom = 1.0f;
    int32_t m_useImageAlpha = 0;
};

} // namespace Halvenmark::FwdFX
