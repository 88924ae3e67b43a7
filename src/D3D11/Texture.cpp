#include "D3D11/Texture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Core/Renderer/BMPLoader.h"
#include "Core/Renderer/EXRLoader.h"
#include "Core/Renderer/PNGLoader.h"
#include "Core/System/FileStream.h"
#include "Core/System/LogMessage.h"
#include "Core/System/MemStream.h"
#include "Core/System/StringUtils.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/GenerateMipMaps.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ResourceViews.h"
#include "D3D11/RgbeImageReader.h"
#include "D3D11/TGALoader.h"
#include "D3D11/TextureFileLoader.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

Texture::Texture()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

Texture::~Texture()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_levelShaderViews.clear();
    m_levelRenderTargetViews.clear();
    m_textureView = nullptr;
    m_multisampleView = nullptr;
    m_unorderedAccessView = nullptr;
    m_texture = nullptr;
}

bool Texture::Refuse(const char* text)
{
    HM_REPORT(Core::Assert, "m_texture == 0") << text;
    return false;
}

uint32_t Texture::BytesPerPixel(Format format)
{
    switch (format)
    {
    case Format::R32G32B32A32_Float: return 16;
    case Format::R16G16B16A16_Float:
    case Format::R32G32_Float: return 8;
    case Format::R16_Float: return 2;
    case Format::R8_Unorm: return 1;
    default: return 4;
    }
}

uint64_t Texture::GetMemoryUsage()
{
    return uint64_t(m_desc.width) * m_desc.height * std::max(1u, m_desc.sampleDesc.count) *
           BytesPerPixel(m_desc.format);
}

bool Texture::Create(uint32_t width, uint32_t height, uint32_t mipLevels, Format format, bool dynamic,
                     const void* initialData, uint32_t rowPitch, Format viewFormat, bool unorderedAccess,
                     Format uavFormat)
{
    if (m_texture)
        return Refuse();
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = mipLevels;
    desc.arraySize = 1;
    desc.format = format;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.usage = dynamic ? Usage::Dynamic : Usage::Default;
    desc.cpuAccessFlags = dynamic ? CpuAccess::Write : 0;
    desc.bindFlags = BindFlag::ShaderResource;
    if (unorderedAccess)
    {
        // A texture the GPU writes cannot also be mapped for the CPU.
        desc.bindFlags |= BindFlag::UnorderedAccess;
        desc.usage = Usage::Default;
        desc.cpuAccessFlags = 0;
    }
    if (!CreateFromDesc(desc, initialData, rowPitch, viewFormat))
        return false;
    if (unorderedAccess)
        (void)CreateUnorderedAccessView(uavFormat != Format::Unknown ? uavFormat : viewFormat);
    return true;
}

bool Texture::CreateStaging(uint32_t width, uint32_t height, Format format)
{
    if (m_texture)
        return Refuse();
    if (!g_renderDevice || !g_renderDevice->m_device)
        return false;
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = CpuAccess::Read | CpuAccess::Write;
    if (Failed(g_renderDevice->m_device->CreateTexture2D(desc, nullptr, &m_texture)))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << width << "x" << height
                                         << ", fmt: " << uint32_t(format);
        m_texture = nullptr;
        return false;
    }
    m_texture->GetDesc(&m_desc);
    m_name.clear();
    return true;
}

bool Texture::CreateFromDesc(const Texture2DDesc& desc, const void* initialData, uint32_t rowPitch,
                             Format viewFormat)
{
    if (m_texture)
        return Refuse();
    if (!g_renderDevice || !g_renderDevice->m_device || g_renderDevice->m_device->GetDeviceRemovedReason() != kOk)
        return false;
    SubresourceData data;
    data.sysMem = initialData;
    data.sysMemPitch = rowPitch;
    data.sysMemSlicePitch = 0;
    if (Failed(g_renderDevice->m_device->CreateTexture2D(desc, initialData ? &data : nullptr, &m_texture)))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << desc.width << "x" << desc.height
                                         << ", fmt: " << uint32_t(desc.format);
        m_texture = nullptr;
        return false;
    }
    m_texture->GetDesc(&m_desc);
    m_name.clear();
    (void)CreateViews(viewFormat);
    return true;
}

