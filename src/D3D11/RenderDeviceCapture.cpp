// The render device's screen capture: the frame copied into CPU memory to
// save as an image, and centred thumbnails.
#include "D3D11/RenderDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/Files/TiffImageWriter.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Frames of 2^30 pixels or more would overflow the capture buffer's size.
constexpr uint64_t kMaxCapturePixels = uint64_t(1) << 30;
constexpr uint32_t kThumbnailSize = 256;

// The GPU texture behind a target: its own, or the view's resource.
Core::Ref<Resource> TargetResource(RenderTarget* target)
{
    Core::Ref<Resource> resource;
    if (!target)
        return resource;
    if (target->m_texture && target->m_texture->m_texture)
        resource = Core::Ref<Resource>(target->m_texture->m_texture.Get());
    else if (target->m_renderTargetView)
        target->m_renderTargetView->GetResource(&resource);
    return resource;
}

// Copies a mapped texture's rows into tightly packed RGBA8 rows.
void CopyRows(const TextureMapping& mapping, uint8_t* out, uint32_t width, uint32_t height)
{
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(out + size_t(row) * width * 4, static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch,
                    size_t(width) * 4);
}

// The format a thumbnail is written in: the one its extension names, PNG
// for any other.
std::string ThumbnailExtension(const std::string& path)
{
    const std::string extension = Core::GetExtensionFromPath(path);
    for (const char* known : {".tga", ".tif", ".jpg", ".png", ".bmp"})
    {
        if (Core::CompareNoCase(extension, known) == 0)
            return known;
    }
    return ".png";
}

} // namespace

void RenderDevice::CreateScreenCapture(uint32_t width, uint32_t height)
{
    ReleaseScreenCapture();
    // The frame targets are acquired at the asked size when missing, so a
    // capture made before the first frame has a frame to copy.
    if (m_renderTargetCache)
        AcquireFrameTargets(width, height);
    // The capture takes the size of what it copies: the external back
    // buffer, else the frame's colour target. Without either there is
    // nothing to copy, and the asked size makes no capture.
    RenderTarget* source = m_externalBackBuffer ? m_externalBackBuffer.Get() : m_frameColourTarget;
    if (!source)
        return;
    width = source->m_desc.width;
    height = source->m_desc.height;
    if (uint64_t(width) * height >= kMaxCapturePixels || width == 0 || height == 0)
    {
        HM_REPORT(Core::Warning, "") << "CreateScreenCapture: no capture of " << width << " x " << height;
        return;
    }
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
    if (!texture->CreateStaging(width, height, Format::R8G8B8A8_Unorm))
        return;
    m_captureTexture = texture;
    m_captureBuffer = new uint8_t[size_t(width) * height * 4];
    m_captureWidth = width;
    m_captureHeight = height;
}

void RenderDevice::ReleaseScreenCapture()
{
    m_captureTexture = nullptr;
    delete[] m_captureBuffer;
    m_captureBuffer = nullptr;
    m_captureWidth = 0;
    m_captureHeight = 0;
}

bool RenderDevice::ReadCaptureTexture()
{
    TextureMapping mapping;
    if (!m_captureTexture->LockRead(0, mapping, true) || !mapping.data)
        return false;
    CopyRows(mapping, m_captureBuffer, m_captureWidth, m_captureHeight);
    (void)m_captureTexture->Unlock(0);
    return true;
}

bool RenderDevice::CaptureScreen()
{
    if (!m_captureTexture || !m_captureBuffer || !m_context || (!m_frameColourTarget && !m_externalBackBuffer))
        return false;
    RenderTarget* source = m_externalBackBuffer.Get();
    if (!source)
    {
        const bool resolved = m_frameColourTarget && m_frameColourTarget->m_desc.sampleDesc.count > 1;
        source = m_frameColourTarget && !resolved ? m_frameColourTarget : m_frameResolveTarget;
    }
    // A frame resized since the capture was made no longer fits it.
    const Core::Ref<Resource> resource = TargetResource(source);
    if (!resource || source->m_desc.width != m_captureWidth || source->m_desc.height != m_captureHeight)
        return false;
    m_context->CopyResource(m_captureTexture->m_texture.Get(), resource.Get());
    // A capture that cannot be read is a failure, not an old frame.
    return ReadCaptureTexture();
}

bool RenderDevice::SaveScreenCapture(const std::string& path, bool keepAlpha)
{
    if (!m_captureTexture || !m_captureBuffer)
        return false;
    const std::string extension = Core::GetExtensionFromPath(path);
    if (!ReadCaptureTexture())
        return false;
    const size_t scratchSize = size_t(m_captureWidth) * m_captureHeight * 8;
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratchSize]);
    return WriteImageFile(path, extension, m_captureBuffer, m_captureWidth, m_captureHeight, scratch.get(),
                          scratchSize, keepAlpha);
}

bool RenderDevice::SaveThumbnail(const std::string& path)
{
    if (!m_frameColourTarget || !m_context)
        return false;
    RenderTarget* source = m_frameColourTarget;
    if (source->m_desc.sampleDesc.count > 1 && m_frameResolveTarget)
        source = m_frameResolveTarget;
    const Core::Ref<Resource> resource = TargetResource(source);
    if (!resource)
        return false;
    const uint32_t sourceWidth = source->m_desc.width;
    const uint32_t sourceHeight = source->m_desc.height;
    const uint32_t width = std::min(sourceWidth, kThumbnailSize);
    const uint32_t height = std::min(sourceHeight, kThumbnailSize);
    Core::Ref<Texture> thumbnail = Core::MakeRefAdopted(new Texture());
    if (width == 0 || height == 0 || !thumbnail->CreateStaging(width, height, Format::R8G8B8A8_Unorm))
        return false;
    // The centre of the frame.
    Box box;
    box.left = sourceWidth / 2 - width / 2;
    box.top = sourceHeight / 2 - height / 2;
    box.right = box.left + width;
    box.bottom = box.top + height;
    box.front = 0;
    box.back = 1;
    m_context->CopySubresourceRegion(thumbnail->m_texture.Get(), 0, 0, 0, 0, resource.Get(), 0, &box);
    TextureMapping mapping;
    if (!thumbnail->LockRead(0, mapping, true) || !mapping.data)
        return false;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    CopyRows(mapping, pixels.data(), width, height);
    (void)thumbnail->Unlock(0);

    const std::string extension = ThumbnailExtension(path);
    if (extension == ".tif")
        return WriteTiffImage(path, pixels.data(), width, height);
    std::vector<uint8_t> scratch(size_t(width) * height * 8);
    return WriteImageFile(path, extension, pixels.data(), width, height, scratch.data(), scratch.size(), true);
}

} // namespace Halvenmark::D3D11
