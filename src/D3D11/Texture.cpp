/*
 * Creates, loads, maps, copies and swaps a GPU texture together with the views that shaders and
 * render targets use. The creating and loading methods work on an empty object and end in
 * CreateFromDesc or AdoptCreated, which read the real descriptor back into m_desc before
 * CreateViews builds from it. Files are sorted by extension or content to a reader whose pixels go
 * to Create, or to the general loader. Lock and Unlock come in pairs, which TextureWriteLease ties
 * to an object's lifetime. GenerateMipMaps replaces the texture under the same object and rebuilds
 * its views.
 */
#include "D3D11/Texture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Core/Image/BMPLoader.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/PNGLoader.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/GenerateMipMaps.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ResourceViews.h"
#include "D3D11/Files/RgbeImageReader.h"
#include "D3D11/Files/TGALoader.h"
#include "D3D11/Files/TextureFileLoader.h"
#include "D3D11/TextureResample.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

// Registration follows the object's lifetime, not the GPU texture's, so an empty Texture is a
// listener too.
Texture::Texture()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

Texture::~Texture()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    ReleaseAll();
}

// Reports and returns false, so that a creating method can end with `return Refuse()` and leave
// the existing texture untouched.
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
    // Formats not listed count as 4 bytes, so for those the memory figure is an estimate.
    default: return 4;
    }
}

uint64_t Texture::GetMemoryUsage()
{
    // Widened before multiplying: 16384 x 16384 texels of 16 bytes are 2^32 bytes, one more than
    // 32 bits can hold. Further mip levels and array slices are not counted.
    return uint64_t(m_desc.width) * m_desc.height * std::max(1u, m_desc.sampleDesc.count) *
           BytesPerPixel(m_desc.format);
}

// Fills in a descriptor for a single 2D texture and leaves the making of it, with its shader
// views, to CreateFromDesc. The unordered access view comes last, because it needs the finished
// texture.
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
    if (!unorderedAccess)
        return true;
    // The format falls back in two stages: uavFormat, then viewFormat, and if both are Unknown
    // CreateUnorderedAccessView takes the texture's own.
    const Format requested = uavFormat != Format::Unknown ? uavFormat : viewFormat;
    if (CreateUnorderedAccessView(requested))
        return true;
    // Asked to be written by shaders and cannot be: as much a failure as a
    // texture without its shader view.
    HM_REPORT(Core::Assert, "false") << "unable to create unordered access view " << width << "x" << height
                                     << ", fmt: " << uint32_t(format)
                                     << ", uav fmt: " << uint32_t(requested != Format::Unknown ? requested : format);
    // Drops the texture and the shader views already made, so that the object is empty again and a
    // later Create is not refused.
    ReleaseAll();
    return false;
}

// Makes a texture for moving data between CPU and GPU. D3D11 lets a staging resource be bound to
// no pipeline stage, hence the zero bind flags and no call to CreateViews.
bool Texture::CreateStaging(uint32_t width, uint32_t height, Format format)
{
    if (m_texture)
        return Refuse();
    if (!GpuDevice())
        return false;
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = CpuAccess::Read | CpuAccess::Write;
    if (Failed(GpuDevice()->CreateTexture2D(desc, nullptr, &m_texture)))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << width << "x" << height
                                         << ", fmt: " << uint32_t(format);
        // Keeps the object empty after a failure, which is the state the creating methods test
        // for.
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
    // A removed device is caught up front, so creation on it fails without a report.
    if (!GpuDevice() || GpuDevice()->GetDeviceRemovedReason() != kOk)
        return false;
    // One entry describes one subresource, and D3D11 reads an entry for each level of each slice.
    // Initial data therefore fits only a texture with one level and one slice.
    SubresourceData data;
    data.sysMem = initialData;
    data.sysMemPitch = rowPitch;
    data.sysMemSlicePitch = 0;
    if (Failed(GpuDevice()->CreateTexture2D(desc, initialData ? &data : nullptr, &m_texture)))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << desc.width << "x" << desc.height
                                         << ", fmt: " << uint32_t(desc.format);
        m_texture = nullptr;
        return false;
    }
    return AdoptCreated(viewFormat);
}

