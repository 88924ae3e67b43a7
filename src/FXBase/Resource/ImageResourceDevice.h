#pragma once

#include <string>
#include <vector>

#include "FXBase/Resource/ImageResource.h"

namespace Halvenmark::FwdFX {

// The image resource on the render device: it describes and draws its
// texture, makes its 64 x 64 thumbnail with the device's scaling copy,
// takes over GPU objects made elsewhere and rewrites itself as a
// block-compressed DDS file.
class Image : public FXBase::Image
{
public:
    // The compression actions; the last is not offered but runs when named.
    static constexpr const char* kCompressDxt1 = "Compress to DXT1 (RGB)";
    static constexpr const char* kCompressDxt5 = "Compress to DXT5 (RGBA)";
    static constexpr const char* kCompressBc4 = "Compress to BC4 (Greyscale)";
    static constexpr const char* kCompressBc7 = "Compress to BC7";

    explicit Image(FXBase::ResourceImporter* importer);
    ~Image() override;

    // "W x H, FORMAT;\t VALUE UNIT": size, format name and memory of the
    // top level; "" without texture.
    std::string GetInfoText() const override;
    // As many mip levels as the texture's size allows.
    void GenerateMipMaps() override;
    // Draws the texture at its own size over the centre of the device's
    // viewport, point-sampled, into the bound target. Always true; nothing
    // is drawn without a texture or a device.
    bool Apply(FXBase::Node* node) override;
    // The three compression actions, unless the texture is already block
    // compressed in BC1 to BC5 or there is none.
    void GetActions(std::vector<FXBase::NodeAction>& actions) const override;
    // Runs a compression action by name: the texture is encoded, written
    // as "<name>_dxt.dds" under the document's export folder and takes the
    // old texture's place, and "Filename" names the new file. A conversion
    // or write that fails keeps the image and "Filename" as they were.
    void RunAction(const std::string& action, void* argument) override;
    // Takes its own references to the objects given; a missing view is made
    // in the texture's format.
    void AdoptTexture(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view) override;
    void ReleaseTexture() override;
    // Without a texture or a render device the thumbnail is left empty.
    void UpdateThumbnail() override;

    // Where a compression writes and what it names the new file: the
    // texture's name as drive, directory, name and extension gives
    // "<drive><directory><name>_dxt.dds" as the new name, and the export
    // folder (the name's own folder when empty) followed by the directory
    // the file written. False, with a report, for a name with a ".."
    // component or a result outside that folder.
    static bool CompressedPaths(const std::string& textureName, const std::string& exportFolder,
                                std::string& newName, std::string& writtenPath);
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
