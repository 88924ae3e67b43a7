#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

// The GPU instance data of a cloner for the draw being submitted. The
// buffers are leased from the device's render-target cache by the record
// that creates them, which gives them back with Release; a copy only
// borrows them (it points at them, the leases stay), and a record that
// borrowed them forgets them with Reset.
struct CloneInstanceBuffers
{
    static constexpr uint32_t kTransformBytes = 64;
    static constexpr uint32_t kColourBytes = 16;
    static constexpr uint32_t kIndexBytes = 4;
    static constexpr uint32_t kCountElements = 4;

    Core::Matrix m_transform;
    Core::Matrix m_previousTransform;
    Core::Matrix m_inverseTranspose;
    // One 64-byte transform per clone, with a hidden append counter.
    D3D11::StructuredBuffer* m_transformBuffer = nullptr;
    D3D11::StructuredBuffer* m_inverseTransposeBuffer = nullptr;
    D3D11::StructuredBuffer* m_colourBuffer = nullptr;
    D3D11::StructuredBuffer* m_countBuffer = nullptr;
    D3D11::StructuredBuffer* m_previousTransformBuffer = nullptr;
    D3D11::StructuredBuffer* m_indexBuffer = nullptr;

    // Takes the buffers for `count` clones unless the record has them
    // already (then it keeps them, whatever the count). False when the
    // device or a buffer is missing; what was taken stays and Release gives
    // it back.
    bool Create(uint32_t count, bool withColour, bool withPrevious);
    // Gives every buffer back to the cache, then identity matrices.
    void Release();
    // Forgets the buffers without giving them back; identity matrices.
    void Reset();

    CloneInstanceBuffers() = default;
    CloneInstanceBuffers(const CloneInstanceBuffers& other);
    CloneInstanceBuffers& operator=(const CloneInstanceBuffers& other);
    CloneInstanceBuffers(CloneInstanceBuffers&&) noexcept = default;
    CloneInstanceBuffers& operator=(CloneInstanceBuffers&&) noexcept = default;

private:
    // What Create took, in the order Release gives it back.
    static constexpr int32_t kLeaseCount = 6;
    D3D11::StructuredBufferLease m_leases[kLeaseCount];
};

} // namespace Halvenmark::Fwd
