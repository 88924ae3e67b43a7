/*
 * Builds array and cube textures on the GPU together with the views that shaders, render passes
 * and compute passes use to reach the whole array, one slice or one mip level. The specialised
 * creators fill a description and hand it to CreateFromDesc, which makes the texture, reads the
 * real description back into m_desc and has CreateViews add the shader views; render target, depth
 * or unordered access views follow from the creator itself. Later steps size their views from
 * m_desc and not from the arguments, so it must be read back first. An object holds one texture at
 * a time, and the creators refuse to run while m_texture is set.
 */
#include "D3D11/TextureArray.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ResourceViews.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Targets over the array's own views belong to the array: neither they nor
// the texture objects they wrap are device listeners.
Core::Ref<RenderTarget> MakeOwnedTarget(RenderTargetView* view, const Texture2DDesc& desc)
{
    Core::Ref<RenderTarget> target(new RenderTarget, Core::AdoptRef);
    (void)target->Create(view, desc);
    // Unregistering waits until Create has run, so that a texture object the target holds by then
    // is taken off the listener list too. Without a render device there is no list to leave.
    if (g_renderDevice)
    {
        g_renderDevice->RemoveListener(target.Get());
        if (target->m_texture)
            g_renderDevice->RemoveListener(target->m_texture.Get());
    }
    return target;
}

// The depth counterpart of MakeOwnedTarget. Only the depth stencil object itself is unregistered
// here. The result of Attach is dropped, so the caller gets an object back in either case.
Core::Ref<DepthStencil> MakeOwnedDepthStencil(DepthStencilView* view, const Texture2DDesc& desc)
{
    Core::Ref<DepthStencil> depthStencil(new DepthStencil, Core::AdoptRef);
    (void)depthStencil->Attach(view, desc);
    if (g_renderDevice)
        g_renderDevice->RemoveListener(depthStencil.Get());
    return depthStencil;
}

} // namespace

// Views keep their resource alive, so the targets and views are let go before the texture.
// Releasing m_texture earlier would leave other references on it when ReleaseLastReference runs. A
// new member that holds a view belongs above that last call.
TextureArray::~TextureArray()
{
    m_sliceDepthStencils.clear();
    m_sliceRenderTargets.clear();
    m_levelRenderTargets.clear();
    m_levelShaderViews.clear();
    m_levelArrayViews.clear();
    m_textureView = nullptr;
    m_renderTargetView = nullptr;
    m_depthStencilView = nullptr;
    m_unorderedAccessView = nullptr;
    m_renderTarget = nullptr;
    m_depthStencil = nullptr;
    ReleaseLastReference(m_texture, "Texture.MemoryLeak");
}

// Returns false so that a creator can report and fail in one statement; the existing texture and
// its views stay untouched.
bool TextureArray::Refuse()
{
    HM_REPORT(Core::Assert, "m_texture == 0") << "texture allready created";
    return false;
}

// Counts the top mip level only, over all slices and samples. At 4 bytes per pixel, a 256x256
// array of 6 slices with one sample gives 4 * 256 * 256 * 6 = 1572864 bytes. The cast on the first
// factor makes the whole product 64-bit, so large arrays do not wrap at 4 GB.
uint64_t TextureArray::GetMemoryUsage()
{
    return uint64_t(Texture::BytesPerPixel(m_desc.format)) * m_desc.width * m_desc.height * m_desc.arraySize *
           std::max(1u, m_desc.sampleDesc.count);
}

// An unordered access view needs a typed format, so the typeless ones listed map to an unsigned
// integer format with the same number of bits per texel. Formats not listed pass through
// unchanged.
Format TextureArray::UnorderedAccessFormat(Format format)
{
    switch (format)
    {
    case Format::R8G8B8A8_Typeless:
    case Format::R32_Typeless: return Format::R32_Uint;
    case Format::R16_Typeless: return Format::R16_Uint;
    case Format::R16G16B16A16_Typeless: return Format::R32G32_Uint;
    default: return format;
    }
}