bool Texture::AdoptCreated(Format viewFormat)
{
    // Read back from the texture because CreateViews works from m_desc, not from the descriptor
    // that was asked for.
    m_texture->GetDesc(&m_desc);
    m_name.clear();
    if (CreateViews(viewFormat))
        return true;
    // A texture that shaders cannot read is of no use to its caller: the
    // creation fails as a whole and leaves nothing behind.
    HM_REPORT(Core::Assert, "false") << "unable to create texture view " << m_desc.width << "x" << m_desc.height
                                     << ", fmt: " << uint32_t(m_desc.format) << ", view fmt: "
                                     << uint32_t(viewFormat != Format::Unknown ? viewFormat : m_desc.format);
    // Comes after the report, which still reads m_desc.
    ReleaseAll();
    return false;
}

// Returns the object to its empty state. In D3D11 a view keeps its resource alive, so the
// texture's memory is not freed until all the views are gone too.
void Texture::ReleaseAll()
{
    m_levelShaderViews.clear();
    m_levelRenderTargetViews.clear();
    m_textureView = nullptr;
    m_multisampleView = nullptr;
    m_unorderedAccessView = nullptr;
    m_texture = nullptr;
    m_desc = ZeroTexture2DDesc();
    m_viewFormat = Format::Unknown;
    m_uavFormat = Format::Unknown;
}

namespace {

// A view of `mipCount` levels from `firstMip` with the dimension the
// texture's shape asks for: cube maps are sampled as cubes, other arrays as
// arrays, multisampled textures per sample.
ShaderResourceViewDesc ShapedViewDesc(const Texture2DDesc& desc, Format format, uint32_t firstMip, uint32_t mipCount)
{
    ShaderResourceViewDesc viewDesc;
    viewDesc.format = format;
    const bool multisampled = desc.sampleDesc.count > 1;
    // A cube needs whole sets of six faces and one sample per texel; anything else with the cube
    // flag is viewed as an array or a multisampled texture.
    const bool cube = (desc.miscFlags & ResourceMisc::TextureCube) != 0 && desc.arraySize % 6 == 0 && !multisampled;
    if (cube && desc.arraySize > 6)
    {
        viewDesc.viewDimension = SrvDimension::TextureCubeArray;
        viewDesc.textureCubeArray.mostDetailedMip = firstMip;
        viewDesc.textureCubeArray.mipLevels = mipCount;
        // Counted in cubes, not faces: an array of 12 slices gives 2.
        viewDesc.textureCubeArray.numCubes = desc.arraySize / 6;
    }
    else if (cube)
    {
        viewDesc.viewDimension = SrvDimension::TextureCube;
        viewDesc.textureCube.mostDetailedMip = firstMip;
        viewDesc.textureCube.mipLevels = mipCount;
    }
    else if (multisampled)
    {
        viewDesc.viewDimension = desc.arraySize > 1 ? SrvDimension::Texture2DMSArray : SrvDimension::Texture2DMS;
        // Matters only to the array form; a plain multisampled view has no fields to set. There
        // are no mip fields either, as a multisampled texture has a single level.
        viewDesc.texture2DMSArray.arraySize = desc.arraySize;
    }
    else if (desc.arraySize > 1)
    {
        viewDesc.viewDimension = SrvDimension::Texture2DArray;
        viewDesc.texture2DArray.mostDetailedMip = firstMip;
        viewDesc.texture2DArray.mipLevels = mipCount;
        viewDesc.texture2DArray.arraySize = desc.arraySize;
    }
    else
    {
        viewDesc.viewDimension = SrvDimension::Texture2D;
        viewDesc.texture2D.mostDetailedMip = firstMip;
        viewDesc.texture2D.mipLevels = mipCount;
    }
    return viewDesc;
}

} // namespace

// Makes the view of the whole texture and, when there are several levels, one view for each level.
// The slot check refuses to overwrite an existing view, so code that swaps the texture must clear
// the old views first.
bool Texture::CreateViews(Format viewFormat)
{
    const ShaderViewSlot slot = CheckShaderViewSlot(bool(m_texture), bool(m_textureView), m_desc.bindFlags);
    // A texture not meant for sampling needs no view and counts as success; whatever else keeps
    // the slot from being free is a failure.
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    const Format format = viewFormat != Format::Unknown ? viewFormat : m_desc.format;
    const ShaderResourceViewDesc viewDesc = ShapedViewDesc(m_desc, format, 0, m_desc.mipLevels);
    // A multisampled texture has only its per-sample view.
    Core::Ref<ShaderResourceView>& view = m_desc.sampleDesc.count <= 1 ? m_textureView : m_multisampleView;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &viewDesc, &view)))
    {
        view = nullptr;
        return false;
    }
    // Holds the format actually used, never the Unknown that stands for the texture's own.
    m_viewFormat = format;
    bool levelsMade = true;
    if (m_desc.mipLevels > 1)
    {
        m_levelShaderViews.clear();
        // Sized with empty entries before the loop, since CreateLevelShaderView stores by index.
        m_levelShaderViews.resize(m_desc.mipLevels);
        for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
            levelsMade = CreateLevelShaderView(level, viewFormat) && levelsMade;
    }
    return levelsMade;
}

