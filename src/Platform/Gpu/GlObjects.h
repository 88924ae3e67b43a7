#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlFormat.h"

// The GL side of resources, views and queries. The context and the pipeline
// read GL names, targets and formats through these accessors.
namespace Halvenmark::Platform::Gpu {

// Where one subresource lives in a CPU-side or pixel-buffer copy.
struct SubresourceLayout
{
    uint32_t offset = 0;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0; // bytes of one 2D slice
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mip = 0;
    uint32_t layer = 0; // array slice (2D) or 0 (3D)
};

// Fences a resource's last GPU write so that a map with DoNotWait can tell
// whether it is still being drawn.
class GlFence
{
public:
    GlFence() = default;
    ~GlFence() { Reset(); }
    GlFence(const GlFence&) = delete;
    GlFence& operator=(const GlFence&) = delete;

    // The epoch is the context's flush count at the time of the write.
    void Insert(uint64_t epoch = 0);
    uint64_t GetWriteEpoch() const { return m_writeEpoch; }
    // True when there is no fence or it has signalled (without waiting).
    bool HasSignalled();
    void Wait();
    void Reset();

private:
    GLsync m_sync = nullptr;
    uint64_t m_writeEpoch = 0;
};

class GlBuffer final : public GlChild<Buffer>
{
public:
    static HResult Create(GlDevice& device, const BufferDesc& desc, const SubresourceData* initialData,
                          Buffer** buffer);

    void GetDesc(BufferDesc* desc) const override { *desc = m_desc; }
    ResourceDimension GetType() const override { return ResourceDimension::Buffer; }

    GLuint GetName() const { return m_name; }
    const BufferDesc& Desc() const { return m_desc; }
    // The texture-buffer object over the whole buffer for typed views is
    // made by each view (its own format and range).

    // CPU access (the context's Map/Unmap).
    HResult Map(MapType type, uint32_t flags, MappedSubresource* mapped);
    void Unmap();
    bool IsMapped() const { return m_mapped; }
    GlFence& Fence() { return m_fence; }

private:
    GlBuffer(GlDevice& device, const BufferDesc& desc);
    ~GlBuffer() override;

    BufferDesc m_desc;
    GLuint m_name = 0;
    std::vector<uint8_t> m_shadow; // dynamic buffers: the CPU copy written between Map and Unmap
    GlFence m_fence;
    bool m_mapped = false;
    MapType m_mapType = MapType::Read;
};

// The storage both texture kinds share. Two-dimensional textures are stored
// as 2D arrays (or multisample arrays) so that every view, cubes included,
// can be made over them; 3D textures as 3D. Staging textures have no GL
// texture: their subresources live in one pixel-buffer object.
class GlTextureStorage
{
public:
    GlTextureStorage() = default;
    ~GlTextureStorage();
    GlTextureStorage(const GlTextureStorage&) = delete;
    GlTextureStorage& operator=(const GlTextureStorage&) = delete;

    HResult Init(GlDevice& device, ResourceDimension dimension, Format format, uint32_t width, uint32_t height,
                 uint32_t depthOrArraySize, uint32_t mipLevels, uint32_t sampleCount, Usage usage,
                 uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t miscFlags,
                 const SubresourceData* initialData);

    GLuint GetName() const { return m_name; }     // 0 for staging textures
    GLenum GetTarget() const { return m_target; } // GL_TEXTURE_2D_ARRAY, _2D_MULTISAMPLE_ARRAY or _3D
    GLenum GetInternalFormat() const { return m_internalFormat; }
    const FormatInfo& GetFormatInfo() const { return *m_info; }
    // How texels move between memory and the storage: the format's own
    // transfer, or its depth member's when a typeless family is stored as depth.
    const FormatInfo& GetTransferInfo() const { return *m_transfer; }
    Format GetFormat() const { return m_format; }
    ResourceDimension GetDimension() const { return m_dimension; }
    uint32_t Width(uint32_t mip = 0) const;
    uint32_t Height(uint32_t mip = 0) const;
    uint32_t Depth(uint32_t mip = 0) const; // 3D only; 1 otherwise
    uint32_t MipLevels() const { return m_mipLevels; }
    uint32_t ArraySize() const { return m_arraySize; }
    uint32_t SampleCount() const { return m_sampleCount; }
    Usage GetUsage() const { return m_usage; }
    uint32_t BindFlags() const { return m_bindFlags; }
    uint32_t CpuAccessFlags() const { return m_cpuAccessFlags; }
    uint32_t MiscFlags() const { return m_miscFlags; }
    bool IsStaging() const { return m_usage == Usage::Staging; }
    uint32_t SubresourceCount() const { return m_mipLevels * m_arraySize; }

