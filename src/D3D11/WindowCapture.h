#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class Texture;

// The state behind the device's CaptureWindow: a GPU texture that holds the
// window's image top row first, and two staging textures the CPU fills in
// turn, so that it writes one while the GPU may still copy from the other.
// The window's pixels are read from the back buffer of the swap chain that
// shows it, through a CPU-readable copy of the window's size and format (and
// a single-sampled copy first when the buffer is multisampled).
class WindowCapture
{
public:
    static constexpr Platform::Gpu::Format kFormat = Platform::Gpu::Format::B8G8R8X8_Unorm;

    WindowCapture();
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Copies the window image `source` into the texture at width x height,
    // scaled pixel for pixel (nearest) when the sizes differ, as the window
    // shows it. Textures of another size are made again. False (with a
    // report) when the textures cannot be made or read.
    bool Capture(Texture& source, uint32_t width, uint32_t height);
    // Lets go of every texture; the next capture makes them again.
    void Release();

    Texture* GetTexture() const { return m_texture.Get(); }
    Texture* GetStaging(uint32_t index) const { return m_staging[index & 1].Get(); }
    // The staging texture the next capture fills.
    uint32_t GetNextIndex() const { return m_nextIndex; }

private:
    bool MakeTextures(uint32_t width, uint32_t height);
    // A CPU-readable copy of the source's first subresource, made (again)
    // when the source's size or format changed.
    Texture* ReadSource(Texture& source);
    bool FillStaging(Texture& staging, Texture& image, uint32_t width, uint32_t height);

    Core::Ref<Texture> m_texture;
    Core::Ref<Texture> m_staging[2];
    uint32_t m_nextIndex = 0;
    Core::Ref<Texture> m_windowImage;
    Core::Ref<Texture> m_resolved;
};

} // namespace Halvenmark::D3D11
