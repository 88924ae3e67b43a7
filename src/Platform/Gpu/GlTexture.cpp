/*
 * Stores 2D and 3D textures in OpenGL behind a Direct3D-style interface. Init checks the request,
 * settles the formats, lays out the subresources and then makes either a GL texture or, for
 * staging usage, a pixel buffer. The layout table built there serves initial data, uploads and
 * mapping alike. Dynamic textures also keep a CPU shadow, which Map hands out and Unmap sends to
 * GL through Upload. Block-compressed textures can get a second texture in an integer format for
 * shader writes, copied back to the blocks one mip at a time. Callers need the GL context current;
 * the destructor makes it current itself.
 */
#include "Platform/Gpu/GlObjects.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::Platform::Gpu {

namespace {

// Counts the halvings from the largest side down to 1, plus the full-size level. 256 x 64 gives 9
// levels, and a side of 300 also gives 9 (300, 150, 75, 37, 18, 9, 4, 2, 1), since odd sizes round
// down.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t size = std::max({width, height, depth});
    uint32_t levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Applies Direct3D's rules on which usage goes with which bind and CPU access flags. An immutable
// texture must come with initial data, as Map refuses it later. Staging must have no bind flags at
// all, so code that finds a bind flag set has thereby ruled staging out.
bool ValidateUsage(Usage usage, uint32_t bindFlags, uint32_t cpuAccessFlags, const SubresourceData* initialData)
{
    switch (usage)
    {
    case Usage::Default:
        return cpuAccessFlags == 0;
    case Usage::Immutable:
        return initialData && cpuAccessFlags == 0 && !(bindFlags & BindFlag::UnorderedAccess);
    case Usage::Dynamic:
        return cpuAccessFlags == CpuAccess::Write &&
               !(bindFlags & (BindFlag::UnorderedAccess | BindFlag::RenderTarget | BindFlag::DepthStencil));
    case Usage::Staging:
        return bindFlags == 0 && cpuAccessFlags != 0;
    }
    // Reached only by a usage value that matches none of the cases, such as a number cast to the
    // enum.
    return false;
}

// 24-bit depth: Direct3D keeps depth in the low 24 bits of each word and
// stencil in the high 8; GL's transfer type has them the other way round.
void SwapDepth24Words(uint8_t* data, size_t bytes, bool toGl)
{
    // The two directions undo each other. Towards GL the top byte moves to the bottom: 0x7F123456,
    // stencil 0x7F and depth 0x123456, becomes 0x1234567F. A tail shorter than four bytes is left
    // as it is.
    for (size_t i = 0; i + 4 <= bytes; i += 4)
    {
        uint32_t w;
        // Copied through memcpy because a byte pointer carries no promise of 4-byte alignment.
        std::memcpy(&w, data + i, 4);
        w = toGl ? (w << 8) | (w >> 24) : (w >> 8) | (w << 24);
        std::memcpy(data + i, &w, 4);
    }
}

bool IsDepth24(const FormatInfo& info) { return info.uploadType == GL_UNSIGNED_INT_24_8; }

} // namespace

GlTextureStorage::~GlTextureStorage()
{
    // Init sets m_device only after its argument checks have passed, so a storage that was refused
    // there owns no GL objects and needs no context.
    if (!m_device)
        return;
    m_device->MakeCurrent();
    if (m_stagingMapping)
        glUnmapNamedBuffer(m_stagingBuffer);
    if (m_name)
        glDeleteTextures(1, &m_name);
    if (m_stagingBuffer)
        glDeleteBuffers(1, &m_stagingBuffer);
    if (m_blockShadow)
        glDeleteTextures(1, &m_blockShadow);
}