// Makes a view of one mip level alone, so that a shader can read that level by itself. The entry
// is filled only on success; after a failure it stays as it was.
bool Texture::CreateLevelShaderView(uint32_t level, Format format)
{
    const ShaderViewSlot slot = CheckLevelShaderViewSlot(bool(m_texture), m_desc.bindFlags, level, m_desc.mipLevels,
                                                         m_levelShaderViews);
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    const ShaderResourceViewDesc viewDesc =
        ShapedViewDesc(m_desc, format != Format::Unknown ? format : m_desc.format, level, 1);
    Core::Ref<ShaderResourceView> view;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &viewDesc, &view)))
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
    // Nothing to make for a texture without the flag, which counts as success, as it does for
    // shader views.
    if (!(m_desc.bindFlags & BindFlag::UnorderedAccess))
        return true;
    if (format == Format::Unknown)
        format = m_desc.format;
    // Block-compressed texels are written as one 8-byte element per block.
    if (format == Format::BC1_Unorm)
        format = Format::R32G32_Uint;
    // The view covers mip level 0 only.
    UnorderedAccessViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.viewDimension = UavDimension::Texture2D;
    viewDesc.texture2D.mipSlice = 0;
    if (Failed(GpuDevice()->CreateUnorderedAccessView(m_texture.Get(), &viewDesc, &m_unorderedAccessView)))
    {
        m_unorderedAccessView = nullptr;
        return false;
    }
    // Stores the format after the fallback and the block-compressed substitution, so it can differ
    // from the one passed in.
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
    // D3D11 asks for this flag, along with both bind flags above, before it will generate mips for
    // a texture.
    desc.miscFlags = mipLevels > 1 ? ResourceMisc::GenerateMips : 0;
    if (!CreateFromDesc(desc, nullptr, 0, viewFormat))
        return false;
    // Drawing goes through `format` while shaders read through viewFormat, so the two may
    // interpret the same texels differently.
    return CreateLevelRenderTargets(format);
}

bool Texture::CreateLevelRenderTargets(Format format)
{
    // GenerateMipMaps calls this again after a swap, so targets that draw into the previous
    // texture must go first.
    m_levelRenderTargetViews.clear();
    for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
    {
        RenderTargetViewDesc viewDesc;
        viewDesc.format = format;
        viewDesc.viewDimension = RtvDimension::Texture2D;
        viewDesc.texture2D.mipSlice = level;
        Core::Ref<RenderTargetView> view;
        if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), &viewDesc, &view)))
            return false;
        Texture2DDesc levelDesc = m_desc;
        // Each target is told its own level's size. Level 7 of a 256 x 64 texture is 2 x 1: 64 >>
        // 7 is 0 and is raised to 1.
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

// Takes over the caller's reference without adding one. If the object already holds a texture the
// call is refused and the reference stays with the caller. No views are made, and a null pointer
// leaves the object empty but still returns true.
bool Texture::Wrap(Texture2D* texture)
{
    if (m_texture)
        return Refuse();
    m_texture.Reset(texture, Core::AdoptRef);
    if (m_texture)
        m_texture->GetDesc(&m_desc);
    return true;
}

// Swaps in another texture and its view, taking over one reference to each. Views of single levels
// belong to the old texture, so finding some is reported, and they are dropped before the swap
// goes on.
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

