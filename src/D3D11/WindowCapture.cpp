/*
 * Copies a window's picture into a texture of a chosen size by way of the CPU. Capture is the
 * entry: ReadSource brings the source into m_windowImage, which the CPU can read, FillStaging
 * scales it and orders the channels in one of two staging textures, and a GPU copy moves that into
 * m_texture. The requested size governs m_texture and the staging pair, while the source's size
 * and format govern the other two textures.
 */
#include "D3D11/WindowCapture.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Where red and blue lie in a pixel of the window's format; -1 when the
// format is not a four-byte colour the capture can read.
int32_t RedOffset(Format format)
{
    // Blue lies at 2 minus the result, so 0 means blue at 2 and 2 means blue at 0. The sRGB forms
    // share the byte order of the plain ones.
    switch (format)
    {
    case Format::R8G8B8A8_Unorm:
    case Format::R8G8B8A8_Unorm_Srgb: return 0;
    case Format::B8G8R8A8_Unorm:
    case Format::B8G8R8A8_Unorm_Srgb:
    case Format::B8G8R8X8_Unorm:
    case Format::B8G8R8X8_Unorm_Srgb: return 2;
    default: return -1;
    }
}

bool SameShape(const Texture2DDesc& a, const Texture2DDesc& b)
{
    // Sample and level counts are left out: the CPU-readable copy takes its size and format from
    // the source, but not those.
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

} // namespace

WindowCapture::WindowCapture() = default;

WindowCapture::~WindowCapture()
{
    Release();
}

void WindowCapture::Release()
{
    m_texture = nullptr;
    m_staging[0] = nullptr;
    m_staging[1] = nullptr;
    m_windowImage = nullptr;
    m_resolved = nullptr;
    m_nextIndex = 0;
}

bool WindowCapture::MakeTextures(uint32_t width, uint32_t height)
{
    m_texture = Core::MakeRefAdopted(new Texture);
    bool made = m_texture->Create(width, height, 1, kFormat, false, nullptr, 0);
    for (Core::Ref<Texture>& staging : m_staging)
    {
        staging = Core::MakeRefAdopted(new Texture);
        made = made && staging->CreateStaging(width, height, kFormat);
    }
    m_nextIndex = 0;
    // Any failure drops all three, so a set m_texture tells Capture that both staging textures
    // exist too.
    if (!made)
        Release();
    return made;
}

Texture* WindowCapture::ReadSource(Texture& source)
{
    if (!GpuContext() || !source.m_texture)
        return nullptr;
    DeviceContext& context = *GpuContext();
    // m_resolved has the same size and format as m_windowImage, so both go together.
    if (m_windowImage && !SameShape(m_windowImage->m_desc, source.m_desc))
    {
        m_windowImage = nullptr;
        m_resolved = nullptr;
    }
    if (!m_windowImage)
    {
        m_windowImage = Core::MakeRefAdopted(new Texture);
        if (!m_windowImage->CreateStaging(source.m_desc.width, source.m_desc.height, source.m_desc.format))
        {
            m_windowImage = nullptr;
            return nullptr;
        }
    }
    Texture* single = &source;
    // Multisampled texels cannot be copied straight into a single-sampled texture, so they are
    // resolved first, anew on each capture.
    if (source.m_desc.sampleDesc.count > 1)
    {
        if (!m_resolved)
        {
            m_resolved = Core::MakeRefAdopted(new Texture);
            if (!m_resolved->Create(source.m_desc.width, source.m_desc.height, 1, source.m_desc.format, false,
                                    nullptr, 0))
            {
                m_resolved = nullptr;
                return nullptr;
            }
        }
        context.ResolveSubresource(m_resolved->m_texture.Get(), 0, source.m_texture.Get(), 0, source.m_desc.format);
        single = m_resolved.Get();
    }
    // CopyResource needs both textures to match in levels and array size; otherwise subresource 0
    // is copied alone.
    if (source.m_desc.mipLevels > 1 || source.m_desc.arraySize > 1)
        context.CopySubresourceRegion(m_windowImage->m_texture.Get(), 0, 0, 0, 0, single->m_texture.Get(), 0,
                                      nullptr);
    else
        context.CopyResource(m_windowImage->m_texture.Get(), single->m_texture.Get());
    return m_windowImage.Get();
}

bool WindowCapture::FillStaging(Texture& staging, Texture& image, uint32_t width, uint32_t height)
{
    // Capture has already refused unreadable formats and zero sizes, so red is 0 or 2 here and the
    // divisions by width and height are defined.
    const int32_t red = RedOffset(image.m_desc.format);
    const uint32_t sourceWidth = image.m_desc.width;
    const uint32_t sourceHeight = image.m_desc.height;
    TextureMapping from;
    if (!image.LockRead(0, from, true) || !from.data)
        return false;
    TextureMapping to;
    // The image is locked by now, so this way out must unlock it as well.
    if (!staging.Lock(0, to) || !to.data)
    {
        (void)image.Unlock(0);
        return false;
    }
    for (uint32_t y = 0; y < height; ++y)
    {
        const auto* row = static_cast<const uint8_t*>(from.data) + size_t(uint64_t(y) * sourceHeight / height) *
                                                                       from.rowPitch;
        auto* out = static_cast<uint8_t*>(to.data) + size_t(y) * to.rowPitch;
        for (uint32_t x = 0; x < width; ++x)
        {
            // Scaling 1920 columns to 1280, x = 1279 reads column 1279 * 1920 / 1280 = 1918, so
            // the last read stays inside the row.
            const uint8_t* pixel = row + size_t(uint64_t(x) * sourceWidth / width) * 4;
            // Blue, green, red and the unused byte, which reads as opaque.
            out[x * 4 + 0] = pixel[2 - red];
            out[x * 4 + 1] = pixel[1];
            out[x * 4 + 2] = pixel[red];
            out[x * 4 + 3] = 0xFF;
        }
    }
    (void)staging.Unlock(0);
    (void)image.Unlock(0);
    return true;
}

bool WindowCapture::Capture(Texture& source, uint32_t width, uint32_t height)
{
    if (!GpuContext() || width == 0 || height == 0)
        return false;
    if (RedOffset(source.m_desc.format) < 0)
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window's format " << uint32_t(source.m_desc.format)
                                     << " cannot be captured.";
        return false;
    }
    if (m_texture && (m_texture->m_desc.width != width || m_texture->m_desc.height != height))
        Release();
    if (!m_texture && !MakeTextures(width, height))
        return false;
    Texture* image = ReadSource(source);
    Texture& staging = *m_staging[m_nextIndex];
    if (!image || !FillStaging(staging, *image, width, height))
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window's pixels cannot be read.";
        return false;
    }
    GpuContext()->CopyResource(m_texture->m_texture.Get(), staging.m_texture.Get());
    // Moves on to the other staging texture only after the copy was issued; a failed capture
    // leaves the index where it was.
    m_nextIndex ^= 1;
    return true;
}

} // namespace Halvenmark::D3D11