    // Tightly packed layout of a subresource (staging buffer, dynamic shadow).
    const SubresourceLayout& Layout(uint32_t subresource) const { return m_layouts[subresource]; }
    GLuint GetStagingBuffer() const { return m_stagingBuffer; }

    // Writes a box of CPU data (rows top first) into a subresource.
    void Upload(uint32_t subresource, const Box& box, const void* data, uint32_t rowPitch, uint32_t depthPitch);
    // The same from a pixel buffer holding the box's tightly packed rows at
    // `offset` (a staging texture's), unpacked by GL without the rows
    // passing through the CPU. False, writing nothing, where the rows need
    // repacking on the CPU (24-bit depth) or the storage keeps its texels
    // on the CPU side.
    bool UploadFromPixelBuffer(uint32_t subresource, const Box& box, GLuint buffer, uintptr_t offset);
    bool IsMapped() const { return m_stagingMapping != nullptr; }

    // CPU access (the context's Map/Unmap).
    HResult Map(uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* mapped);
    void Unmap(uint32_t subresource);
    GlFence& Fence() { return m_fence; }

    // For unordered-access views of block-compressed textures: an image of
    // one texel per 4 x 4 block that shaders write, copied into the blocks
    // after each write.
    GLuint GetBlockShadow(Format elementFormat);
    void CopyBlockShadowToBlocks(uint32_t mip);

private:
    void ComputeLayouts();
    void UploadInitialData(const SubresourceData* initialData);

    GlDevice* m_device = nullptr;
    ResourceDimension m_dimension = ResourceDimension::Unknown;
    const FormatInfo* m_info = nullptr;
    const FormatInfo* m_transfer = nullptr;
    Format m_format = Format::Unknown;
    GLuint m_name = 0;
    GLenum m_target = 0;
    GLenum m_internalFormat = 0;
    uint32_t m_width = 0, m_height = 0, m_depth = 1;
    uint32_t m_mipLevels = 1, m_arraySize = 1, m_sampleCount = 1;
    Usage m_usage = Usage::Default;
    uint32_t m_bindFlags = 0, m_cpuAccessFlags = 0, m_miscFlags = 0;
    std::vector<SubresourceLayout> m_layouts;
    uint32_t m_totalBytes = 0;
    GLuint m_stagingBuffer = 0;
    std::vector<uint8_t> m_shadow; // dynamic textures
    std::vector<uint32_t> m_mappedSubresources;
    uint8_t* m_stagingMapping = nullptr;
    GlFence m_fence;
    GLuint m_blockShadow = 0;
    GLenum m_blockShadowFormat = 0;
};

class GlTexture2D final : public GlChild<Texture2D>
{
public:
    static HResult Create(GlDevice& device, const Texture2DDesc& desc, const SubresourceData* initialData,
                          Texture2D** texture);

    void GetDesc(Texture2DDesc* desc) const override { *desc = m_desc; }
    ResourceDimension GetType() const override { return ResourceDimension::Texture2D; }
    GlTextureStorage& Storage() { return m_storage; }

private:
    GlTexture2D(GlDevice& device, const Texture2DDesc& desc);
    Texture2DDesc m_desc;
    GlTextureStorage m_storage;
};

class GlTexture3D final : public GlChild<Texture3D>
{
public:
    static HResult Create(GlDevice& device, const Texture3DDesc& desc, const SubresourceData* initialData,
                          Texture3D** texture);