namespace {

// Texture files are read whole before decoding: a bound on what one may ask
// for, far above any real texture.
constexpr uint64_t kMaxTextureFileBytes = 1ull << 31;

// bitsPerPixel covers all channels together, so 16 bits can mean one 16-bit channel or two of 8
// bits, and the channel count decides. Every other combination is read as four 8-bit channels.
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

bool StartsWith(const uint8_t* bytes, uint64_t count, const char* signature, size_t length)
{
    // The length is tested first, so that memcmp does not read past the end of short input.
    return count >= length && std::memcmp(bytes, signature, length) == 0;
}

// A header the TGA reader takes: true colour, uncompressed or run-length
// encoded, with a size. TGA files carry no signature, so this is what tells
// them from bytes of no known kind.
bool LooksLikeTga(const uint8_t* bytes, uint64_t count)
{
    constexpr uint64_t kHeaderBytes = 18;
    // The checks below read as far as byte 16, so shorter input has to be turned away here.
    if (count < kHeaderBytes)
        return false;
    const uint8_t colourMapType = bytes[1];
    const uint8_t imageType = bytes[2];
    // Sizes are stored low byte first: bytes 0 and 2 give 0 + 2 * 256 = 512.
    const uint32_t width = bytes[12] | uint32_t(bytes[13]) << 8;
    const uint32_t height = bytes[14] | uint32_t(bytes[15]) << 8;
    const uint8_t bits = bytes[16];
    return colourMapType == 0 && (imageType == 2 || imageType == 10) && width > 0 && height > 0 &&
           (bits == 24 || bits == 32);
}

} // namespace

// The files the engine's own readers take; every other kind goes through
// the general file loader.
enum class ImageFileKind : uint8_t
{
    Tga,
    Bmp,
    Png,
    Hdr,
    Exr,
    // Has no reader: LoadWithReader answers false for it, and LoadFromMemory takes it to the
    // general loader.
    Other,
};

namespace {

// Compares without regard to case, so .PNG and .png pick the same reader. A path with no listed
// extension gives Other.
ImageFileKind KindFromExtension(const std::string& path)
{
    const std::string extension = Core::GetExtensionFromPath(path);
    const std::pair<const char*, ImageFileKind> kinds[] = {
        {".tga", ImageFileKind::Tga}, {".bmp", ImageFileKind::Bmp}, {".png", ImageFileKind::Png},
        {".hdr", ImageFileKind::Hdr}, {".exr", ImageFileKind::Exr}};
    for (const auto& [name, kind] : kinds)
        if (Core::CompareNoCase(extension, name) == 0)
            return kind;
    return ImageFileKind::Other;
}

// Bytes without a name are known by their signatures; a TGA, which has
// none, by a header only its reader takes, and only when no other kind
// claims the bytes.
ImageFileKind KindFromContent(const uint8_t* bytes, uint64_t count)
{
    if (StartsWith(bytes, count, "\x89PNG\r\n\x1a\n", 8))
        return ImageFileKind::Png;
    if (StartsWith(bytes, count, "BM", 2))
        return ImageFileKind::Bmp;
    if (StartsWith(bytes, count, "#?", 2))
        return ImageFileKind::Hdr;
    if (StartsWith(bytes, count, "\x76\x2f\x31\x01", 4))
        return ImageFileKind::Exr;
    // Only whether the general loader knows the bytes matters here; LoadFromMemory reads the
    // information again for itself.
    TextureFileImage probe;
    if (!ReadTextureFileInfo(bytes, count, probe) && LooksLikeTga(bytes, count))
        return ImageFileKind::Tga;
    return ImageFileKind::Other;
}

} // namespace

// Decodes the stream with the reader for its kind and passes the pixels to Create as a texture
// with one level. Each loader is local to its case, so its pixels last until Create has returned.
// False means either that decoding failed or that the texture could not be made.
bool Texture::LoadWithReader(ImageFileKind kind, Core::MemStream& stream)
{
    switch (kind)
    {
    case ImageFileKind::Tga:
    {
        TGALoader loader;
        return loader.Load(stream) && Create(loader.GetWidth(), loader.GetHeight(), 1, Format::R8G8B8A8_Unorm,
                                             false, loader.GetPixels(), loader.GetWidth() * 4);
    }
    case ImageFileKind::Bmp:
    {
        Core::BMPLoader loader;
        return loader.Load(stream) && Create(uint32_t(loader.GetWidth()), uint32_t(loader.GetHeight()), 1,
                                             Format::R8G8B8A8_Unorm, false, loader.GetPixels(),
                                             uint32_t(loader.GetWidth()) * 4);
    }
    case ImageFileKind::Png:
    {
        // The row pitch follows from the bits of a whole pixel: 100 pixels of 64 bits take 800
        // bytes.
        Core::PNGLoader loader;
        return loader.Load(stream) && Create(loader.GetWidth(), loader.GetHeight(), 1,
                                             PngFormat(loader.GetBitsPerPixel(), loader.GetChannels()), false,
                                             loader.GetPixels(), loader.GetWidth() * loader.GetBitsPerPixel() / 8);
    }
    case ImageFileKind::Hdr:
    {
        RgbeImage image;
        // A cube cross reads without pixel data and makes no texture.
        return RgbeImageReader(image, stream) && image.data &&
               Create(image.width, image.height, 1, Format(image.format), false, image.data.get(),
                      uint32_t(image.rowPitch));
    }
    case ImageFileKind::Exr: return LoadExr(stream);
    case ImageFileKind::Other: break;
    }
    return false;
}