// Sizes halve with the mip but stop at 1: a texture 8 wide and 2 high has a mip 2 of 2 x 1, where
// the shift alone would give a height of 0.
uint32_t GlTextureStorage::Width(uint32_t mip) const { return std::max(1u, m_width >> mip); }
uint32_t GlTextureStorage::Height(uint32_t mip) const { return std::max(1u, m_height >> mip); }
uint32_t GlTextureStorage::Depth(uint32_t mip) const
{
    // Only a volume's depth shrinks with the mip. The slices of an array are counted by
    // m_arraySize, which is the same at every mip, so a 2D texture answers 1 here.
    return m_dimension == ResourceDimension::Texture3D ? std::max(1u, m_depth >> mip) : 1u;
}

// Refuses what it can judge from the arguments before it makes any GL object or sets any member
// but m_info. A failure after that point leaves its GL objects to the destructor.
HResult GlTextureStorage::Init(GlDevice& device, ResourceDimension dimension, Format format, uint32_t width,
                               uint32_t height, uint32_t depthOrArraySize, uint32_t mipLevels, uint32_t sampleCount,
                               Usage usage, uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t miscFlags,
                               const SubresourceData* initialData)
{
    // Qualified because the class has a GetFormatInfo of its own, which would hide the free
    // function.
    m_info = Gpu::GetFormatInfo(format);
    if (!m_info)
    {
        HM_WARNING() << "Texture: unknown format " << static_cast<uint32_t>(format);
        return kErrorInvalidArg;
    }
    const GlCaps& caps = device.GetCaps();
    const bool is3D = dimension == ResourceDimension::Texture3D;
    const uint32_t maxSize = static_cast<uint32_t>(is3D ? caps.max3DTextureSize : caps.maxTextureSize);
    // The third number is held against the volume limit for 3D and the layer limit for 2D, as GL
    // reports the two separately.
    if (width == 0 || height == 0 || depthOrArraySize == 0 || width > maxSize || height > maxSize ||
        (is3D && depthOrArraySize > maxSize) ||
        (!is3D && depthOrArraySize > static_cast<uint32_t>(caps.maxArrayLayers)))
    {
        HM_WARNING() << "Texture: size " << width << " x " << height << " x " << depthOrArraySize << " out of range";
        return kErrorInvalidArg;
    }
    // Slices add no mips: a 64 x 64 array of 256 slices has at most 7 levels, while a 64 x 64 x
    // 256 volume has up to 9.
    const uint32_t fullMips = FullMipCount(width, height, is3D ? depthOrArraySize : 1);
    if (mipLevels == 0)
        mipLevels = fullMips;
    if (mipLevels > fullMips)
    {
        HM_WARNING() << "Texture: " << mipLevels << " mip levels for a texture of " << fullMips;
        return kErrorInvalidArg;
    }
    if (sampleCount == 0 || (sampleCount > 1 && (mipLevels != 1 || is3D || usage != Usage::Default ||
                                                 sampleCount > static_cast<uint32_t>(caps.maxSamples))))
    {
        HM_WARNING() << "Texture: " << sampleCount << " samples are not possible here";
        return kErrorInvalidArg;
    }
    if ((miscFlags & ResourceMisc::TextureCube) && (is3D || depthOrArraySize % 6 != 0 || width != height))
    {
        HM_WARNING() << "Texture: a cube needs square faces and six slices per cube";
        return kErrorInvalidArg;
    }
    if ((miscFlags & ResourceMisc::GenerateMips) &&
        (!(bindFlags & BindFlag::RenderTarget) || !(bindFlags & BindFlag::ShaderResource)))
    {
        HM_WARNING() << "Texture: generating mips needs render-target and shader-resource binding";
        return kErrorInvalidArg;
    }
    if (!ValidateUsage(usage, bindFlags, cpuAccessFlags, initialData))
    {
        HM_WARNING() << "Texture: usage " << static_cast<uint32_t>(usage) << " with bind flags 0x" << std::hex
                     << bindFlags << " and CPU access 0x" << cpuAccessFlags << " is not allowed";
        return kErrorInvalidArg;
    }
    // A format that is not itself a depth format passes when its table entry names a depth format
    // to store it in.
    if ((bindFlags & BindFlag::DepthStencil) && !m_info->Is(FormatFlag::Depth) && m_info->depthInternalFormat == 0)
    {
        HM_WARNING() << "Texture: format " << static_cast<uint32_t>(format) << " cannot be a depth-stencil";
        return kErrorInvalidArg;
    }
    if ((bindFlags & BindFlag::RenderTarget) && (m_info->Is(FormatFlag::Depth) || m_info->Is(FormatFlag::Compressed)))
    {
        HM_WARNING() << "Texture: format " << static_cast<uint32_t>(format) << " cannot be a render target";
        return kErrorInvalidArg;
    }

    m_device = &device;
    m_dimension = dimension;
    m_format = format;
    m_width = width;
    m_height = height;
    m_depth = is3D ? depthOrArraySize : 1;
    m_arraySize = is3D ? 1 : depthOrArraySize;
    m_mipLevels = mipLevels;
    m_sampleCount = sampleCount;
    m_usage = usage;
    m_bindFlags = bindFlags;
    m_cpuAccessFlags = cpuAccessFlags;
    m_miscFlags = miscFlags;
    m_internalFormat = StorageInternalFormat(*m_info, bindFlags);
    // The bind flags can lead to another storage format than the table's own entry. Texels must
    // then be passed in the layout of the depth format that is stored that way, so m_transfer is
    // looked up by internal format, while m_info goes on describing blocks and pitches. Without a
    // match m_transfer stays equal to m_info.
    m_transfer = m_info;
    if (m_internalFormat != m_info->internalFormat)
        for (Format depth : {Format::D32_Float, Format::D16_Unorm, Format::D24_Unorm_S8_Uint, Format::D32_Float_S8X24_Uint})
            if (Gpu::GetFormatInfo(depth)->internalFormat == m_internalFormat)
                m_transfer = Gpu::GetFormatInfo(depth);
    // Must come before the storage is made: m_totalBytes sizes both the staging buffer and the
    // dynamic shadow.
    ComputeLayouts();

    if (usage == Usage::Staging)
    {
        glCreateBuffers(1, &m_stagingBuffer);
        glNamedBufferData(m_stagingBuffer, m_totalBytes, nullptr, GL_STREAM_READ);
    }
    else
    {
        // GL holds an error until it is read. One left by an earlier call would make the check
        // below refuse good storage.
        DrainGlErrors();
        // A 2D texture is stored as an array even with a single slice, so the same
        // three-dimensional calls serve single textures, arrays and volumes.
        m_target = is3D ? GL_TEXTURE_3D : sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
        glCreateTextures(m_target, 1, &m_name);
        if (sampleCount > 1)
            glTextureStorage3DMultisample(m_name, sampleCount, m_internalFormat, width, height, m_arraySize, GL_TRUE);
        else
            glTextureStorage3D(m_name, mipLevels, m_internalFormat, width, height, depthOrArraySize);
        if (glGetError() != GL_NO_ERROR)
        {
            HM_WARNING() << "Texture: GL refused storage of format " << static_cast<uint32_t>(format);
            // m_name stays set here, and the destructor deletes it.
            return kErrorOutOfMemory;
        }
        if (usage == Usage::Dynamic)
            m_shadow.assign(m_totalBytes, 0);
    }
    m_mappedSubresources.assign(SubresourceCount(), 0);
    if (initialData)
        UploadInitialData(initialData);
    return kOk;
}