bool Texture::CreateViews(Format viewFormat)
{
    const ShaderViewSlot slot = CheckShaderViewSlot(bool(m_texture), bool(m_textureView), m_desc.bindFlags);
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    const Format format = viewFormat != Format::Unknown ? viewFormat : m_desc.format;
    ShaderResourceViewDesc viewDesc;
    viewDesc.format = format;
    if (m_desc.sampleDesc.count <= 1)
    {
        viewDesc.viewDimension = SrvDimension::Texture2D;
        viewDesc.texture2D.mostDetailedMip = 0;
        viewDesc.texture2D.mipLevels = m_desc.mipLevels;
        if (Failed(g_renderDevice->m_device->CreateShaderResourceView(m_texture.Get(), &viewDesc, &m_textureView)))
        {
            m_textureView = nullptr;
            return false;
        }
    }
    else
    {
        viewDesc.viewDimension = SrvDimension::Texture2DMS;
        if (Failed(g_renderDevice->m_device->CreateShaderResourceView(m_texture.Get(), &viewDesc,
                                                                      &m_multisampleView)))
            m_multisampleView = nullptr;
    }
    m_viewFormat = format;
    if (m_desc.mipLevels > 1)
    {
        m_levelShaderViews.clear();
        m_levelShaderViews.resize(m_desc.mipLevels);
        for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
            (void)CreateLevelShaderView(level, viewFormat);
    }
    return true;
}

bool Texture::CreateLevelShaderView(uint32_t level, Format format)
{
    const ShaderViewSlot slot = CheckLevelShaderViewSlot(bool(m_texture), m_desc.bindFlags, level, m_desc.mipLevels,
                                                         m_levelShaderViews);
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    ShaderResourceViewDesc viewDesc;
    viewDesc.format = format != Format::Unknown ? format : m_desc.format;
    viewDesc.viewDimension = SrvDimension::Texture2D;
    viewDesc.texture2D.mostDetailedMip = level;
    viewDesc.texture2D.mipLevels = 1;
    Core::Ref<ShaderResourceView> view;
    if (Failed(g_renderDevice->m_device->CreateShaderResourceView(m_texture.Get(), &viewDesc, &view)))
        return false;
    m_levelShaderViews[level] = view;
    return true;
}

bool Texture::CreateUnorderedAccessView(Format format)
{
    if (!m_texture)
        return false;
    if (m_unorderedAccessView)
    {
        HM_REPORT(Core::Assert, "m_unorderedAccessView == 0") << "uav already created";
        return false;
    }
    if (!(m_desc.bindFlags & BindFlag::UnorderedAccess))
        return true;
    if (format == Format::Unknown)
        format = m_desc.format;
    // Block-compressed texels are written as one 8-byte element per block.
    if (format == Format::BC1_Unorm)
        format = Format::R32G32_Uint;
    UnorderedAccessViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.viewDimension = UavDimension::Texture2D;
    viewDesc.texture2D.mipSlice = 0;
    if (Failed(g_renderDevice->m_device->CreateUnorderedAccessView(m_texture.Get(), &viewDesc,
                                                                   &m_unorderedAccessView)))
    {
        m_unorderedAccessView = nullptr;
        return false;
    }
    m_uavFormat = format;
    return true;
}

bool Texture::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t mipLevels, Format format,
                                 Format viewFormat)
{
    if (m_texture)
        return Refuse("texture already created");
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = mipLevels;
    desc.format = format;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget;
    desc.miscFlags = mipLevels > 1 ? ResourceMisc::GenerateMips : 0;
    if (!CreateFromDesc(desc, nullptr, 0, viewFormat))
        return false;
    return CreateLevelRenderTargets(format);
}

bool Texture::CreateLevelRenderTargets(Format format)
{
    m_levelRenderTargetViews.clear();
    for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
    {
        RenderTargetViewDesc viewDesc;
        viewDesc.format = format;
        viewDesc.viewDimension = RtvDimension::Texture2D;
        viewDesc.texture2D.mipSlice = level;
        Core::Ref<RenderTargetView> view;
        if (Failed(g_renderDevice->m_device->CreateRenderTargetView(m_texture.Get(), &viewDesc, &view)))
            return false;
        Texture2DDesc levelDesc = m_desc;
        levelDesc.width = std::max(1u, m_desc.width >> level);
        levelDesc.height = std::max(1u, m_desc.height >> level);
        Core::Ref<RenderTarget> target(new RenderTarget, Core::AdoptRef);
        (void)target->Create(view.Get(), levelDesc);
        // The texture counts its own memory; its level targets are not
        // separate listeners.
        g_renderDevice->RemoveListener(target.Get());
        if (target->m_texture)
            g_renderDevice->RemoveListener(target->m_texture.Get());
        m_levelRenderTargetViews.push_back(target);
    }
    return true;
}

