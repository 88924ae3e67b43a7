/*
 * Builds a three-dimensional texture with its shader, unordered-access and render-target views,
 * clears it, and hands out the views of single levels. The creation methods differ in the usage
 * and bind flags they ask for, but all pass through CreateFromDesc, which makes the texture, reads
 * its descriptor back into m_desc and adds the shader views. The other views come after that,
 * since they take their format and extents from m_desc. Once m_texture is set, another creation is
 * refused.
 */
#include "D3D11/VolumeTexture.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ResourceViews.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// A level or whole-volume target owned by the volume, not by the device.
Core::Ref<RenderTarget> MakeOwnedTarget(RenderTargetView* view, const Texture3DDesc& desc)
{
    Core::Ref<RenderTarget> target(new RenderTarget, Core::AdoptRef);
    (void)target->Create(view, desc);
    // The volume holds the target, so it comes off the device's listener list; without a device
    // there is no list to leave.
    if (g_renderDevice)
        g_renderDevice->RemoveListener(target.Get());
    return target;
}

// A volume in video memory with the given binding.
Texture3DDesc DefaultVolumeDesc(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels, Format format,
                                uint32_t bindFlags)
{
    Texture3DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipLevels = mipLevels;
    desc.format = format;
    desc.usage = Usage::Default;
    desc.bindFlags = bindFlags;
    return desc;
}

} // namespace

VolumeTexture::~VolumeTexture()
{
    // A D3D11 view holds a reference to its resource, so every view and target the volume keeps is
    // dropped before the texture. In another order m_texture would not be the last reference when
    // ReleaseLastReference gets it.
    m_levelShaderViews.clear();
    m_levelUnorderedAccessViews.clear();
    m_levelRenderTargets.clear();
    m_unorderedAccessView = nullptr;
    m_textureView = nullptr;
    m_renderTargetView = nullptr;
    m_renderTarget = nullptr;
    ReleaseLastReference(m_texture, "Texture.MemoryLeak");
}

bool VolumeTexture::Refuse()
{
    HM_REPORT(Core::Assert, "m_texture == 0") << "texture allready created";
    return false;
}

uint64_t VolumeTexture::GetMemoryUsage()
{
    // Counts level 0 only, without the smaller levels. The cast comes first so that the product is
    // taken in 64 bits: 1024 x 1024 x 1024 at 4 bytes is 4294967296, which would wrap to 0 in 32
    // bits.
    return uint64_t(Texture::BytesPerPixel(m_desc.format)) * m_desc.width * m_desc.height * m_desc.depth;
}

Format VolumeTexture::UnorderedAccessFormat(Format format)
{
    // The typed format has as many bits per texel as the typeless one: the 32-bit families map to
    // R32_Uint, the 64-bit one to R32G32_Uint. Shaders then see the raw bits as integers. Other
    // formats pass through unchanged.
    switch (format)
    {
    case Format::R10G10B10A2_Typeless:
    case Format::R8G8B8A8_Typeless:
    case Format::R16G16_Typeless:
    case Format::R32_Typeless: return Format::R32_Uint;
    case Format::R16G16B16A16_Typeless: return Format::R32G32_Uint;
    default: return format;
    }
}

bool VolumeTexture::Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels, Format format,
                           const void* initialData, uint32_t rowPitch, Format viewFormat, bool unorderedAccess)
{
    if (m_texture)
        return Refuse();
    Texture3DDesc desc = DefaultVolumeDesc(width, height, depth, mipLevels, format,
                                           BindFlag::ShaderResource | (unorderedAccess ? BindFlag::UnorderedAccess : 0u));
    desc.miscFlags = 0;
    // D3D11 does not allow dynamic usage together with unordered access, so such a volume takes
    // default usage, as does one that arrives with its contents and a row pitch. The rest is made
    // dynamic so that the CPU can map it for writing.
    if (unorderedAccess || (initialData && rowPitch != 0))
    {
        desc.usage = Usage::Default;
        desc.cpuAccessFlags = 0;
    }
    else
    {
        desc.usage = Usage::Dynamic;
        desc.cpuAccessFlags = CpuAccess::Write;
    }
    const bool created = CreateFromDesc(desc, initialData, rowPitch, viewFormat);
    if (!created || !unorderedAccess)
        return created;
    return CreateUnorderedAccessViews();
}

bool VolumeTexture::CreateRenderTargetVolume(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                                             Format format, Format viewFormat)
{
    if (m_texture)
        return Refuse();
    const Texture3DDesc desc =
        DefaultVolumeDesc(width, height, depth, mipLevels, format, BindFlag::ShaderResource | BindFlag::RenderTarget);
    if (!CreateFromDesc(desc, nullptr, 0, viewFormat))
        return false;
    // A failure here leaves m_texture and the shader views in place, so the object then refuses
    // another creation.
    return CreateRenderTargetViews();
}