// Places the subresources one after the other with tight rows. A 4 x 4 array of 4-byte texels with
// two mips and two slices takes 64 bytes for mip 0 and 16 for mip 1, so the offsets are 0, 64, 80
// and 144 and m_totalBytes is 160.
void GlTextureStorage::ComputeLayouts()
{
    m_layouts.clear();
    uint32_t offset = 0;
    // Subresources in Direct3D's order: every mip of slice 0, then slice 1...
    for (uint32_t layer = 0; layer < m_arraySize; ++layer)
        for (uint32_t mip = 0; mip < m_mipLevels; ++mip)
        {
            SubresourceLayout layout;
            layout.offset = offset;
            layout.width = Width(mip);
            layout.height = Height(mip);
            layout.depth = Depth(mip);
            layout.rowPitch = RowPitch(*m_info, layout.width);
            layout.depthPitch = layout.rowPitch * RowCount(*m_info, layout.height);
            layout.mip = mip;
            layout.layer = layer;
            m_layouts.push_back(layout);
            offset += layout.depthPitch * layout.depth;
        }
    m_totalBytes = offset;
}

// Expects one entry for each subresource, in the order of m_layouts. An entry with null sysMem is
// skipped, and a pitch of 0 stands for the layout's own tight pitch.
void GlTextureStorage::UploadInitialData(const SubresourceData* initialData)
{
    for (uint32_t sub = 0; sub < SubresourceCount(); ++sub)
    {
        const SubresourceData& data = initialData[sub];
        if (!data.sysMem)
            continue;
        const SubresourceLayout& layout = m_layouts[sub];
        Box box{0, 0, 0, layout.width, layout.height, layout.depth};
        const uint32_t rowPitch = data.sysMemPitch ? data.sysMemPitch : layout.rowPitch;
        const uint32_t depthPitch = data.sysMemSlicePitch ? data.sysMemSlicePitch : layout.depthPitch;
        Upload(sub, box, data.sysMem, rowPitch, depthPitch);
    }
}

