#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Base/Ref.h"
#include "D3D11/CaptureCounts.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {


// The way a captured frame reaches the GPU without the capture thread ever
// waiting for it: four staging textures of which one is always mapped for
// the capture thread to write into, and a GPU texture that the render thread
// copies the newest complete frame into. A frame that arrives before the
// previous one was uploaded overwrites it.
class CaptureStagingRing
{
public:
    static constexpr uint32_t kStagingCount = 4;

    CaptureStagingRing();
    ~CaptureStagingRing();

    CaptureStagingRing(const CaptureStagingRing&) = delete;
    CaptureStagingRing& operator=(const CaptureStagingRing&) = delete;

    // The GPU texture and the staging textures, B8G8R8X8, and the first
    // staging texture mapped. Render thread.
    [[nodiscard]] bool Create(uint32_t width, uint32_t height);
    // Copies up to `height` rows of width x 4 bytes, never more than
    // byteCount bytes in all, into the mapped staging texture, and marks a
    // new frame. Nothing is copied without a texture, a mapping or a
    // source. Capture thread.
    void Write(const uint8_t* source, uint64_t byteCount);
    // Sends the newest frame to the GPU texture when one came since the last
    // call; true when it did. Counts the request either way. Render thread.
    bool Upload();
    // Unmaps and releases every texture. Render thread.
    void Release();

    Texture* GetTexture() const { return m_texture.Get(); }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    CaptureCounts GetCounts() const;
    // The mapping a write would use, in words for the log: source, mapped
    // pointer, width, height, row pitch, byte count and the frame's bytes.
    std::string DescribeWrite(const uint8_t* source, uint64_t byteCount) const;

private:
    bool MapCurrent();

    Core::Ref<Texture> m_staging[kStagingCount];
    Core::Ref<Texture> m_texture;
    uint32_t m_current = 0;
    // The current staging texture, mapped between uploads so the capture
    // thread can write into it; m_mapped and m_rowPitch are its mapping.
    TextureWriteLease m_mapping;
    uint32_t m_rowPitch = 0;
    uint8_t* m_mapped = nullptr;
    bool m_newFrame = false;
    uint32_t m_captured = 0;
    uint32_t m_sent = 0;
    uint32_t m_requested = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // Covers the staging index, the mapping, the new-frame flag and the copy
    // into mapped memory.
    mutable std::mutex m_lock;
};

} // namespace Halvenmark::D3D11