bool Texture::Wrap(Texture2D* texture)
{
    if (m_texture)
        return Refuse();
    m_texture.Reset(texture, Core::AdoptRef);
    if (m_texture)
        m_texture->GetDesc(&m_desc);
    return true;
}

bool Texture::Replace(Texture2D* texture, ShaderResourceView* view)
{
    if (!m_levelShaderViews.empty())
        HM_REPORT(Core::Assert, "m_levelShaderViews.size() == 0") << "";
    if (!m_levelRenderTargetViews.empty())
        HM_REPORT(Core::Assert, "m_levelRenderTargetViews.size() == 0") << "";
    m_levelShaderViews.clear();
    m_levelRenderTargetViews.clear();
    m_unorderedAccessView = nullptr;
    m_textureView = nullptr;
    m_texture = nullptr;
    m_texture.Reset(texture, Core::AdoptRef);
    if (m_texture)
        m_texture->GetDesc(&m_desc);
    m_textureView.Reset(view, Core::AdoptRef);
    return true;
}

bool Texture::LoadFromMemory(const void* bytes, uint64_t count)
{
    if (m_texture)
        return Refuse();
    TextureFileImage image;
    if (!ReadTextureFileInfo(bytes, count, image))
    {
        HM_REPORT(Core::Assert, "false") << "unable to get texture info from file in memory";
        return false;
    }
    if (!ReadTextureFile(bytes, count, image))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create texture from file in memory";
        return false;
    }
    if (!g_renderDevice || !g_renderDevice->m_device)
        return false;
    Texture2DDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    desc.format = image.format;
    desc.bindFlags = BindFlag::ShaderResource;
    SubresourceData data;
    data.sysMem = image.pixels.data();
    data.sysMemPitch = image.rowPitch;
    if (Failed(g_renderDevice->m_device->CreateTexture2D(desc, &data, &m_texture)))
    {
        m_texture = nullptr;
        HM_REPORT(Core::Assert, "false") << "unable to create texture from file in memory";
        return false;
    }
    m_texture->GetDesc(&m_desc);
    m_name.clear();
    (void)CreateViews(Format::Unknown);
    return true;
}

namespace {

// Texture files are read whole before decoding: a bound on what one may ask
// for, far above any real texture.
constexpr uint64_t kMaxTextureFileBytes = 1ull << 31;

Format PngFormat(uint32_t bitsPerPixel, uint32_t channels)
{
    if (bitsPerPixel == 8 && channels == 1)
        return Format::R8_Unorm;
    if (bitsPerPixel == 16 && channels == 1)
        return Format::R16_Unorm;
    if (bitsPerPixel == 16 && channels == 2)
        return Format::R8G8_Unorm;
    if (bitsPerPixel == 32 && channels == 2)
        return Format::R16G16_Unorm;
    if (bitsPerPixel == 64 && channels == 4)
        return Format::R16G16B16A16_Unorm;
    return Format::R8G8B8A8_Unorm;
}

} // namespace

bool Texture::LoadExr(Core::MemStream& stream)
{
    Core::EXRLoader loader;
    if (!loader.Load(stream))
        return false;
    int indices[4] = {-1, -1, -1, -1};
    int widest = Core::EXRLoader::kUInt;
    const int found = loader.GetChannelIndices(indices, widest);
    if (found == 0)
        return false;
    const uint32_t width = uint32_t(loader.GetWidth());
    const uint32_t height = uint32_t(loader.GetHeight());
    const uint32_t elementSize = widest == Core::EXRLoader::kHalf ? 2 : 4;
    if (found == 1)
    {
        const Format format = widest == Core::EXRLoader::kUInt   ? Format::R32_Uint
                              : widest == Core::EXRLoader::kHalf ? Format::R16_Float
                                                                 : Format::R32_Float;
        int channel = -1;
        for (int index : indices)
            channel = index >= 0 ? index : channel;
        std::vector<uint8_t> buffer(size_t(width) * height * elementSize);
        loader.CopyChannel(buffer.data(), channel, int(elementSize), elementSize, 0);
        return Create(width, height, 1, format, false, buffer.data(), width * elementSize);
    }
    const Format format = widest == Core::EXRLoader::kUInt   ? Format::R32G32B32A32_Uint
                          : widest == Core::EXRLoader::kHalf ? Format::R16G16B16A16_Float
                                                             : Format::R32G32B32A32_Float;
    // Missing channels read 0.
    std::vector<uint8_t> buffer(size_t(width) * height * 4 * elementSize, 0);
    loader.GetInterleaved(buffer.data(), 0);
    return Create(width, height, 1, format, false, buffer.data(), width * 4 * elementSize);
}