// The caller must keep the box inside the subresource, and on block boundaries for compressed
// formats, because the offsets are computed from it as given. Staging texels end in the pixel
// buffer, dynamic ones go to the shadow and then to GL, and the rest go to GL directly.
void GlTextureStorage::Upload(uint32_t subresource, const Box& box, const void* data, uint32_t rowPitch,
                              uint32_t depthPitch)
{
    const SubresourceLayout& layout = m_layouts[subresource];
    const uint32_t width = box.right - box.left;
    const uint32_t height = box.bottom - box.top;
    const uint32_t depth = box.back - box.front;
    const uint32_t tightRow = RowPitch(*m_info, width);
    const uint32_t rows = RowCount(*m_info, height);
    if (rowPitch == 0)
        rowPitch = tightRow;
    if (depthPitch == 0)
        depthPitch = rowPitch * rows;

    // Staging and dynamic textures keep their texels on the CPU side.
    if (m_usage == Usage::Staging || m_usage == Usage::Dynamic)
    {
        // Dividing first turns texels into whole blocks: with 4 x 4 blocks of 8 bytes, a left edge
        // of 12 is block 3, at byte 24 of its row.
        const uint32_t x = box.left / m_info->blockSize * m_info->blockBytes;
        const uint32_t y = box.top / m_info->blockSize;
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t r = 0; r < rows; ++r)
            {
                const uint8_t* src = static_cast<const uint8_t*>(data) + size_t(z) * depthPitch + size_t(r) * rowPitch;
                const uint32_t dst = layout.offset + (box.front + z) * layout.depthPitch + (y + r) * layout.rowPitch + x;
                if (m_usage == Usage::Dynamic)
                    std::memcpy(&m_shadow[dst], src, tightRow);
                else
                    glNamedBufferSubData(m_stagingBuffer, dst, tightRow, src);
            }
        // A dynamic texture carries on, so that the GL texture receives the same texels as the
        // shadow.
        if (m_usage == Usage::Staging)
            return;
    }

    // Repack into tight rows: GL's unpack row length cannot describe every
    // pitch (compressed rows, pitches that are no whole texel count). Rows
    // already tight go as they are, save 24-bit depth, whose words are
    // swapped on the copy.
    const size_t tightBytes = size_t(tightRow) * rows * depth;
    const void* texels = data;
    std::vector<uint8_t> tight;
    // GL is told no pitch, so it takes the rows as adjoining. With 64 texels of 4 bytes a tight
    // row is 256 bytes; at a pitch of 260 GL would start the second row 4 bytes too early, the
    // third 8, and so on. The depth pitch counts only when there is a second slice.
    if (rowPitch != tightRow || (depth > 1 && depthPitch != tightRow * rows) || IsDepth24(*m_transfer))
    {
        tight.resize(tightBytes);
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(&tight[(size_t(z) * rows + r) * tightRow],
                            static_cast<const uint8_t*>(data) + size_t(z) * depthPitch + size_t(r) * rowPitch,
                            tightRow);
        if (IsDepth24(*m_transfer))
            SwapDepth24Words(tight.data(), tight.size(), true);
        texels = tight.data();
    }

    // GL's third coordinate is a depth slice in a volume but a layer in an array, where box.front
    // plays no part.
    const GLint zOffset = m_dimension == ResourceDimension::Texture3D ? GLint(box.front) : GLint(layout.layer);
    if (m_info->Is(FormatFlag::Compressed))
        glCompressedTextureSubImage3D(m_name, layout.mip, box.left, box.top, zOffset, width, height, depth,
                                      m_internalFormat, GLsizei(tightBytes), texels);
    else
        glTextureSubImage3D(m_name, layout.mip, box.left, box.top, zOffset, width, height, depth,
                            m_transfer->uploadFormat, m_transfer->uploadType, texels);
}

