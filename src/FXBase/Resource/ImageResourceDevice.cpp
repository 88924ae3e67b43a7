#include "FXBase/Resource/ImageResourceDevice.h"

#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Loader/ProjectText.h"

namespace Halvenmark::FwdFX {

namespace {

using Platform::Gpu::Format;

// Single-channel textures sample as red only; their previews are grey.
bool IsSingleChannel(Format format)
{
    switch (format)
    {
    case Format::R8_Unorm: case Format::R16_Unorm: case Format::R16_Float: case Format::R32_Float:
    case Format::BC4_Unorm:
        return true;
    default:
        return false;
    }
}

// Draws the whole texture, filtered, into a square RGBA8 target of the
// thumbnail's size and reads it back as 0xAARRGGBB pixels, top row first.
// Any format the device can sample (float, 16-bit, block-compressed) gives
// the same 8-bit preview.
bool RenderThumbnail(D3D11::Texture& texture, uint32_t size, std::vector<uint32_t>& pixels)
{
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!device || !device->GetDevice() || !device->GetContext() || !device->m_drawTexturedQuad ||
        !texture.m_textureView)
        return false;
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    if (!target->Create(size, size, Format::R8G8B8A8_Unorm, 1) || !target->m_texture ||
        !staging->CreateStaging(size, size, Format::R8G8B8A8_Unorm))
        return false;
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    if (!device->PushRenderTargets(targets, 1, nullptr, false))
        return false;
    device->m_drawTexturedQuad->Draw(&texture, Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f), true,
                                     Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    (void)device->PopRenderTargets();
    device->GetContext()->CopyResource(staging->m_texture.Get(), target->m_texture->m_texture.Get());

    D3D11::TextureMapping mapping;
    if (!staging->LockRead(0, mapping, true) || !mapping.data)
        return false;
    const bool grey = IsSingleChannel(texture.m_desc.format);
    pixels.resize(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
    {
        const auto* row = static_cast<const uint8_t*>(mapping.data) + size_t(y) * mapping.rowPitch;
        for (uint32_t x = 0; x < size; ++x)
        {
            const uint8_t* rgba = row + size_t(x) * 4;
            const uint32_t r = rgba[0];
            const uint32_t g = grey ? r : rgba[1];
            const uint32_t b = grey ? r : rgba[2];
            pixels[size_t(y) * size + x] = (uint32_t(rgba[3]) << 24) | (r << 16) | (g << 8) | b;
        }
    }
    (void)staging->Unlock(0);
    return true;
}

} // namespace

// ---- Image -----------------------------------------------------------------------------

Image::Image(FXBase::ResourceImporter* importer) : FXBase::Image(importer) {}

Image::~Image() = default;

std::string Image::GetInfoText() const
{
    D3D11::Texture* texture = GetTexture();
    if (!texture || !texture->m_texture)
        return {};
    std::string text;
    FXBase::ProjectText::Format(text, "%d x %d, format %d, %d KB",
                                {static_cast<int32_t>(texture->m_desc.width), static_cast<int32_t>(texture->m_desc.height),
                                 static_cast<int32_t>(texture->m_desc.format),
                                 static_cast<int32_t>(texture->GetMemoryUsage() >> 10)});
    return text;
}

bool Image::Apply(FXBase::Node*)
{
    D3D11::Texture* texture = GetTexture();
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    Core::BaseDrawContext* context = device ? device->GetDrawContext() : nullptr;
    if (!texture || !texture->m_textureView || !context || texture->m_desc.width == 0 || texture->m_desc.height == 0)
        return false;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    if (width == 0 || height == 0)
        return false;
    // The whole image stretched over the output's viewport, as it is: an
    // opaque picture, not blended with what was drawn before.
    constexpr int32_t kOpaque = -1;
    context->m_transform.SetIdentity();
    context->SetScreenRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    context->SetScissorRect(int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height));
    context->DrawTexture(texture, Core::Vector2(0.0f, 0.0f), Core::Vector2(float(width), float(height)),
                         Core::Vector2(0.0f, 0.0f), Core::Vector2(float(texture->m_desc.width), float(texture->m_desc.height)),
                         Core::Colour(1.0f, 1.0f, 1.0f, 1.0f), kOpaque);
    return true;
}

void Image::GenerateMipMaps()
{
    // As many levels as the texture's size allows.
    if (D3D11::Texture* texture = GetTexture())
        texture->GenerateMipMaps(32);
}

void Image::ReplaceTexture(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view)
{
    if (D3D11::Texture* existing = GetTexture())
    {
        (void)existing->Replace(texture, view);
        return;
    }
    auto made = Core::MakeRefAdopted(new D3D11::Texture);
    if (made->Replace(texture, view))
        (void)SetTexture(made.Get());
}

void Image::ReleaseTexture()
{
    if (D3D11::Texture* texture = GetTexture())
        (void)texture->Replace(nullptr, nullptr);
}

void Image::UpdateThumbnail()
{
    m_thumbnail.Clear();
    D3D11::Texture* texture = GetTexture();
    std::vector<uint32_t> pixels;
    if (!texture || !RenderThumbnail(*texture, kThumbnailSize, pixels))
        return;
    m_thumbnail.Allocate(kThumbnailSize, kThumbnailSize);
    std::memcpy(m_thumbnail.GetPixels(), pixels.data(), pixels.size() * sizeof(uint32_t));
    m_thumbnail.BuildBitmap();
}

// ---- Importer --------------------------------------------------------------------------

LoadImage::LoadImage() = default;

LoadImage::~LoadImage() = default;

Core::Ref<FXBase::Image> LoadImage::CreateResource()
{
    return Core::Ref<FXBase::Image>(new Image(this), Core::AdoptRef);
}

Core::Ref<D3D11::Texture> LoadImage::LoadTexture(const std::string& path)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    if (!texture->LoadFromFile(path))
    {
        HM_ERROR() << "unable to load texture: " << path;
        return {};
    }
    return texture;
}

} // namespace Halvenmark::FwdFX
