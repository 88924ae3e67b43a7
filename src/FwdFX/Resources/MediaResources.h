#pragma once

#include <memory>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::Core {
class Video;
}
namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::FwdFX {

// A movie of the document: it owns the video that image nodes step and
// show. Decoding is the video's own business; until a decoder is installed
// the importer row leaves such resources unloaded, and a resource made here
// holds whatever video it is given.
class VideoResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "B74168AF-AF38-4280-A424-AED06B84F300";

    explicit VideoResource(FXBase::ResourceImporter* importer);
    ~VideoResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_filename; }
    std::string GetTypeName() const override { return "Video"; }
    int32_t GetCategory() const override { return kCategoryImage; }

    Core::Video* GetVideo() const { return m_video.get(); }
    void SetVideo(std::unique_ptr<Core::Video> video);

    std::string m_filename;

private:
    std::unique_ptr<Core::Video> m_video;
};

// A screen whose capture holds a texture (an offscreen render target or a
// grabbed display), or none.
class FwdScreenResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "E83908A9-ADF4-4A13-A479-927113109A26";

    explicit FwdScreenResource(FXBase::ResourceImporter* importer);
    ~FwdScreenResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_name; }
    std::string GetTypeName() const override { return "Screen"; }
    int32_t GetCategory() const override { return kCategoryImage; }

    // The texture of the screen's capture; null without one.
    D3D11::Texture* GetCaptureTexture() const { return m_captureTexture.Get(); }
    void SetCaptureTexture(D3D11::Texture* texture);

    std::string m_name;

private:
    Core::Ref<D3D11::Texture> m_captureTexture;
};

} // namespace Halvenmark::FwdFX
