#include "FwdFX/Resources/MediaResources.h"

#include "Core/System/Video.h"
#include "D3D11/Texture.h"

#include <utility>

namespace Halvenmark::FwdFX {

VideoResource::VideoResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

VideoResource::~VideoResource() = default;

void VideoResource::SetVideo(std::unique_ptr<Core::Video> video)
{
    m_video = std::move(video);
}

FwdScreenResource::FwdScreenResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdScreenResource::~FwdScreenResource() = default;

void FwdScreenResource::SetCaptureTexture(D3D11::Texture* texture)
{
    m_captureTexture = Core::Ref<D3D11::Texture>(texture);
}

} // namespace Halvenmark::FwdFX