bool Texture::LoadFromFile(const std::string& path)
{
    if (m_texture)
        return Refuse();
    // Through the file streams, so that textures resolve through the search
    // paths and the mounted project archive like every other asset.
    Core::FileStream file;
    if (!file.Open(path))
    {
        HM_REPORT(Core::Assert, "false") << "unable to open texure: " << path;
        return false;
    }
    const uint64_t size = file.GetSize();
    if (size > kMaxTextureFileBytes)
    {
        HM_ERROR() << "Texture.LoadFromFile: " << path << " is too large (" << size << " bytes)";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), size) != size)
    {
        HM_ERROR() << "Texture.LoadFromFile: could not read " << path;
        return false;
    }
    file.Close();
    Core::MemStream stream;
    (void)stream.Open(bytes.data(), bytes.size(), 0);

    const std::string extension = Core::GetExtensionFromPath(path);
    bool loaded = false;
    if (Core::CompareNoCase(extension, ".tga") == 0)
    {
        TGALoader loader;
        if (loader.Load(stream))
            loaded = Create(loader.GetWidth(), loader.GetHeight(), 1, Format::R8G8B8A8_Unorm, false,
                            loader.GetPixels(), loader.GetWidth() * 4);
    }
    else if (Core::CompareNoCase(extension, ".bmp") == 0)
    {
        Core::BMPLoader loader;
        if (loader.Load(stream))
            loaded = Create(uint32_t(loader.GetWidth()), uint32_t(loader.GetHeight()), 1, Format::R8G8B8A8_Unorm,
                            false, loader.GetPixels(), uint32_t(loader.GetWidth()) * 4);
    }
    else if (Core::CompareNoCase(extension, ".png") == 0)
    {
        Core::PNGLoader loader;
        if (loader.Load(stream))
            loaded = Create(loader.GetWidth(), loader.GetHeight(), 1,
                            PngFormat(loader.GetBitsPerPixel(), loader.GetChannels()), false, loader.GetPixels(),
                            loader.GetWidth() * loader.GetBitsPerPixel() / 8);
    }
    else if (Core::CompareNoCase(extension, ".hdr") == 0)
    {
        RgbeImage image;
        // A cube cross reads without pixel data and makes no texture.
        if (RgbeImageReader(image, stream) && image.data)
            loaded = Create(image.width, image.height, 1, Format(image.format), false, image.data.get(),
                            uint32_t(image.rowPitch));
    }
    else if (Core::CompareNoCase(extension, ".exr") == 0)
    {
        loaded = LoadExr(stream);
    }
    else
    {
        loaded = LoadFromMemory(bytes.data(), bytes.size());
    }
    if (!loaded || !m_texture)
        return false;
    m_texture->GetDesc(&m_desc);
    m_name = path;
    return true;
}

bool Texture::Lock(uint32_t subresource, TextureMapping& mapping)
{
    if (!m_texture || !g_renderDevice || !g_renderDevice->m_context)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: invalid texture";
        return false;
    }
    MappedSubresource mapped;
    const MapType type = m_desc.usage == Usage::Dynamic ? MapType::WriteDiscard : MapType::Write;
    if (Failed(g_renderDevice->m_context->Map(m_texture.Get(), subresource, type, 0, &mapped)) || !mapped.data)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: lock failed";
        return false;
    }
    mapping.data = mapped.data;
    mapping.rowPitch = mapped.rowPitch;
    return true;
}

bool Texture::LockRead(uint32_t subresource, TextureMapping& mapping, bool wait)
{
    if (!m_texture || !g_renderDevice || !g_renderDevice->m_context)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: invalid texture";
        return false;
    }
    MappedSubresource mapped;
    const HResult hr = g_renderDevice->m_context->Map(m_texture.Get(), subresource, MapType::Read,
                                                      wait ? 0 : MapFlag::DoNotWait, &mapped);
    if (hr == kErrorWasStillDrawing && !wait)
    {
        mapping = TextureMapping{};
        return true;
    }
    if (Failed(hr) || !mapped.data)
        return false;
    mapping.data = mapped.data;
    mapping.rowPitch = mapped.rowPitch;
    return true;
}