bool TextureArray::CreateFromDesc(const Texture2DDesc& desc, const void* initialData, uint32_t rowPitch,
                                  Format viewFormat)
{
    if (m_texture)
        return Refuse();
    if (desc.arraySize == 0)
        HM_REPORT(Core::Assert, "desc.ArraySize > 0");
    // Checked once here: the view code that runs after a successful creation uses GpuDevice()
    // without asking again.
    if (!GpuDevice())
        return false;
    std::vector<SubresourceData> slices;
    if (initialData)
    {
        // One record per subresource the layer expects, every slice from the
        // same image; further levels of a slice repeat it as well.
        SubresourceData record;
        record.sysMem = initialData;
        record.sysMemPitch = rowPitch;
        record.sysMemSlicePitch = rowPitch * desc.height;
        // Zero mip levels asks the device for a full chain, so the count has to be worked out
        // before the records are laid out. For 256x64 the loop halves 256 down to 1 and counts 9
        // levels.
        uint32_t levels = desc.mipLevels;
        if (levels == 0) // the full chain
            for (uint32_t size = std::max(desc.width, desc.height); size > 0; size >>= 1)
                ++levels;
        // The device reads one record per slice and level, so a shorter list would be read past
        // its end. Six slices with 9 levels need 54 records, which all point at the caller's one
        // image; nothing is copied here.
        slices.assign(size_t(std::max(1u, desc.arraySize)) * std::max(1u, levels), record);
    }
    if (Failed(GpuDevice()->CreateTexture2D(desc, initialData ? slices.data() : nullptr, &m_texture)))
    {
        // Leaves the object empty, so that a later create call is not refused.
        m_texture = nullptr;
        HM_REPORT(Core::Assert, "false") << "unable to create texture " << desc.width << "x" << desc.height
                                         << ", fmt: " << uint32_t(desc.format);
        return false;
    }
    HM_INFO() << "Texture.Create " << desc.width << "x" << desc.height << ", fmt: " << uint32_t(desc.format);
    // The description read back holds the actual level count where the request said 0, and the
    // per-level loops depend on it. The result of CreateViews is not passed on: true from here
    // means that the texture exists, not that its shader views do.
    m_texture->GetDesc(&m_desc);
    (void)CreateViews(viewFormat);
    return true;
}

// Makes the shader view over the whole texture, then the views of the single levels. The dimension
// follows from the cube property, the slice count and the sample count.
bool TextureArray::CreateViews(Format viewFormat)
{
    const ShaderViewSlot slot = CheckShaderViewSlot(bool(m_texture), bool(m_textureView), m_desc.bindFlags);
    // A texture that is not meant for sampling needs no view and counts as success; the other
    // states that are not Free count as failure.
    if (slot != ShaderViewSlot::Free)
        return slot == ShaderViewSlot::NotSampled;
    ShaderResourceViewDesc viewDesc;
    // A typeless texture cannot be sampled under its own format, so its caller has to name a typed
    // viewFormat. Unknown falls back to the texture's format.
    viewDesc.format = viewFormat != Format::Unknown ? viewFormat : m_desc.format;
    const bool multisampled = m_desc.sampleDesc.count > 1;
    if (IsCube() && !multisampled)
    {
        // Six slices make one cube and get a plain cube view; 12 slices give 12 / 6 = 2 and get a
        // cube array view with numCubes 2. Shaders declare the two as different resource types.
        if (m_desc.arraySize / 6 > 1)
        {
            viewDesc.viewDimension = SrvDimension::TextureCubeArray;
            viewDesc.textureCubeArray.mostDetailedMip = 0;
            // As a level count, ~0u means all levels from mostDetailedMip down to the smallest.
            viewDesc.textureCubeArray.mipLevels = ~0u;
            viewDesc.textureCubeArray.first2DArrayFace = 0;
            viewDesc.textureCubeArray.numCubes = m_desc.arraySize / 6;
        }
        else
        {
            viewDesc.viewDimension = SrvDimension::TextureCube;
            viewDesc.textureCube.mostDetailedMip = 0;
            viewDesc.textureCube.mipLevels = ~0u;
        }
    }
    else if (!multisampled)
    {
        viewDesc.viewDimension = SrvDimension::Texture2DArray;
        viewDesc.texture2DArray.mostDetailedMip = 0;
        viewDesc.texture2DArray.mipLevels = ~0u;
        viewDesc.texture2DArray.firstArraySlice = 0;
        viewDesc.texture2DArray.arraySize = m_desc.arraySize;
    }
    else
    {
        viewDesc.viewDimension = SrvDimension::Texture2DMSArray;
        viewDesc.texture2DMSArray.firstArraySlice = 0;
        viewDesc.texture2DMSArray.arraySize = m_desc.arraySize;
    }
    // Stored before the level loop below, because CreateLevelViews starts from this copy.
    m_shaderViewDesc = viewDesc;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &viewDesc, &m_textureView)))
    {
        m_textureView = nullptr;
        return false;
    }
    // A level view that cannot be made does not undo the whole view, so the result is still true.
    for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
        (void)CreateLevelViews(level, viewFormat);
    return true;
}