// Lets GL fetch the texels from a buffer without a pass through the CPU. It returns false, having
// done nothing, for staging and dynamic textures, whose CPU-side texels would be missed, and for
// 24-bit depth, whose words need swapping; the caller must then take another way, such as Upload.
// No pitch is passed on, so the buffer's rows must be tight.
bool GlTextureStorage::UploadFromPixelBuffer(uint32_t subresource, const Box& box, GLuint buffer, uintptr_t offset)
{
    if (!buffer || m_usage == Usage::Staging || m_usage == Usage::Dynamic || IsDepth24(*m_transfer))
        return false;
    const SubresourceLayout& layout = m_layouts[subresource];
    const uint32_t width = box.right - box.left;
    const uint32_t height = box.bottom - box.top;
    const uint32_t depth = box.back - box.front;
    const GLint zOffset = m_dimension == ResourceDimension::Texture3D ? GLint(box.front) : GLint(layout.layer);
    // GL reads the buffer at this byte offset while it is bound for unpacking.
    const void* rows = reinterpret_cast<const void*>(offset);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    if (m_info->Is(FormatFlag::Compressed))
    {
        const size_t bytes = size_t(RowPitch(*m_info, width)) * RowCount(*m_info, height) * depth;
        glCompressedTextureSubImage3D(m_name, layout.mip, box.left, box.top, zOffset, width, height, depth,
                                      m_internalFormat, GLsizei(bytes), rows);
    }
    else
    {
        glTextureSubImage3D(m_name, layout.mip, box.left, box.top, zOffset, width, height, depth,
                            m_transfer->uploadFormat, m_transfer->uploadType, rows);
    }
    // Upload passes real pointers, which GL would read as offsets into this buffer if it stayed
    // bound.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return true;
}

