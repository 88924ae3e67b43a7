#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class Buffer;
}

namespace Halvenmark::Fwd {

// The GPU buffers of the deformed per-vertex data of the object being drawn
// (positions first), then the line-rendering settings. A deformer pass fills
// the buffers it produces and leaves the others null.
struct ObjectDeformContext
{
    static constexpr int kBufferCount = 24;
    static constexpr int kLineWordCount = 18;
    static constexpr int kEntryCount = kBufferCount + kLineWordCount;

    D3D11::Buffer* m_buffers[kBufferCount] = {};
    // Line width, then words the line renderer gives meaning to.
    float m_lineSettings[kLineWordCount] = {};

    D3D11::Buffer*& PositionBuffer() { return m_buffers[0]; }

    // Clears the buffers and sets the line defaults.
    void Reset();
    void CopyFrom(const ObjectDeformContext& other);
};

static_assert(ObjectDeformContext::kEntryCount == 42);

} // namespace Halvenmark::Fwd
