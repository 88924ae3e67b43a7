#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseTexture.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Core {
class MemStream;
}

namespace Halvenmark::D3D11 {

class GenerateMipMaps;
class RenderTarget;
enum class ImageFileKind : uint8_t;

// A description with every field zero, as objects hold before creation.
inline Platform::Gpu::Texture2DDesc ZeroTexture2DDesc()
{
    Platform::Gpu::Texture2DDesc desc;
    desc.mipLevels = 0;
    desc.arraySize = 0;
    desc.sampleDesc.count = 0;
    desc.sampleDesc.quality = 0;
    return desc;
}

// Where a locked subresource lies in CPU memory.
struct TextureMapping
{
    void* data = nullptr;
    uint32_t rowPitch = 0;
};

// A two-dimensional GPU texture with the views shaders and the pipeline
// need. Registered with the render device for its lifetime.
class Texture : public Core::BaseTexture
{
public:
    using Format = Platform::Gpu::Format;

    Texture();
    ~Texture() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override;
    int32_t GetTextureType() const override { return kTexture2D; }

    bool Create(uint32_t width, uint32_t height, uint32_t mipLevels, Format format, bool dynamic,
                const void* initialData, uint32_t rowPitch, Format viewFormat = Format::Unknown,
                bool unorderedAccess = false, Format uavFormat = Format::Unknown);
    bool CreateStaging(uint32_t width, uint32_t height, Format format);
    bool CreateFromDesc(const Platform::Gpu::Texture2DDesc& desc, const void* initialData, uint32_t rowPitch,
                        Format viewFormat);
    bool CreateRenderTarget(uint32_t width, uint32_t height, uint32_t mipLevels, Format format,
                            Format viewFormat = Format::Unknown);
    // Adopts the caller's reference.
    bool Wrap(Platform::Gpu::Texture2D* texture);
    // Adopts both references; (null, null) just releases.
    bool Replace(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view);
    bool LoadFromFile(const std::string& path);
    bool LoadFromMemory(const void* bytes, uint64_t count);

    bool CreateViews(Format viewFormat);
    bool CreateLevelShaderView(uint32_t level, Format format);
    bool CreateUnorderedAccessView(Format format);

    bool Lock(uint32_t subresource, TextureMapping& mapping);
    bool LockRead(uint32_t subresource, TextureMapping& mapping, bool wait);
    bool Unlock(uint32_t subresource);
    // Maps the subresource for writing, lets `write` fill the mapping and
    // unmaps it again. False, with nothing written, when it cannot be
    // mapped.
    template <typename Write>
    bool WriteMapped(uint32_t subresource, Write&& write)
    {
        TextureMapping mapping;
        if (!Lock(subresource, mapping))
            return false;
        write(mapping);
        Unlock(subresource);
        return true;
    }
    // Maps the subresource for reading (waiting for the GPU when `wait`),
    // lets `read` see the mapping and unmaps it again. False, with nothing
    // read, when it cannot be mapped.
    template <typename Read>
    bool ReadMapped(uint32_t subresource, bool wait, Read&& read)
    {
        TextureMapping mapping;
        if (!LockRead(subresource, mapping, wait))
            return false;
        read(static_cast<const TextureMapping&>(mapping));
        Unlock(subresource);
        return true;
    }
    bool ClearUAVUint(uint32_t value);
    bool ClearUAVFloat(const float values[4]);
    // Fills every level and slice from the source: a copy when both have
    // the same shape and format, else a linear resampling on the GPU
    // between any sizes and formats the pipeline can read and write.
    bool LoadFromTexture(Texture* source);

    // Gives the texture a mip chain of at most maxLevels levels, computed on
    // the GPU; a texture with per-level render targets gets them again on
    // the new chain.
    void GenerateMipMaps(uint32_t maxLevels);

    static uint32_t BytesPerPixel(Format format);

    Core::Ref<Platform::Gpu::Texture2D> m_texture;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_textureView;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_multisampleView;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    Platform::Gpu::Texture2DDesc m_desc = ZeroTexture2DDesc();
    Format m_viewFormat = Format::Unknown;
    Format m_uavFormat = Format::Unknown;
    std::vector<Core::Ref<Platform::Gpu::ShaderResourceView>> m_levelShaderViews;
    std::vector<Core::Ref<RenderTarget>> m_levelRenderTargetViews;
    Core::Ref<D3D11::GenerateMipMaps> m_mipGenerator;

private:
    // Reads the description back, names the texture with the empty string
    // and makes its views; a texture whose views cannot be made is released
    // and the creation fails.
    bool AdoptCreated(Format viewFormat);
    void ReleaseAll();
    bool LoadWithReader(ImageFileKind kind, Core::MemStream& stream);
    bool LoadExr(Core::MemStream& stream);
    bool Refuse(const char* text = "texture allready created");
    // One render target per mip level, made over the current texture.
    bool CreateLevelRenderTargets(Format format);
};

// A subresource mapped for writing for as long as the lease lives, for a
// writer that fills the mapping across calls (a capture thread between two
// uploads), where a scoped WriteMapped cannot span the gap. Moving hands the
// mapping on; Reset, another assignment or the end of the lease unmaps it.
class TextureWriteLease
{
public:
    TextureWriteLease() = default;
    // Empty when the texture is null or cannot be mapped.
    static TextureWriteLease Map(Texture* texture, uint32_t subresource);
    ~TextureWriteLease() { Reset(); }

    TextureWriteLease(TextureWriteLease&& other) noexcept;
    TextureWriteLease& operator=(TextureWriteLease&& other) noexcept;
    TextureWriteLease(const TextureWriteLease&) = delete;
    TextureWriteLease& operator=(const TextureWriteLease&) = delete;

    void Reset();
    explicit operator bool() const { return static_cast<bool>(m_texture); }
    const TextureMapping& GetMapping() const { return m_mapping; }

private:
    Core::Ref<Texture> m_texture;
    uint32_t m_subresource = 0;
    TextureMapping m_mapping;
};

} // namespace Halvenmark::D3D11
