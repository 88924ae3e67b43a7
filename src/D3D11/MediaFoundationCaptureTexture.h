#pragma once

#include <cstdint>

#include "Core/Video/MediaFoundationCaptureTexture.h"
#include "D3D11/CaptureStagingRing.h"

namespace Halvenmark::D3D11 {

class Texture;

// The session path's capture texture: frames written on the capture thread
// through UpdateTexture, the newest one sent to the GPU by UploadFrame on
// the render thread.
class MediaFoundationCaptureTexture : public HalvenmarkVideo::MediaFoundationCaptureTexture
{
public:
    static constexpr uint32_t kFormatNumber = 88;

    [[nodiscard]] bool Create(uint32_t width, uint32_t height);
    // Always true; copies nothing while a texture, mapping, source or count
    // is missing.
    bool UpdateTexture(const uint8_t* source, uint64_t byteCount) override;
    void UploadFrame();

    Texture* GetTexture() const { return m_ring.GetTexture(); }
    CaptureCounts GetCounts() const { return m_ring.GetCounts(); }

private:
    CaptureStagingRing m_ring;
    // The first write and the first upload of this texture are logged.
    bool m_firstUpdate = true;
    bool m_firstUpload = true;
    bool m_firstSend = true;
};

} // namespace Halvenmark::D3D11