bool Texture::Unlock(uint32_t subresource)
{
    if (!m_texture || !g_renderDevice || !g_renderDevice->m_context)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Unlock: invalid texture";
        return false;
    }
    g_renderDevice->m_context->Unmap(m_texture.Get(), subresource);
    return true;
}

bool Texture::ClearUAVUint(uint32_t value)
{
    if (!m_unorderedAccessView || !g_renderDevice || !g_renderDevice->m_context)
        return false;
    const uint32_t values[4] = {value, value, value, value};
    g_renderDevice->m_context->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
    return true;
}

bool Texture::ClearUAVFloat(const float values[4])
{
    if (!m_unorderedAccessView || !g_renderDevice || !g_renderDevice->m_context)
        return false;
    g_renderDevice->m_context->ClearUnorderedAccessViewFloat(m_unorderedAccessView.Get(), values);
    return true;
}

} // namespace Halvenmark::D3D11

namespace Halvenmark::D3D11 {

namespace {

// Channel layout of the formats the filtered copy resamples: 8-bit
// normalised or 32-bit float channels.
bool ResampleLayout(Format format, uint32_t& channels, bool& isFloat)
{
    switch (format)
    {
    case Format::R8G8B8A8_Unorm: case Format::R8G8B8A8_Unorm_Srgb: case Format::B8G8R8A8_Unorm:
    case Format::B8G8R8X8_Unorm: channels = 4; isFloat = false; return true;
    case Format::R8G8_Unorm: channels = 2; isFloat = false; return true;
    case Format::R8_Unorm: case Format::A8_Unorm: channels = 1; isFloat = false; return true;
    case Format::R32G32B32A32_Float: channels = 4; isFloat = true; return true;
    case Format::R32G32_Float: channels = 2; isFloat = true; return true;
    case Format::R32_Float: channels = 1; isFloat = true; return true;
    default: return false;
    }
}

// Reads one subresource through a staging copy into tightly packed rows.
bool ReadLevel(Device* device, DeviceContext* context, Texture2D* texture, const Texture2DDesc& desc,
               uint32_t subresource, uint32_t width, uint32_t height, uint32_t texelBytes, std::vector<uint8_t>& out)
{
    Texture2DDesc stagingDesc;
    stagingDesc.width = width;
    stagingDesc.height = height;
    stagingDesc.format = desc.format;
    stagingDesc.usage = Usage::Staging;
    stagingDesc.cpuAccessFlags = CpuAccess::Read;
    Core::Ref<Texture2D> staging;
    if (Failed(device->CreateTexture2D(stagingDesc, nullptr, &staging)))
        return false;
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, subresource, nullptr);
    MappedSubresource mapped;
    if (Failed(context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)) || !mapped.data)
        return false;
    out.resize(size_t(width) * height * texelBytes);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&out[size_t(y) * width * texelBytes], static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                    size_t(width) * texelBytes);
    context->Unmap(staging.Get(), 0);
    return true;
}

float Sample(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y, uint32_t channel,
             uint32_t channels, bool isFloat)
{
    const size_t index = (size_t(y) * width + x) * channels + channel;
    if (!isFloat)
        return pixels[index] / 255.0f;
    float value;
    std::memcpy(&value, &pixels[index * 4], 4);
    return value;
}

} // namespace