// Adds up to two views of one mip level: one with the dimension of the whole view, and one that
// shows the level as an array of slices. CreateViews must have filled m_shaderViewDesc first.
bool TextureArray::CreateLevelViews(uint32_t level, Format viewFormat)
{
    (void)viewFormat; // the whole view's description already carries it
    if (!m_texture)
        return false;
    if (!(m_desc.bindFlags & BindFlag::ShaderResource))
        return true;
    // Format and dimension carry over from the whole view. The level is written to each form that
    // has mip fields, so the code need not ask which one the dimension selects.
    ShaderResourceViewDesc levelDesc = m_shaderViewDesc;
    levelDesc.texture2DArray.mostDetailedMip = level;
    levelDesc.texture2DArray.mipLevels = 1;
    levelDesc.textureCube.mostDetailedMip = level;
    levelDesc.textureCube.mipLevels = 1;
    levelDesc.textureCubeArray.mostDetailedMip = level;
    levelDesc.textureCubeArray.mipLevels = 1;
    Core::Ref<ShaderResourceView> levelView;
    if (Succeeded(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &levelDesc, &levelView)))
        m_levelShaderViews.push_back(levelView);
    // Without a cube, the level's description already addresses slices and serves unchanged for
    // the second view.
    ShaderResourceViewDesc arrayDesc = levelDesc;
    if (IsCube())
    {
        // A cube view is sampled by direction, while an array view lets a shader pick a face by
        // index. Two cubes at level 2 become an array of slices 0 to 11 with only that level
        // visible. The description is started afresh so that no cube settings remain.
        arrayDesc = ShaderResourceViewDesc{};
        arrayDesc.format = m_shaderViewDesc.format;
        if (m_desc.sampleDesc.count > 1)
        {
            arrayDesc.viewDimension = SrvDimension::Texture2DMSArray;
            arrayDesc.texture2DMSArray.firstArraySlice = 0;
            arrayDesc.texture2DMSArray.arraySize = m_desc.arraySize;
        }
        else
        {
            arrayDesc.viewDimension = SrvDimension::Texture2DArray;
            arrayDesc.texture2DArray.mostDetailedMip = level;
            arrayDesc.texture2DArray.mipLevels = 1;
            arrayDesc.texture2DArray.firstArraySlice = 0;
            arrayDesc.texture2DArray.arraySize = m_desc.arraySize;
        }
    }
    Core::Ref<ShaderResourceView> arrayView;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_texture.Get(), &arrayDesc, &arrayView)))
        return false;
    m_levelArrayViews.push_back(arrayView);
    return true;
}