// A dynamic texture maps its CPU shadow and accepts only WriteDiscard. A staging texture maps its
// pixel buffer for reading and writing as far as its CPU access flags allow. The mapped structure
// is filled in only on success.
HResult GlTextureStorage::Map(uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* mapped)
{
    if (subresource >= SubresourceCount())
        return kErrorInvalidArg;
    if (m_mappedSubresources[subresource])
    {
        HM_WARNING() << "Map: subresource " << subresource << " is already mapped";
        return kErrorInvalidArg;
    }
    const SubresourceLayout& layout = m_layouts[subresource];
    if (m_usage == Usage::Dynamic)
    {
        if (type != MapType::WriteDiscard)
            return kErrorInvalidArg;
        m_mappedSubresources[subresource] = 1;
        mapped->data = &m_shadow[layout.offset];
        mapped->rowPitch = layout.rowPitch;
        mapped->depthPitch = layout.depthPitch;
        return kOk;
    }
    if (m_usage != Usage::Staging)
        return kErrorInvalidArg;
    const bool reads = type == MapType::Read || type == MapType::ReadWrite;
    const bool writes = type == MapType::Write || type == MapType::ReadWrite;
    if ((!reads && !writes) || (reads && !(m_cpuAccessFlags & CpuAccess::Read)) ||
        (writes && !(m_cpuAccessFlags & CpuAccess::Write)))
        return kErrorInvalidArg;
    // With DoNotWait the call gives up while the fence is unsignalled. Without it the mapping
    // below does the waiting, since GL synchronises a range that is mapped without the
    // unsynchronized bit.
    if ((flags & MapFlag::DoNotWait) && !m_fence.HasSignalled())
        return kErrorWasStillDrawing;
    m_fence.Reset();
    // The whole pixel buffer is mapped once, for however many subresources
    // are mapped at the same time.
    if (!m_stagingMapping)
    {
        // The access follows the texture's CPU flags and not this call's type, because a later Map
        // of another subresource shares the mapping and may need the other direction.
        const GLbitfield access = ((m_cpuAccessFlags & CpuAccess::Read) ? GL_MAP_READ_BIT : 0) |
                                  ((m_cpuAccessFlags & CpuAccess::Write) ? GL_MAP_WRITE_BIT : 0);
        m_stagingMapping = static_cast<uint8_t*>(glMapNamedBufferRange(m_stagingBuffer, 0, m_totalBytes, access));
        // Returns before the subresource is marked, so a failed Map needs no Unmap.
        if (!m_stagingMapping)
            return kErrorOutOfMemory;
    }
    m_mappedSubresources[subresource] = 1;
    mapped->data = m_stagingMapping + layout.offset;
    mapped->rowPitch = layout.rowPitch;
    mapped->depthPitch = layout.depthPitch;
    return kOk;
}

void GlTextureStorage::Unmap(uint32_t subresource)
{
    if (subresource >= SubresourceCount() || !m_mappedSubresources[subresource])
    {
        HM_WARNING() << "Unmap: subresource " << subresource << " is not mapped";
        return;
    }
    m_mappedSubresources[subresource] = 0;
    if (m_usage == Usage::Dynamic)
    {
        const SubresourceLayout& layout = m_layouts[subresource];
        // Writing the GL texture only, Upload reads the shadow and repacks
        // (or swaps depth words) on a copy of its own.
        const Box box{0, 0, 0, layout.width, layout.height, layout.depth};
        // Upload would otherwise take its dynamic branch and copy the shadow's rows onto
        // themselves. The real usage is put back afterwards, or the next Map would refuse the
        // texture.
        const Usage usage = m_usage;
        m_usage = Usage::Default;
        Upload(subresource, box, &m_shadow[layout.offset], layout.rowPitch, layout.depthPitch);
        m_usage = usage;
        return;
    }
    // Pointers handed out for other subresources lie in the same mapping, so the buffer is
    // unmapped only when the last of them has been given back.
    if (std::find(m_mappedSubresources.begin(), m_mappedSubresources.end(), 1u) == m_mappedSubresources.end())
    {
        glUnmapNamedBuffer(m_stagingBuffer);
        m_stagingMapping = nullptr;
    }
}

// Makes, on first use, the texture through which shaders write compressed blocks, with one integer
// texel standing for one block. It returns 0 when the texture is not compressed or the element is
// not exactly as large as a block.
GLuint GlTextureStorage::GetBlockShadow(Format elementFormat)
{
    const FormatInfo* element = Gpu::GetFormatInfo(elementFormat);
    if (!element || !m_info->Is(FormatFlag::Compressed) || element->blockBytes != m_info->blockBytes)
        return 0;
    if (!m_blockShadow)
    {
        glCreateTextures(m_target, 1, &m_blockShadow);
        glTextureStorage3D(m_blockShadow, m_mipLevels, element->internalFormat, RowCount(*m_info, m_width),
                           RowCount(*m_info, m_height), m_dimension == ResourceDimension::Texture3D ? m_depth : m_arraySize);
        m_blockShadowFormat = element->internalFormat;
        // Blocks the shaders do not write keep their texels. (A copy's size
        // is counted in the source's texels: here the compressed ones.)
        for (uint32_t mip = 0; mip < m_mipLevels; ++mip)
            glCopyImageSubData(m_name, m_target, mip, 0, 0, 0, m_blockShadow, m_target, mip, 0, 0, 0,
                               Width(mip), Height(mip),
                               m_dimension == ResourceDimension::Texture3D ? Depth(mip) : m_arraySize);
    }
    return m_blockShadow;
}