    void GetDesc(Texture3DDesc* desc) const override { *desc = m_desc; }
    ResourceDimension GetType() const override { return ResourceDimension::Texture3D; }
    GlTextureStorage& Storage() { return m_storage; }

private:
    GlTexture3D(GlDevice& device, const Texture3DDesc& desc);
    Texture3DDesc m_desc;
    GlTextureStorage m_storage;
};

// The texture storage behind a resource, or null for buffers.
GlTextureStorage* GetTextureStorage(Resource* resource);
// The buffer behind a resource, or null for textures.
GlBuffer* GetGlBuffer(Resource* resource);

// What a bound view gives GL.
class GlShaderResourceView final : public GlChild<ShaderResourceView>
{
public:
    static HResult Create(GlDevice& device, Resource* resource, const ShaderResourceViewDesc* desc,
                          ShaderResourceView** view);

    void GetDesc(ShaderResourceViewDesc* desc) const override { *desc = m_desc; }
    void GetResource(Resource** resource) override;
    Resource* GetResourceNoRef() const { return m_resource.Get(); }

    // Texture views and typed buffer views: a texture unit binding.
    bool IsTexture() const { return m_texture != 0; }
    GLuint GetTextureName() const { return m_texture; }
    GLenum GetTextureTarget() const { return m_target; } // GL_TEXTURE_2D, _CUBE_MAP, _BUFFER, ...
    // Structured and raw buffer views: a storage-block range.
    GLuint GetBufferName() const { return m_buffer; }
    GLintptr GetBufferOffset() const { return m_offset; }
    GLsizeiptr GetBufferSize() const { return m_size; }

private:
    friend struct GlViewSetUp;
    GlShaderResourceView(GlDevice& device, Resource* resource, const ShaderResourceViewDesc& desc);
    ~GlShaderResourceView() override;
    HResult InitTexture(GlTextureStorage& storage);
    HResult InitBuffer(GlBuffer& buffer);

    ShaderResourceViewDesc m_desc;
    Core::Ref<Resource> m_resource;
    GLuint m_texture = 0; // a texture view (or texture-buffer object) this view owns
    GLenum m_target = 0;
    GLuint m_buffer = 0;
    GLintptr m_offset = 0;
    GLsizeiptr m_size = 0;
};

// A render target or depth-stencil attachment: one texture level, one
// layer or all of a range (layered rendering).
struct GlAttachment
{
    GLuint texture = 0; // the resource's texture, or a view made for another format
    GLint level = 0;
    GLint layer = 0;
    GLint layerCount = 1;
    bool layered = false; // attach every layer (array views of more than one slice, 3D ranges)
    uint32_t width = 0;
    uint32_t height = 0;
};

class GlRenderTargetView final : public GlChild<RenderTargetView>
{
public:
    static HResult Create(GlDevice& device, Resource* resource, const RenderTargetViewDesc* desc,
                          RenderTargetView** view);

    void GetDesc(RenderTargetViewDesc* desc) const override { *desc = m_desc; }
    void GetResource(Resource** resource) override;
    Resource* GetResourceNoRef() const { return m_resource.Get(); }
    const GlAttachment& Attachment() const { return m_attachment; }
    const FormatInfo& GetFormatInfo() const { return *m_info; }
    uint32_t SampleCount() const;

private:
    GlRenderTargetView(GlDevice& device, Resource* resource, const RenderTargetViewDesc& desc);
    ~GlRenderTargetView() override;

    RenderTargetViewDesc m_desc;
    Core::Ref<Resource> m_resource;
    const FormatInfo* m_info = nullptr;
    GlAttachment m_attachment;
    GLuint m_ownedView = 0;
};

class GlDepthStencilView final : public GlChild<DepthStencilView>
{
public:
    static HResult Create(GlDevice& device, Resource* resource, const DepthStencilViewDesc* desc,
                          DepthStencilView** view);