// Makes an array to be written either by compute or by rendering: unorderedAccess selects the
// unordered access view and returns before any render target is made. The viewFormat argument
// reaches the shader views only; the render target views take the texture's format.
bool TextureArray::CreateRenderTargetArray(uint32_t width, uint32_t height, uint32_t slices, uint32_t mipLevels,
                                           Format format, Format viewFormat, bool cube, bool unorderedAccess,
                                           uint32_t miscFlags, uint32_t bindFlags)
{
    if (m_texture)
        return Refuse();
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = mipLevels;
    desc.arraySize = slices;
    desc.format = format;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.usage = Usage::Default;
    desc.bindFlags = BindFlag::ShaderResource |
                     (unorderedAccess ? BindFlag::UnorderedAccess : BindFlag::RenderTarget) | bindFlags;
    desc.cpuAccessFlags = 0;
    desc.miscFlags = (cube ? ResourceMisc::TextureCube : 0u) | miscFlags;
    if (!CreateFromDesc(desc, nullptr, 0, viewFormat))
        return false;
    if (unorderedAccess)
    {
        UnorderedAccessViewDesc uavDesc;
        uavDesc.format = UnorderedAccessFormat(format);
        uavDesc.viewDimension = UavDimension::Texture2DArray;
        uavDesc.texture2DArray.mipSlice = 0;
        uavDesc.texture2DArray.firstArraySlice = 0;
        uavDesc.texture2DArray.arraySize = m_desc.arraySize;
        // On failure the member is null, which ClearUAVUint checks before it clears.
        if (Failed(GpuDevice()->CreateUnorderedAccessView(m_texture.Get(), &uavDesc, &m_unorderedAccessView)))
            m_unorderedAccessView = nullptr;
        return true;
    }
    RenderTargetViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.viewDimension = RtvDimension::Texture2DArray;
    viewDesc.texture2DArray.mipSlice = 0;
    viewDesc.texture2DArray.firstArraySlice = 0;
    viewDesc.texture2DArray.arraySize = m_desc.arraySize;
    if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), &viewDesc, &m_renderTargetView)))
    {
        m_renderTargetView = nullptr;
        return false;
    }
    m_renderTargetViewDesc = viewDesc;
    m_renderTarget = MakeOwnedTarget(m_renderTargetView.Get(), m_desc);
    // Each slice target covers one slice at level 0, as mipSlice carries over from the whole view.
    // It suits drawing the slices or cube faces one after another.
    for (uint32_t slice = 0; slice < m_desc.arraySize; ++slice)
    {
        RenderTargetViewDesc sliceDesc = viewDesc;
        sliceDesc.texture2DArray.firstArraySlice = slice;
        sliceDesc.texture2DArray.arraySize = 1;
        Core::Ref<RenderTargetView> view;
        if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), &sliceDesc, &view)))
            return false;
        m_sliceRenderTargets.push_back(MakeOwnedTarget(view.Get(), m_desc));
    }
    // These targets are the other cut through the array: one level, all slices. With a single
    // level the whole target already covers it, so the list stays empty.
    if (m_desc.mipLevels > 1)
    {
        for (uint32_t level = 0; level < m_desc.mipLevels; ++level)
        {
            RenderTargetViewDesc levelDesc = viewDesc;
            levelDesc.texture2DArray.mipSlice = level;
            Core::Ref<RenderTargetView> view;
            if (Failed(GpuDevice()->CreateRenderTargetView(m_texture.Get(), &levelDesc, &view)))
                return false;
            // The view does not carry a size, so the target gets a description scaled to its
            // level: 256x128 at level 3 becomes 32x16.
            Texture2DDesc levelTextureDesc = m_desc;
            levelTextureDesc.width = m_desc.width >> level;
            levelTextureDesc.height = m_desc.height >> level;
            m_levelRenderTargets.push_back(MakeOwnedTarget(view.Get(), levelTextureDesc));
        }
    }
    return true;
}

