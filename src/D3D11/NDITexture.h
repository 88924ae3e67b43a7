#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Renderer/NDIHandler.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

// One pooled network-video texture: a GPU texture with a ring of staging
// textures in front of it. Received frames are written into the current
// staging texture and copied to the GPU texture at commit; frames to send
// are copied from the device's texture into a staging texture and mapped
// one call later, so a read-back never waits for the frame just drawn.
class NDITexture : public Core::NDITexture
{
public:
    using Format = Platform::Gpu::Format;

    static constexpr uint32_t kMaxStagingTextures = 4;
    static constexpr uint32_t kStagingTextures = 2;
    static constexpr uint32_t kBytesPerPixel = 4;

    // The flag is the pool's "first upload not logged yet" switch, shared by
    // its textures; without one the texture keeps its own.
    explicit NDITexture(bool* firstUploadPending = nullptr);
    ~NDITexture() override;

    NDITexture(const NDITexture&) = delete;
    NDITexture& operator=(const NDITexture&) = delete;

    // Writes up to byteCount bytes of packed rows (width x 4 bytes each)
    // into the current staging texture. Without a GPU texture, source or
    // count nothing happens; true either way, false only when the staging
    // texture cannot be mapped.
    virtual bool UpdateTexture(const uint8_t* source, uint32_t byteCount);

    // The GPU texture (width x height, one level, default usage) and the
    // staging ring, all of the format; the staging textures start black.
    bool Create(uint32_t width, uint32_t height, Format format);
    // A written frame into the GPU texture; the ring moves on either way.
    void CommitTexture();
    // The frame copied at the previous call into the destination, as packed
    // rows with red and blue exchanged (at most byteCount bytes); then the
    // source is copied into the next staging texture. The first call
    // delivers the staging texture's initial content. False when the
    // staging texture cannot be mapped (the ring still moves on).
    bool ReadBack(Texture* source, uint8_t* destination, uint32_t byteCount);

    Texture* GetTexture() const { return m_texture.Get(); }
    Format GetFormat() const { return m_format; }
    uint32_t GetCurrentStaging() const { return m_currentStaging; }
    uint32_t GetFramesWritten() const { return m_framesWritten; }
    uint32_t GetFramesCopied() const { return m_framesCopied; }
    uint32_t GetCommits() const { return m_commits; }

private:
    void Advance() { m_currentStaging = (m_currentStaging + 1) % m_stagingCount; }
    void CopyRows(uint8_t* mapped, const uint8_t* source, uint32_t byteCount) const;

    Core::Ref<Texture> m_staging[kMaxStagingTextures];
    Core::Ref<Texture> m_texture;
    uint32_t m_currentStaging = 0;
    uint32_t m_rowPitch = 0;
    uint32_t m_stagingCount = kStagingTextures;
    Format m_format = Format::Unknown;
    void* m_mapped = nullptr;
    uint8_t m_updated = 0;
    uint32_t m_framesWritten = 0;
    uint32_t m_framesCopied = 0;
    uint32_t m_commits = 0;
    bool m_firstCommit = true;
    bool m_ownFirstUpload = true;
    bool* m_firstUploadPending;
};

} // namespace Halvenmark::D3D11