    void GetDesc(DepthStencilViewDesc* desc) const override { *desc = m_desc; }
    void GetResource(Resource** resource) override;
    Resource* GetResourceNoRef() const { return m_resource.Get(); }
    const GlAttachment& Attachment() const { return m_attachment; }
    bool HasStencil() const { return m_hasStencil; }
    bool IsReadOnlyDepth() const { return (m_desc.flags & DsvFlag::ReadOnlyDepth) != 0; }
    bool IsReadOnlyStencil() const { return (m_desc.flags & DsvFlag::ReadOnlyStencil) != 0; }
    uint32_t SampleCount() const;

private:
    GlDepthStencilView(GlDevice& device, Resource* resource, const DepthStencilViewDesc& desc);
    ~GlDepthStencilView() override;

    DepthStencilViewDesc m_desc;
    Core::Ref<Resource> m_resource;
    GlAttachment m_attachment;
    GLuint m_ownedView = 0;
    bool m_hasStencil = false;
};

class GlUnorderedAccessView final : public GlChild<UnorderedAccessView>
{
public:
    static HResult Create(GlDevice& device, Resource* resource, const UnorderedAccessViewDesc* desc,
                          UnorderedAccessView** view);

    void GetDesc(UnorderedAccessViewDesc* desc) const override { *desc = m_desc; }
    void GetResource(Resource** resource) override;
    Resource* GetResourceNoRef() const { return m_resource.Get(); }

    // Texture views: an image unit binding (glBindImageTexture).
    bool IsImage() const { return m_imageTexture != 0; }
    GLuint GetImageTexture() const { return m_imageTexture; }
    GLint GetImageLevel() const { return m_imageLevel; }
    GLboolean IsImageLayered() const { return m_imageLayered; }
    GLint GetImageLayer() const { return m_imageLayer; }
    GLenum GetImageFormat() const { return m_imageFormat; }
    // The format of the texture the image is of (the storage's, or the
    // block shadow's element format).
    const FormatInfo& GetImageFormatInfo() const { return *m_imageInfo; }
    // Buffer views: a storage-block range.
    GLuint GetBufferName() const { return m_buffer; }
    GLintptr GetBufferOffset() const { return m_offset; }
    GLsizeiptr GetBufferSize() const { return m_size; }
    // Append and counter views: the hidden counter, a 4-byte buffer.
    bool HasCounter() const { return m_counter != 0; }
    GLuint GetCounterBuffer() const { return m_counter; }
    void SetCounter(uint32_t value);
    // After shaders wrote through the view: views of block-compressed
    // textures copy their shadow image into the blocks.
    void OnWritten();

private:
    friend struct GlViewSetUp;
    GlUnorderedAccessView(GlDevice& device, Resource* resource, const UnorderedAccessViewDesc& desc);
    ~GlUnorderedAccessView() override;
    HResult InitTexture(GlTextureStorage& storage);
    HResult InitBuffer(GlBuffer& buffer);

    UnorderedAccessViewDesc m_desc;
    Core::Ref<Resource> m_resource;
    GLuint m_imageTexture = 0;
    GLuint m_ownedView = 0;
    GLint m_imageLevel = 0;
    GLboolean m_imageLayered = GL_FALSE;
    GLint m_imageLayer = 0;
    GLenum m_imageFormat = 0;
    const FormatInfo* m_imageInfo = nullptr;
    bool m_blockShadow = false;
    GLuint m_buffer = 0;
    GLintptr m_offset = 0;
    GLsizeiptr m_size = 0;
    GLuint m_counter = 0;
};

class GlQuery final : public GlChild<Query>
{
public:
    static HResult Create(GlDevice& device, const QueryDesc& desc, Query** query);

    void GetDesc(QueryDesc* desc) const override { *desc = m_desc; }
    uint32_t GetDataSize() const override;

    void Begin();
    void End();
    HResult GetData(void* data, uint32_t dataSize, uint32_t flags);

private:
    GlQuery(GlDevice& device, const QueryDesc& desc);
    ~GlQuery() override;

    QueryDesc m_desc;
    GLuint m_query = 0;
    GLsync m_sync = nullptr; // event queries
    bool m_issued = false;
    bool m_begun = false;
};

} // namespace Halvenmark::Platform::Gpu
