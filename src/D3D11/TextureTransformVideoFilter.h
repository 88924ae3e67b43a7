#pragma once

#include <cstdint>
#include <string>

#include "Core/Video/DirectShowHandler.h"
#include "Core/Video/TextureTransformVideoFilter.h"
#include "D3D11/CaptureStagingRing.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

// The capture graph's transform filter on this device: every sample is
// copied into a mapped staging texture on the graph's streaming thread and
// the newest complete frame reaches the GPU texture in UploadFrame.
class TextureTransformVideoFilter : public HalvenmarkVideo::TextureTransformVideoFilter
{
public:
    explicit TextureTransformVideoFilter(std::string name = HalvenmarkVideo::DirectShowHandler::kFilterName)
        : HalvenmarkVideo::TextureTransformVideoFilter(std::move(name))
    {
    }
    ~TextureTransformVideoFilter() override;

    // Textures of the absolute sizes. Render thread.
    bool ConfigureFrame(int32_t width, int32_t height, int32_t pixelType) override;
    // Copies the frame's rows, at most `length` bytes of them.
    bool CopyFrame(const uint8_t* source, uint32_t length) override;
    void ReleaseTextures() override;
    void UploadFrame() override;
    // The newest frame on the GPU; null before ConfigureFrame.
    Texture* GetTexture() override { return m_ring.GetTexture(); }

    CaptureCounts GetCounts() const { return m_ring.GetCounts(); }

private:
    CaptureStagingRing m_ring;
};

} // namespace Halvenmark::D3D11
