#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/Thumbnail.h"

namespace Halvenmark::Platform::Gpu {
class Texture2D;
class ShaderResourceView;
}

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::FXBase {

// The document's handle on one 2D texture. Nodes hold the image's resource
// reference, not the file, and fetch the texture when they bind their engine
// node. The concrete image of the render device reads the thumbnail back.
class Image : public Resource
{
public:
    static constexpr const char* kClassId = kImageResourceClassId;
    // The importer of images, which CreateFromTexture makes.
    static constexpr const char* kImporterClassId = "8EF34C74-3114-42db-B535-9D071B2EC65E";
    static constexpr const char* kVideoLoaderClassId = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
    static constexpr const char* kImagePlaneClassId = "240B6939-D204-40EF-83EF-DAC9AAFE79C5";
    static constexpr int32_t kThumbnailSize = 64;

    explicit Image(ResourceImporter* importer);
    ~Image() override;

    const char* GetClassId() const override { return kClassId; }
    // The texture's name without drive and leading separators; "" without
    // texture.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Image"; }
    std::string GetDefaultNodeClassId() const override { return kVideoLoaderClassId; }
    // Puts the image's reference into an "Image Plane" ("Image") or a
    // "Video Loader" ("Video", and a static image); instances and other
    // node types are left alone.
    void AssignToNode(Node* node) override;
    const Thumbnail* GetThumbnail() const override { return &m_thumbnail; }
    int32_t GetCategory() const override { return kCategoryImage; }

    // Takes over GPU objects made elsewhere into the image's texture
    // wrapper, which stays the same object; the caller keeps its own
    // references. Nothing here; the device's image acts.
    virtual void AdoptTexture(Platform::Gpu::Texture2D* /*texture*/, Platform::Gpu::ShaderResourceView* /*view*/) {}
    // Drops the GPU objects and keeps the wrapper for a later AdoptTexture.
    virtual void ReleaseTexture() {}
    // Rebuilds the thumbnail from the texture; runs after every SetTexture.
    virtual void UpdateThumbnail() = 0;

    // The texture without a reference taken, or null.
    D3D11::Texture* GetTexture() const { return m_texture.Get(); }
    // Holds a reference to the texture and rebuilds the thumbnail. An image
    // receives its texture once: a second one is refused with a report
    // ("image allready created") and the first kept. False, with a report,
    // for none.
    bool SetTexture(D3D11::Texture* texture);

    // A new image of the current document around an existing texture, named
    // after it: made through the image importer (whose "Filename" is the
    // name), given the smallest free id and added to the resource manager.
    // The caller holds the returned reference; null, with a report, when
    // there is no document, importer or free id.
    static Core::Ref<Image> CreateFromTexture(const std::string& name, D3D11::Texture* texture);

protected:
    // Puts another texture in the place of the one held (which is
    // released), as a conversion of the image does; the thumbnail is the
    // caller's to refresh.
    void ExchangeTexture(D3D11::Texture* texture);

    Thumbnail m_thumbnail;

private:
    Core::Ref<D3D11::Texture> m_texture;
};

// Makes an image resource from the file in "Filename". Abstract where the
// render device is needed: making the concrete image and loading a texture.
class LoadImage : public ResourceImporter
{
public:
    LoadImage();
    ~LoadImage() override;

    bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;
    // The formats the texture loader reads, without regard to case; ".tif"
    // and ".gif" are offered by the dialog but refused here.
    bool AcceptsExtension(const std::string& extension) const override;

    // A new image made for this importer (it holds a reference to it).
    virtual Core::Ref<Image> CreateResource() = 0;
    // A texture loaded from the file, or null after a report.
    virtual Core::Ref<D3D11::Texture> LoadTexture(const std::string& path) = 0;

protected:
    // A missing file or an unreadable image answers false; the base then
    // clears the out reference, which releases the image made for it.
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    std::string m_filename;
};

} // namespace Halvenmark::FXBase