bool VolumeTexture::CreateWritableRenderTargetVolume(uint32_t width, uint32_t height, uint32_t depth, Format format,
                                                     Format viewFormat, uint32_t mipLevels)
{
    if (m_texture)
        return Refuse();
    const Texture3DDesc desc =
        DefaultVolumeDesc(width, height, depth, mipLevels, format,
                          BindFlag::ShaderResource | BindFlag::UnorderedAccess | BindFlag::RenderTarget);
    return CreateFromDesc(desc, nullptr, 0, viewFormat) && CreateUnorderedAccessViews() && CreateRenderTargetViews();
}

bool VolumeTexture::CreateUnorderedAccessViews()
{
    const Format format = m_desc.format;
    const uint32_t depth = m_desc.depth;
    UnorderedAccessViewDesc viewDesc;
    viewDesc.format = UnorderedAccessFormat(format);
    viewDesc.viewDimension = UavDimension::Texture3D;
    viewDesc.texture3D.mipSlice = 0;
    viewDesc.texture3D.firstWSlice = 0;
    viewDesc.texture3D.wSize = depth;
    if (Failed(GpuDevice()->CreateUnorderedAccessView(m_texture.Get(), &viewDesc, &m_unorderedAccessView)))
        m_unorderedAccessView = nullptr;
    for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
    {
        // The descriptor is reused with a new slice count for each level: a volume 64 deep gives
        // level 2 a view of 64 >> 2 = 16 slices.
        viewDesc.texture3D.mipSlice = level;
        viewDesc.texture3D.wSize = depth >> level;
        Core::Ref<UnorderedAccessView> view;
        if (Failed(GpuDevice()->CreateUnorderedAccessView(m_texture.Get(), &viewDesc, &view)))
        {
            HM_REPORT(Core::Assert, "0");
            continue;
        }
        m_levelUnorderedAccessViews.push_back(view);
    }
    return true;
}

bool VolumeTexture::CreateRenderTargetViews()
{
    const Format format = m_desc.format;
    if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), nullptr, &m_renderTargetView)))
    {
        m_renderTargetView = nullptr;
        return false;
    }
    m_renderTargetView->GetDesc(&m_viewDesc);
    m_renderTarget = MakeOwnedTarget(m_renderTargetView.Get(), m_desc);
    if (m_desc.mipLevels < 2)
        return true;
    for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
    {
        RenderTargetViewDesc viewDesc;
        viewDesc.format = format;
        viewDesc.viewDimension = RtvDimension::Texture3D;
        viewDesc.texture3D.mipSlice = level;
        viewDesc.texture3D.firstWSlice = 0;
        // All ones asks for every slice from firstWSlice on, so the depth need not be halved here.
        viewDesc.texture3D.wSize = ~0u;
        Core::Ref<RenderTargetView> view;
        if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), &viewDesc, &view)))
            return false;
        // A level's target has the level's extent, so that draws into it
        // take the level's size for their viewport.
        Texture3DDesc levelDesc = m_desc;
        // For a 256 x 128 x 32 volume, level 3 gets a target of 32 x 16 x 4.
        levelDesc.width = GetMipWidth(level);
        levelDesc.height = GetMipHeight(level);
        levelDesc.depth = GetMipDepth(level);
        levelDesc.mipLevels = 1;
        m_levelRenderTargets.push_back(MakeOwnedTarget(view.Get(), levelDesc));
    }
    return true;
}

namespace {

uint32_t LevelSize(uint32_t size, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the test on level. A size
    // of 5 goes 5, 2, 1 and then stays at 1, because a shift down to 0 is raised to 1.
    const uint32_t halved = level < 32 ? size >> level : 0;
    return halved > 0 ? halved : 1;
}

} // namespace

uint32_t VolumeTexture::GetMipWidth(uint32_t level) const { return LevelSize(m_desc.width, level); }
uint32_t VolumeTexture::GetMipHeight(uint32_t level) const { return LevelSize(m_desc.height, level); }
uint32_t VolumeTexture::GetMipDepth(uint32_t level) const { return LevelSize(m_desc.depth, level); }

ShaderResourceView* VolumeTexture::GetMipShaderView(uint32_t level) const
{
    if (!m_texture || level >= m_desc.mipLevels)
        return nullptr;
    // The per-level list is filled only for volumes with several levels, so a single level is
    // answered from the whole-volume view. The result is borrowed: the volume keeps the reference.
    if (m_desc.mipLevels == 1)
        return m_textureView.Get();
    return level < m_levelShaderViews.size() ? m_levelShaderViews[level].Get() : nullptr;
}