// Tries the engine's own readers by signature first and then the general loader, which is the
// route that can make arrays and cube maps. LoadFromFile comes here as well for extensions it does
// not know.
bool Texture::LoadFromMemory(const void* bytes, uint64_t count)
{
    if (m_texture)
        return Refuse();
    const auto* data = static_cast<const uint8_t*>(bytes);
    // Null skips the content test, which would read through the pointer.
    const ImageFileKind kind = data ? KindFromContent(data, count) : ImageFileKind::Other;
    if (kind != ImageFileKind::Other)
    {
        Core::MemStream stream;
        // Only read from: the stream neither owns nor writes the bytes.
        (void)stream.Open(const_cast<uint8_t*>(data), count, 0);
        if (!LoadWithReader(kind, stream) || !m_texture)
        {
            HM_REPORT(Core::Assert, "false") << "unable to create texture from file in memory";
            return false;
        }
        m_texture->GetDesc(&m_desc);
        // Bytes in memory have no path; LoadFromFile sets the name itself afterwards.
        m_name.clear();
        return true;
    }
    TextureFileImage image;
    // Reading the information first separates bytes of no known format from a known file that
    // fails to decode, and each gets its own report.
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
    if (!GpuDevice())
        return false;
    Texture2DDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    // Counts faces for a cube map, so a single cube has 6 slices.
    desc.arraySize = image.arraySize;
    desc.format = image.format;
    desc.bindFlags = BindFlag::ShaderResource;
    desc.miscFlags = image.cube ? ResourceMisc::TextureCube : 0u;
    // One level per slice (a cube's faces are slices), stored one after
    // the other.
    std::vector<SubresourceData> slices(image.arraySize);
    for (uint32_t slice = 0; slice < image.arraySize; ++slice)
    {
        // Faces of 256 x 256 texels at 4 bytes have a slice pitch of 262144, so slice 2 starts at
        // byte 524288.
        slices[slice].sysMem = image.pixels.data() + size_t(slice) * image.slicePitch;
        slices[slice].sysMemPitch = image.rowPitch;
        slices[slice].sysMemSlicePitch = uint32_t(image.slicePitch);
    }
    if (Failed(GpuDevice()->CreateTexture2D(desc, slices.data(), &m_texture)))
    {
        m_texture = nullptr;
        HM_REPORT(Core::Assert, "false") << "unable to create texture from file in memory";
        return false;
    }
    return AdoptCreated(Format::Unknown);
}

// Turns an EXR image into a one-channel texture when it has a single usable channel and into a
// four-channel one otherwise. The element type comes from `widest`, which GetChannelIndices
// updates: half floats take 2 bytes, full floats and unsigned integers 4.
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
        // The one channel found may sit in any of the four slots, so the loop picks the index that
        // is not -1.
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
    // A row of 1920 pixels takes 1920 * 4 * 2 = 15360 bytes with half floats and twice that with
    // 4-byte elements.
    return Create(width, height, 1, format, false, buffer.data(), width * 4 * elementSize);
}