// The counterpart of the copy in GetBlockShadow. Here the shadow is the source, so the size is
// counted in blocks: a 64 x 64 mip with 4 x 4 blocks is copied as 16 x 16. All layers of the mip
// are copied, written or not.
void GlTextureStorage::CopyBlockShadowToBlocks(uint32_t mip)
{
    if (!m_blockShadow)
        return;
    // One shadow texel is one block: GL copies between an uncompressed and a
    // compressed image whose texel and block sizes match.
    const uint32_t blocksWide = RowCount(*m_info, Width(mip));
    const uint32_t blocksHigh = RowCount(*m_info, Height(mip));
    const uint32_t layers = m_dimension == ResourceDimension::Texture3D ? Depth(mip) : m_arraySize;
    glCopyImageSubData(m_blockShadow, m_target, mip, 0, 0, 0, m_name, m_target, mip, 0, 0, 0, blocksWide, blocksHigh,
                       layers);
}

// ---- The two texture kinds ---------------------------------------------------

GlTexture2D::GlTexture2D(GlDevice& device, const Texture2DDesc& desc) : GlChild(device, "Texture2D"), m_desc(desc) {}

HResult GlTexture2D::Create(GlDevice& device, const Texture2DDesc& desc, const SubresourceData* initialData,
                            Texture2D** texture)
{
    if (!texture)
        return kErrorInvalidArg;
    *texture = nullptr;
    auto* created = new GlTexture2D(device, desc);
    const HResult hr = created->m_storage.Init(device, ResourceDimension::Texture2D, desc.format, desc.width,
                                               desc.height, desc.arraySize, desc.mipLevels, desc.sampleDesc.count,
                                               desc.usage, desc.bindFlags, desc.cpuAccessFlags, desc.miscFlags,
                                               initialData);
    // Whatever Init had already made is deleted by the storage's destructor once the texture is
    // released; the caller's pointer stays null.
    if (Failed(hr))
    {
        created->Release();
        return hr;
    }
    // A description asking for 0 mips means a full chain, so the stored one is updated to the real
    // count.
    created->m_desc.mipLevels = created->m_storage.MipLevels();
    *texture = created;
    return kOk;
}

GlTexture3D::GlTexture3D(GlDevice& device, const Texture3DDesc& desc) : GlChild(device, "Texture3D"), m_desc(desc) {}

HResult GlTexture3D::Create(GlDevice& device, const Texture3DDesc& desc, const SubresourceData* initialData,
                            Texture3D** texture)
{
    if (!texture)
        return kErrorInvalidArg;
    *texture = nullptr;
    auto* created = new GlTexture3D(device, desc);
    const HResult hr = created->m_storage.Init(device, ResourceDimension::Texture3D, desc.format, desc.width,
                                               desc.height, desc.depth, desc.mipLevels, 1, desc.usage, desc.bindFlags,
                                               desc.cpuAccessFlags, desc.miscFlags, initialData);
    if (Failed(hr))
    {
        created->Release();
        return hr;
    }
    created->m_desc.mipLevels = created->m_storage.MipLevels();
    *texture = created;
    return kOk;
}

// Returns null for a null resource and for one that is not a 2D or 3D texture, which lets the view
// code use it to tell textures from buffers.
GlTextureStorage* GetTextureStorage(Resource* resource)
{
    if (!resource)
        return nullptr;
    switch (resource->GetType())
    {
    case ResourceDimension::Texture2D: return &static_cast<GlTexture2D*>(resource)->Storage();
    case ResourceDimension::Texture3D: return &static_cast<GlTexture3D*>(resource)->Storage();
    default: return nullptr;
    }
}

} // namespace Halvenmark::Platform::Gpu