RenderTarget* VolumeTexture::GetMipRenderTarget(uint32_t level) const
{
    if (!m_texture || level >= m_desc.mipLevels)
        return nullptr;
    if (m_desc.mipLevels == 1)
        return m_renderTarget.Get();
    return level < m_levelRenderTargets.size() ? m_levelRenderTargets[level].Get() : nullptr;
}

bool VolumeTexture::CreateFromDesc(const Texture3DDesc& desc, const void* initialData, uint32_t rowPitch,
                                   Format viewFormat)
{
    if (m_texture)
        return Refuse();
    if (!GpuDevice())
        return false;
    SubresourceData data;
    data.sysMem = initialData;
    data.sysMemPitch = rowPitch;
    // Slices are expected to follow each other without gaps: 128 rows of 1024 bytes make a slice
    // pitch of 131072.
    data.sysMemSlicePitch = rowPitch * desc.height;
    if (Failed(GpuDevice()->CreateTexture3D(desc, initialData ? &data : nullptr, &m_texture)))
    {
        m_texture = nullptr;
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << desc.width << "x" << desc.height
                                         << ", fmt: " << uint32_t(desc.format);
        return false;
    }
    HM_INFO() << "Texture.Create " << desc.width << "x" << desc.height << ", fmt: " << uint32_t(desc.format);
    // Later steps use this descriptor and not the requested one, since D3D11 fills in the real
    // level count when 0 levels are asked for.
    m_texture->GetDesc(&m_desc);
    m_name.clear();
    (void)CreateViews(viewFormat);
    if (m_desc.mipLevels > 1)
    {
        m_levelShaderViews.reserve(m_desc.mipLevels);
        // The slots exist before the views do, so that CreateLevelShaderView can store by level
        // and a level whose view fails stays null without shifting the others.
        m_levelShaderViews.resize(m_desc.mipLevels);
        for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
            (void)CreateLevelShaderView(level, viewFormat);
    }
    return true;
}

bool VolumeTexture::CreateViews(Format viewFormat)
{
    // Only a free slot leads to a new view; NotSampled counts as success and any other answer as
    // failure.
    const ShaderViewSlot slot = CheckShaderViewSlot(bool(m_texture), bool(m_textureView), m_desc.bindFlags);
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    ShaderResourceViewDesc viewDesc;
    // A typeless volume needs a typed viewFormat here, as a shader view cannot be typeless;
    // Unknown falls back to the volume's own format.
    viewDesc.format = viewFormat != Format::Unknown ? viewFormat : m_desc.format;
    viewDesc.viewDimension = SrvDimension::Texture3D;
    viewDesc.texture3D.mostDetailedMip = 0;
    viewDesc.texture3D.mipLevels = ~0u;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &viewDesc, &m_textureView)))
    {
        m_textureView = nullptr;
        return false;
    }
    return true;
}

bool VolumeTexture::CreateLevelShaderView(uint32_t level, Format format)
{
    const ShaderViewSlot slot = CheckLevelShaderViewSlot(bool(m_texture), m_desc.bindFlags, level, m_desc.mipLevels,
                                                         m_levelShaderViews);
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    ShaderResourceViewDesc viewDesc;
    viewDesc.format = format != Format::Unknown ? format : m_desc.format;
    viewDesc.viewDimension = SrvDimension::Texture3D;
    // The view covers this level alone, so a shader can read it while another level is being
    // written.
    viewDesc.texture3D.mostDetailedMip = level;
    viewDesc.texture3D.mipLevels = 1;
    Core::Ref<ShaderResourceView> view;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &viewDesc, &view)))
        return false;
    m_levelShaderViews[level] = view;
    return true;
}

void VolumeTexture::ClearUAVUint(uint32_t value)
{
    if (!GpuContext())
        return;
    // Unordered access wins when the volume has both kinds of view. There each of the four
    // channels gets the whole value, while the other path hands the single value to ClearARGB.
    // Both reach level 0 only.
    if (m_unorderedAccessView)
    {
        const uint32_t values[4] = {value, value, value, value};
        GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
    }
    else if (m_renderTarget)
    {
        m_renderTarget->ClearARGB(value);
    }
}

void VolumeTexture::ClearUAVFloat(float value)
{
    if (!GpuContext())
        return;
    const float values[4] = {value, value, value, value};
    // The target's view is cleared directly here, so that the floats reach it unpacked; a volume
    // with neither view is left as it is.
    if (m_unorderedAccessView)
        GpuContext()->ClearUnorderedAccessViewFloat(m_unorderedAccessView.Get(), values);
    else if (m_renderTarget && m_renderTarget->m_renderTargetView)
        GpuContext()->ClearRenderTargetView(m_renderTarget->m_renderTargetView.Get(), values);
}

} // namespace Halvenmark::D3D11
