#pragma once

#include <string>

#include "FXBase/Resource/ImageResource.h"

namespace Halvenmark::FwdFX {

// The image resource on the render device: its thumbnail is the texture
// drawn into a 64 x 64 target and read back, and it can take over GPU
// objects made elsewhere.
class Image : public FXBase::Image
{
public:
    explicit Image(FXBase::ResourceImporter* importer);
    ~Image() override;

    // Size, format and memory of the texture; "" without texture.
    std::string GetInfoText() const override;
    void GenerateMipMaps() override;
    // Draws the image over the output's viewport through the device's draw
    // context, into the frame under way. False, drawing nothing, without a
    // texture, a device or its draw context.
    bool Apply(FXBase::Node* node) override;
    // Adopts both references into the texture object, which is made when
    // the image has none.
    void ReplaceTexture(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view) override;
    void ReleaseTexture() override;
    // Without a texture or a render device the thumbnail is left empty.
    void UpdateThumbnail() override;
};

// The image importer of the plug-in: makes device images and loads their
// textures with the device's file loader.
class LoadImage : public FXBase::LoadImage
{
public:
    LoadImage();
    ~LoadImage() override;

    Core::Ref<FXBase::Image> CreateResource() override;
    Core::Ref<D3D11::Texture> LoadTexture(const std::string& path) override;
};

} // namespace Halvenmark::FwdFX
