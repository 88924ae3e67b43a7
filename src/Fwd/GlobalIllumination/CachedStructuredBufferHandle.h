#pragma once

#include <utility>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"

namespace Halvenmark::Fwd {

// One structured buffer held locked in the device's render-target cache,
// or none. Releasing hands it back to the cache's structured-buffer list
// and leaves the handle empty; an empty handle releases nothing, and a
// handle that ends releases what it holds.
class CachedStructuredBufferHandle
{
public:
    CachedStructuredBufferHandle() = default;
    explicit CachedStructuredBufferHandle(D3D11::StructuredBufferLease&& buffer) : m_buffer(std::move(buffer)) {}
    CachedStructuredBufferHandle(CachedStructuredBufferHandle&&) noexcept = default;
    CachedStructuredBufferHandle& operator=(CachedStructuredBufferHandle&&) noexcept = default;
    CachedStructuredBufferHandle(const CachedStructuredBufferHandle&) = delete;
    CachedStructuredBufferHandle& operator=(const CachedStructuredBufferHandle&) = delete;
    ~CachedStructuredBufferHandle() = default;

    void Release() { m_buffer.Reset(); }
    // Releases what the handle held and takes the buffer's lock over.
    void Hold(D3D11::StructuredBufferLease&& buffer) { m_buffer = std::move(buffer); }

    D3D11::StructuredBuffer* Get() const { return m_buffer.Get(); }
    D3D11::StructuredBuffer* operator->() const { return m_buffer.Get(); }
    explicit operator bool() const { return m_buffer.Get() != nullptr; }

private:
    D3D11::StructuredBufferLease m_buffer;
};

} // namespace Halvenmark::Fwd
