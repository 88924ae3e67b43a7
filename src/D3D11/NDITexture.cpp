/*
 * Pairs one GPU texture with a ring of staging textures, used in one of two directions. For
 * uploads, UpdateTexture writes packed pixels into the current staging texture, then CommitTexture
 * copies that to the GPU texture and steps the ring. For sending, ReadBack reads the current
 * staging texture, steps the ring and queues a copy of the new frame into the next one. Both
 * directions share m_currentStaging, so each call's position depends on the calls before it.
 */
#include "D3D11/NDITexture.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DepthTextureSet.h"
#include "D3D11/DeviceAccess.h"

namespace Halvenmark::D3D11 {

// The flag is normally shared by a whole pool, so only one upload among its textures is logged; it
// must then outlive this object. Without one, the texture uses its own.
NDITexture::NDITexture(bool* firstUploadPending)
    : m_firstUploadPending(firstUploadPending ? firstUploadPending : &m_ownFirstUpload)
{
}

NDITexture::~NDITexture()
{
    for (Core::Ref<Texture>& staging : m_staging)
        staging = nullptr;
    m_texture = nullptr;
}

bool NDITexture::Create(uint32_t width, uint32_t height, Format format)
{
    HM_INFO() << "Creating NDI textures : " << width << " x " << height << ", " << uint32_t(format);
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    if (!texture->Create(width, height, 1, format, false, nullptr, 0))
        return false;
    for (uint32_t i = 0; i < m_stagingCount; ++i)
    {
        Core::Ref<Texture> staging = Core::MakeRefAdopted(new Texture);
        if (!staging->CreateStaging(width, height, format))
            return false;
        // A frame sent before the first copy reaches its staging texture
        // shows black rather than whatever the memory held.
        (void)staging->WriteMapped(0, [height](const TextureMapping& mapping) {
            std::memset(mapping.data, 0, size_t(mapping.rowPitch) * height);
        });
        m_staging[i] = staging;
    }
    // Set only once every staging texture exists. After a failure part-way m_texture stays null,
    // and the upload, commit and read-back methods all return early on that.
    m_texture = texture;
    m_width = width;
    m_height = height;
    m_format = format;
    HM_INFO() << "Created NDI textures.";
    return true;
}

// Source rows are packed while mapped rows lie m_rowPitch bytes apart. With a width of 3 and a
// pitch of 256, row 1 is read from offset 12 and written at offset 256. A short source ends the
// copy early, possibly inside a row, and leaves the rest of the mapped memory as it was.
void NDITexture::CopyRows(uint8_t* mapped, const uint8_t* source, uint32_t byteCount) const
{
    const uint32_t rowBytes = m_width * kBytesPerPixel;
    uint32_t copied = 0;
    for (uint32_t row = 0; row < m_height && copied < byteCount; ++row)
    {
        const uint32_t bytes = std::min(rowBytes, byteCount - copied);
        std::memcpy(mapped + size_t(row) * m_rowPitch, source + copied, bytes);
        copied += bytes;
    }
}

// Having nothing to copy counts as success; false means the staging texture could not be written.
// The pixels reach the GPU texture only with the following CommitTexture.
bool NDITexture::UpdateTexture(const uint8_t* source, uint32_t byteCount)
{
    if (!m_texture || !source || byteCount == 0)
        return true;
    const bool logThisCall = *m_firstUploadPending;
    Texture* staging = m_staging[m_currentStaging].Get();
    bool copied = false;
    (void)(staging && staging->WriteMapped(0, [&](const TextureMapping& mapping) {
        if (!mapping.data)
            return;
        m_mapped = mapping.data;
        m_rowPitch = mapping.rowPitch;
        if (logThisCall)
        {
            char line[160];
            std::snprintf(line, sizeof(line), "%" PRIxPTR " %" PRIxPTR " %d %d %d, %d %d", uintptr_t(source),
                          uintptr_t(m_mapped), int(m_width), int(m_height), int(m_rowPitch), int(byteCount),
                          int(m_width * m_height * kBytesPerPixel));
            HM_INFO() << "NDI: UpdateTexture " << line;
        }
        CopyRows(static_cast<uint8_t*>(m_mapped), source, byteCount);
        ++m_framesWritten;
        m_updated = 1;
        copied = true;
    }));
    // The mapped address is valid only inside the callback, so it is not kept.
    m_mapped = nullptr;
    if (!copied)
        return false;
    if (logThisCall)
    {
        HM_INFO() << "NDI: UpdateTexture done";
        *m_firstUploadPending = false;
    }
    return true;
}

void NDITexture::CommitTexture()
{
    if (!m_texture)
        return;
    const bool first = m_firstCommit;
    if (first)
        HM_INFO() << "Requesting first NDI receiver frame.";
    // Without a new upload the GPU texture keeps its picture, though the ring still steps on
    // below.
    if (m_updated)
    {
        CopyStagingToTexture(m_texture.Get(), m_staging[m_currentStaging].Get());
        ++m_framesCopied;
        m_updated = 0;
    }
    if (first)
    {
        HM_INFO() << "Done requesting first NDI receiver frame.";
        m_firstCommit = false;
    }
    ++m_commits;
    Advance();
}

bool NDITexture::ReadBack(Texture* source, uint8_t* destination, uint32_t byteCount)
{
    if (!m_texture || !destination)
        return false;
    Texture* staging = m_staging[m_currentStaging].Get();
    bool mapped = false;
    (void)(staging && staging->ReadMapped(0, true, [&](const TextureMapping& mapping) {
        if (!mapping.data)
            return;
        mapped = true;
        const uint32_t rowBytes = m_width * kBytesPerPixel;
        uint32_t copied = 0;
        for (uint32_t row = 0; row < m_height && copied < byteCount; ++row)
        {
            const uint8_t* from = static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch;
            // Rounded down to whole pixels, since the swap below handles four bytes at a time:
            // with 10 bytes left, 8 are written.
            const uint32_t bytes = std::min(rowBytes, byteCount - copied) / kBytesPerPixel * kBytesPerPixel;
            uint8_t* to = destination + copied;
            // BGRA becomes RGBA and the reverse.
            for (uint32_t i = 0; i < bytes; i += kBytesPerPixel)
            {
                to[i] = from[i + 2];
                to[i + 1] = from[i + 1];
                to[i + 2] = from[i];
                to[i + 3] = from[i + 3];
            }
            // Advances by a full row even after a short one, which takes copied to byteCount or
            // past it and ends the loop before the subtraction above could wrap.
            copied += rowBytes;
        }
    }));
    if (!mapped)
        HM_WARNING() << "NDI: the read-back staging texture could not be mapped";
    // Stepping before the copy puts this frame where the next call will read it, hence the delay
    // of one frame. CopyResource needs both textures to match in size and have compatible formats,
    // so the caller must pick this object to suit the source.
    Advance();
    Texture* next = m_staging[m_currentStaging].Get();
    if (source && source->m_texture && next && next->m_texture && GpuContext())
        GpuContext()->CopyResource(next->m_texture.Get(), source->m_texture.Get());
    return mapped;
}

} // namespace Halvenmark::D3D11