// Opens and reads the file, decodes it and records the path as the name. A known extension wins
// over the content: a file called .png goes to the PNG reader whatever its bytes are, with no
// second try through another reader.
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
    // Tested before reading, so that no buffer of that size is asked for. The limit is 2147483648
    // bytes, and a file of exactly that size still passes.
    if (size > kMaxTextureFileBytes)
    {
        HM_ERROR() << "Texture.LoadFromFile: " << path << " is too large (" << size << " bytes)";
        return false;
    }
    // An archive entry's inflated block is decoded where it lies; only a disk
    // file is read into a buffer of our own.
    std::vector<uint8_t> storage;
    // Refers either to `storage` or to memory belonging to the archive, so `file` and `storage`
    // must both last until decoding is done.
    std::span<const uint8_t> bytes;
    if (!file.ReadRemaining(storage, bytes, kMaxTextureFileBytes))
    {
        HM_ERROR() << "Texture.LoadFromFile: could not read " << path;
        return false;
    }
    // The extension picks the engine's reader; any other file is known by
    // its content.
    const ImageFileKind kind = KindFromExtension(path);
    bool loaded = false;
    if (kind == ImageFileKind::Other)
    {
        loaded = LoadFromMemory(bytes.data(), bytes.size());
    }
    else
    {
        // The readers only read: the block is lent, never written.
        Core::MemStream stream;
        (void)stream.Open(const_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
        loaded = LoadWithReader(kind, stream);
    }
    if (!loaded || !m_texture)
        return false;
    m_texture->GetDesc(&m_desc);
    // Set last, because creating the texture clears the name.
    m_name = path;
    return true;
}

// Maps a subresource for writing; each success must be matched by an Unlock of the same
// subresource. On failure `mapping` is left as it was.
bool Texture::Lock(uint32_t subresource, TextureMapping& mapping)
{
    if (!m_texture || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: invalid texture";
        return false;
    }
    MappedSubresource mapped;
    // D3D11 allows WriteDiscard only on dynamic resources, and it throws the old contents away, so
    // the caller must write everything it needs. Plain Write, as used for staging textures, keeps
    // them.
    const MapType type = m_desc.usage == Usage::Dynamic ? MapType::WriteDiscard : MapType::Write;
    if (Failed(GpuContext()->Map(m_texture.Get(), subresource, type, 0, &mapped)) || !mapped.data)
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: lock failed";
        return false;
    }
    mapping.data = mapped.data;
    mapping.rowPitch = mapped.rowPitch;
    return true;
}