bool Texture::LoadFromTexture(Texture* source)
{
    const bool present = source && source->m_texture && m_texture && g_renderDevice && g_renderDevice->m_context &&
                         g_renderDevice->m_device;
    if (present && source->m_desc.width == m_desc.width && source->m_desc.height == m_desc.height &&
        source->m_desc.format == m_desc.format && source->m_desc.mipLevels == m_desc.mipLevels &&
        source->m_desc.arraySize == m_desc.arraySize && source->m_desc.sampleDesc.count == m_desc.sampleDesc.count)
    {
        g_renderDevice->m_context->CopyResource(m_texture.Get(), source->m_texture.Get());
        return true;
    }
    // Otherwise every level and array element is resampled linearly on the
    // CPU; both textures must share a format of 8-bit or float channels and
    // the destination must be writable by the context.
    uint32_t channels = 0;
    bool isFloat = false;
    bool ok = present && source->m_desc.format == m_desc.format && ResampleLayout(m_desc.format, channels, isFloat) &&
              m_desc.usage == Usage::Default && source->m_desc.sampleDesc.count <= 1 &&
              m_desc.sampleDesc.count <= 1;
    const uint32_t texelBytes = channels * (isFloat ? 4 : 1);
    Device* device = ok ? g_renderDevice->m_device.Get() : nullptr;
    DeviceContext* context = ok ? g_renderDevice->m_context.Get() : nullptr;
    for (uint32_t element = 0; ok && element < m_desc.arraySize; ++element)
    {
        const uint32_t sourceElement = std::min(element, source->m_desc.arraySize - 1);
        for (uint32_t level = 0; ok && level < m_desc.mipLevels; ++level)
        {
            const uint32_t sourceLevel = std::min(level, source->m_desc.mipLevels - 1);
            const uint32_t sw = std::max(1u, source->m_desc.width >> sourceLevel);
            const uint32_t sh = std::max(1u, source->m_desc.height >> sourceLevel);
            const uint32_t dw = std::max(1u, m_desc.width >> level);
            const uint32_t dh = std::max(1u, m_desc.height >> level);
            std::vector<uint8_t> in;
            ok = ReadLevel(device, context, source->m_texture.Get(), source->m_desc,
                           sourceElement * source->m_desc.mipLevels + sourceLevel, sw, sh, texelBytes, in);
            if (!ok)
                break;
            std::vector<uint8_t> out(size_t(dw) * dh * texelBytes);
            for (uint32_t y = 0; y < dh; ++y)
            {
                const float fy = std::clamp((y + 0.5f) * sh / dh - 0.5f, 0.0f, float(sh - 1));
                const uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, sh - 1);
                const float ty = fy - float(y0);
                for (uint32_t x = 0; x < dw; ++x)
                {
                    const float fx = std::clamp((x + 0.5f) * sw / dw - 0.5f, 0.0f, float(sw - 1));
                    const uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, sw - 1);
                    const float tx = fx - float(x0);
                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        const float top = Sample(in, sw, x0, y0, c, channels, isFloat) * (1 - tx) +
                                          Sample(in, sw, x1, y0, c, channels, isFloat) * tx;
                        const float bottom = Sample(in, sw, x0, y1, c, channels, isFloat) * (1 - tx) +
                                             Sample(in, sw, x1, y1, c, channels, isFloat) * tx;
                        const float value = top * (1 - ty) + bottom * ty;
                        const size_t index = (size_t(y) * dw + x) * channels + c;
                        if (isFloat)
                            std::memcpy(&out[index * 4], &value, 4);
                        else
                            out[index] = uint8_t(std::clamp(value * 255.0f + 0.5f, 0.0f, 255.0f));
                    }
                }
            }
            context->UpdateSubresource(m_texture.Get(), element * m_desc.mipLevels + level, nullptr, out.data(),
                                       dw * texelBytes, 0);
        }
    }
    if (!ok)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.LoadFromTexture failed";
        return false;
    }
    return true;
}

void Texture::GenerateMipMaps(uint32_t maxLevels)
{
    if (!m_texture || m_desc.mipLevels > 1 || m_desc.width <= 4 || m_desc.height <= 4)
        return;
    if (m_unorderedAccessView)
    {
        HM_REPORT(Core::Warning, "") << "GenerateMipMaps: can't generate mips for textures with UAVs.";
        return;
    }
    const uint32_t format = uint32_t(m_desc.format);
    if ((format >= 70 && format <= 84) || (format >= 94 && format <= 99))
        return;
    if (!m_mipGenerator)
        m_mipGenerator = Core::MakeRefAdopted(new D3D11::GenerateMipMaps);
    // Level targets drawing into the old texture would be left behind by
    // the swap: a texture that has them gets a render-targetable chain and
    // its targets made again on it.
    const bool hasLevelTargets = !m_levelRenderTargetViews.empty();
    const Format levelTargetFormat = hasLevelTargets ? m_levelRenderTargetViews[0]->m_viewDesc.format : m_desc.format;
    Core::Ref<Texture> generated = m_mipGenerator->Generate(this, maxLevels, hasLevelTargets);
    if (!generated || !generated->m_texture)
        return;
    Core::Ref<Texture2D> texture = generated->m_texture;
    generated = nullptr;
    m_textureView = nullptr;
    m_multisampleView = nullptr;
    m_levelShaderViews.clear();
    m_texture = texture;
    m_texture->GetDesc(&m_desc);
    (void)CreateViews(m_desc.format);
    if (hasLevelTargets)
        (void)CreateLevelRenderTargets(levelTargetFormat);
}

} // namespace Halvenmark::D3D11