// The three formats let one texture serve as depth buffer and as shader input, typically with a
// typeless textureFormat that both view formats interpret. Passing Unknown as shaderViewFormat
// leaves out the shader binding.
bool TextureArray::CreateDepthArray(uint32_t width, uint32_t height, uint32_t slices, Format textureFormat,
                                    Format depthViewFormat, Format shaderViewFormat, bool cube, uint32_t sampleCount)
{
    if (m_texture)
        return Refuse();
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.arraySize = slices;
    desc.format = textureFormat;
    desc.sampleDesc.count = sampleCount;
    desc.sampleDesc.quality = 0;
    desc.usage = Usage::Default;
    desc.bindFlags = BindFlag::DepthStencil | (shaderViewFormat != Format::Unknown ? BindFlag::ShaderResource : 0u);
    desc.cpuAccessFlags = 0;
    desc.miscFlags = cube ? ResourceMisc::TextureCube : 0u;
    if (!CreateFromDesc(desc, nullptr, 0, shaderViewFormat))
        return false;
    const bool multisampled = m_desc.sampleDesc.count > 1;
    DepthStencilViewDesc viewDesc;
    viewDesc.format = depthViewFormat;
    viewDesc.flags = 0;
    if (multisampled)
    {
        // The view dimension has to match the sample count of the texture. Multisampled textures
        // have a single level, so this form has no mipSlice.
        viewDesc.viewDimension = DsvDimension::Texture2DMSArray;
        viewDesc.texture2DMSArray.firstArraySlice = 0;
        viewDesc.texture2DMSArray.arraySize = m_desc.arraySize;
    }
    else
    {
        viewDesc.viewDimension = DsvDimension::Texture2DArray;
        viewDesc.texture2DArray.mipSlice = 0;
        viewDesc.texture2DArray.firstArraySlice = 0;
        viewDesc.texture2DArray.arraySize = m_desc.arraySize;
    }
    if (Failed(GpuDevice()->CreateDepthStencilView(m_texture.Get(), &viewDesc, &m_depthStencilView)))
    {
        m_depthStencilView = nullptr;
        return false;
    }
    m_depthStencilViewDesc = viewDesc;
    m_depthStencil = MakeOwnedDepthStencil(m_depthStencilView.Get(), m_desc);
    for (uint32_t slice = 0; slice < m_desc.arraySize; ++slice)
    {
        DepthStencilViewDesc sliceDesc = viewDesc;
        sliceDesc.texture2DArray.firstArraySlice = slice;
        sliceDesc.texture2DArray.arraySize = 1;
        sliceDesc.texture2DMSArray.firstArraySlice = slice;
        sliceDesc.texture2DMSArray.arraySize = 1;
        Core::Ref<DepthStencilView> view;
        if (Failed(GpuDevice()->CreateDepthStencilView(m_texture.Get(), &sliceDesc, &view)))
            return false;
        m_sliceDepthStencils.push_back(MakeOwnedDepthStencil(view.Get(), m_desc));
    }
    return true;
}

// A cube of one pixel per face. CreateFromDesc repeats its record for the 6 slices, so pixels
// needs to hold just one 4-byte RGBA value and all faces get the same colour.
bool TextureArray::CreateDefaultCube(const void* pixels, Format viewFormat)
{
    if (m_texture)
        return Refuse();
    Texture2DDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.mipLevels = 1;
    desc.arraySize = 6;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    // An immutable texture must receive its data at creation, so without pixels the usage has to
    // be Default.
    desc.usage = pixels ? Usage::Immutable : Usage::Default;
    desc.bindFlags = BindFlag::ShaderResource;
    desc.cpuAccessFlags = 0;
    desc.miscFlags = ResourceMisc::TextureCube;
    // The row pitch of 4 is one pixel of 4 bytes.
    return CreateFromDesc(desc, pixels, 4, viewFormat);
}

bool TextureArray::ClearUAVUint(uint32_t value)
{
    if (!m_unorderedAccessView || !GpuContext())
        return false;
    // One value per component; a view with fewer components ignores the rest. For a texture
    // created as R8G8B8A8_Typeless the view is R32_Uint, so the value is the whole packed texel:
    // 0xFF0000FF sets red and alpha to 255, green and blue to 0.
    const uint32_t values[4] = {value, value, value, value};
    GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
    return true;
}

} // namespace Halvenmark::D3D11