// Maps a subresource for reading. With `wait` false, a texture the GPU is still using gives true
// and an empty mapping, so the caller must look at the mapping and try again later. Other mapping
// failures return false without a report.
bool Texture::LockRead(uint32_t subresource, TextureMapping& mapping, bool wait)
{
    if (!m_texture || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Lock: invalid texture";
        return false;
    }
    MappedSubresource mapped;
    const HResult hr = GpuContext()->Map(m_texture.Get(), subresource, MapType::Read,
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

// Ends a Lock or a LockRead; pointers from the mapping must not be used afterwards.
bool Texture::Unlock(uint32_t subresource)
{
    if (!m_texture || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "Texture.Unlock: invalid texture";
        return false;
    }
    GpuContext()->Unmap(m_texture.Get(), subresource);
    return true;
}

TextureWriteLease TextureWriteLease::Map(Texture* texture, uint32_t subresource)
{
    TextureWriteLease lease;
    // A null texture or a failed lock gives an empty lease. m_texture is set only after the lock
    // succeeds, because Reset takes it as the sign that there is something to unlock.
    if (!texture || !texture->Lock(subresource, lease.m_mapping))
        return lease;
    lease.m_texture.Reset(texture);
    lease.m_subresource = subresource;
    return lease;
}

TextureWriteLease::TextureWriteLease(TextureWriteLease&& other) noexcept
    : m_texture(std::move(other.m_texture)), m_subresource(other.m_subresource), m_mapping(other.m_mapping)
{
    // The source must end up empty, or both leases would unlock the same subresource. Moving
    // m_texture takes the duty to unlock with it; the mapping is a plain copy and has to be
    // cleared by hand.
    other.m_mapping = TextureMapping{};
}

TextureWriteLease& TextureWriteLease::operator=(TextureWriteLease&& other) noexcept
{
    if (this != &other)
    {
        // Unlocks what this lease holds before taking over the other's. Without the self-test
        // above, a lease assigned to itself would lose its own mapping.
        Reset();
        m_texture = std::move(other.m_texture);
        m_subresource = other.m_subresource;
        m_mapping = other.m_mapping;
        other.m_mapping = TextureMapping{};
    }
    return *this;
}

// Unlocks before letting go of the reference, which may be the last one. A second call finds no
// texture and does nothing.
void TextureWriteLease::Reset()
{
    if (m_texture)
        (void)m_texture->Unlock(m_subresource);
    m_texture.Reset();
    m_mapping = TextureMapping{};
}

bool Texture::ClearUAVUint(uint32_t value)
{
    if (!m_unorderedAccessView || !GpuContext())
        return false;
    // D3D11 takes four components whatever the format, so the one value is repeated for every
    // channel.
    const uint32_t values[4] = {value, value, value, value};
    GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
    return true;
}

// D3D11 accepts this only for views with float or normalised formats; integer views need
// ClearUAVUint.
bool Texture::ClearUAVFloat(const float values[4])
{
    if (!m_unorderedAccessView || !GpuContext())
        return false;
    GpuContext()->ClearUnorderedAccessViewFloat(m_unorderedAccessView.Get(), values);
    return true;
}

// Fills this texture from another, by a direct copy when both match and through the resampler
// otherwise. Both textures must already exist: this one sets the size and format of the result.
// Loading an existing texture from itself succeeds with nothing to do.
bool Texture::LoadFromTexture(Texture* source)
{
    if (source == this && m_texture)
        return true;
    // Gathers the null checks in one place, so that the comparisons below dereference `source`
    // only when it exists.
    const bool present = source && source->m_texture && m_texture && GpuContext();
    // A texture of the same shape and format is copied as it is, whatever
    // its format (block-compressed and multisampled ones too).
    if (present && source->m_desc.width == m_desc.width && source->m_desc.height == m_desc.height &&
        source->m_desc.format == m_desc.format && source->m_desc.mipLevels == m_desc.mipLevels &&
        source->m_desc.arraySize == m_desc.arraySize && source->m_desc.sampleDesc.count == m_desc.sampleDesc.count &&
        (m_desc.usage == Usage::Default || m_desc.usage == Usage::Staging))
    {
        GpuContext()->CopyResource(m_texture.Get(), source->m_texture.Get());
        return true;
    }
    // Stands when either texture or the context is missing; otherwise Resample receives the string
    // to describe its own failure.
    std::string error = "a texture is missing";
    if (present)
    {
        // One resampler serves every texture of the device, so that its
        // effects are made once, not for every short-lived texture.
        Core::Ref<TextureResample>& resampler = g_renderDevice->m_textureResample;
        if (!resampler)
            resampler = Core::MakeRefAdopted(new TextureResample);
        if (resampler->Resample(this, source, error))
            return true;
    }
    HM_WARNING() << "Texture.LoadFromTexture: " << error;
    HM_REPORT(Core::Assert, "false") << "Texture.LoadFromTexture failed";
    return false;
}

// Replaces a one-level texture by one with a mip chain, keeping the object and its name. Textures
// that already have levels, or are 4 or fewer texels in either direction, are left alone without a
// report.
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
    // Formats numbered within these two ranges keep their single level, also without a report.
    if ((format >= 70 && format <= 84) || (format >= 94 && format <= 99))
        return;
    // Made when first needed and kept with the texture.
    if (!m_mipGenerator)
        m_mipGenerator = Core::MakeRefAdopted(new D3D11::GenerateMipMaps);
    // Level targets drawing into the old texture would be left behind by
    // the swap: a texture that has them gets a render-targetable chain and
    // its targets made again on it.
    const bool hasLevelTargets = !m_levelRenderTargetViews.empty();
    // Remembered now because targets may use another format than the texture, and the list that
    // holds it is cleared when they are made again.
    const Format levelTargetFormat = hasLevelTargets ? m_levelRenderTargetViews[0]->m_viewDesc.format : m_desc.format;
    Core::Ref<Texture> generated = m_mipGenerator->Generate(this, maxLevels, hasLevelTargets);
    // Nothing has been released yet, so a failed generation leaves the texture as it was.
    if (!generated || !generated->m_texture)
        return;
    // Takes a reference of its own before the temporary object goes, since that object releases
    // its texture when destroyed.
    Core::Ref<Texture2D> texture = generated->m_texture;
    generated = nullptr;
    // The old views look at the old texture, and CreateViews would find their slots taken. There
    // is no unordered access view to clear, as textures with one were turned away above.
    m_textureView = nullptr;
    m_multisampleView = nullptr;
    m_levelShaderViews.clear();
    m_texture = texture;
    // Must come before the views are made: the new level count decides how many there are.
    m_texture->GetDesc(&m_desc);
    (void)CreateViews(m_desc.format);
    if (hasLevelTargets)
        (void)CreateLevelRenderTargets(levelTargetFormat);
}

} // namespace Halvenmark::D3D11
