#pragma once

#include <cstdint>

#include "Core/System/Ref.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// A dynamic buffer the drawing helpers refill with write-discard on every
// use: vertices for the draw context, character records (a structured
// buffer with a shader view) for the text classes.
class DrawBuffer
{
public:
    // Vertex buffer of `bytes`.
    bool CreateVertices(uint32_t bytes);
    // Structured buffer of `count` elements of `stride` bytes, with a view.
    bool CreateStructured(uint32_t count, uint32_t stride);

    // Write-discard; null (with a report) when the buffer cannot be mapped.
    void* Lock();
    void Unlock();

    uint32_t GetSize() const { return m_size; }

    Core::Ref<Platform::Gpu::Buffer> m_buffer;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_shaderResourceView;

private:
    uint32_t m_size = 0;
    bool m_locked = false;
};

} // namespace Halvenmark::D3D11
