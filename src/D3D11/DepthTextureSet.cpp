/*
 * Builds the textures of a depth handler and carries frames into them. A frame is written into a
 * staging texture through StagingWrite, unmapped with Finish, then sent on by
 * CopyStagingToTexture. A texture that could not be made is a null reference, which StagingWrite
 * and CopyStagingToTexture both accept.
 */
#include "D3D11/DepthTextureSet.h"

#include <vector>

#include "D3D11/DeviceAccess.h"

namespace Halvenmark::D3D11 {

void DepthTextureSet::Release()
{
    m_depth = nullptr;
    m_colour = nullptr;
    m_alignment = nullptr;
    // Clears the full ring, including places that a smaller `count` never filled.
    for (uint32_t i = 0; i < kMaxRing; ++i)
    {
        m_depthStaging[i] = nullptr;
        m_colourStaging[i] = nullptr;
        m_alignmentStaging[i] = nullptr;
    }
    m_ring = 0;
}

Core::Ref<Texture> MakeDepthHandlerTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                           bool dynamic, const void* initialData, uint32_t rowPitch)
{
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    if (!texture->Create(width, height, 1, format, dynamic, initialData, rowPitch))
        return nullptr;
    return texture;
}

void MakeDepthHandlerStagingRing(Core::Ref<Texture>* ring, uint32_t count, uint32_t width, uint32_t height,
                                 Platform::Gpu::Format format)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ring[i] = Core::MakeRefAdopted(new Texture);
        // A failure empties just this place and the loop goes on, so each entry needs its own null
        // check. The array must hold at least `count` entries.
        if (!ring[i]->CreateStaging(width, height, format))
            ring[i] = nullptr;
    }
}

Core::Ref<Texture> MakeFilledDepthHandlerTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                                 uint8_t value)
{
    // For a format of 4 bytes per pixel, 640x480 gives a pitch of 2560 and 1228800 bytes in all.
    const uint32_t pitch = width * Texture::BytesPerPixel(format);
    const std::vector<uint8_t> bytes(size_t(pitch) * height, value);
    return MakeDepthHandlerTexture(width, height, format, false, bytes.data(), pitch);
}

void CopyStagingToTexture(Texture* destination, Texture* staging)
{
    if (destination && staging && destination->m_texture && staging->m_texture && GpuContext())
        GpuContext()->CopyResource(destination->m_texture.Get(), staging->m_texture.Get());
}

StagingWrite::StagingWrite(Texture* texture) : m_texture(texture)
{
    m_locked = texture && texture->m_texture && texture->Lock(0, m_mapping) && m_mapping.data;
    // Drops whatever a failed Lock left behind, so Data() and Pitch() do not expose it.
    if (!m_locked)
        m_mapping = TextureMapping{};
}

StagingWrite::~StagingWrite()
{
    Finish();
}

void StagingWrite::Finish()
{
    // The flag makes a second call harmless, so the destructor can follow an explicit Finish.
    // m_mapping keeps its old pointer, which must not be written through afterwards.
    if (m_locked)
        (void)m_texture->Unlock(0);
    m_locked = false;
}

} // namespace Halvenmark::D3D11
