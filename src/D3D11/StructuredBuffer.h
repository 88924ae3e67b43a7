#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

class RawBuffer;

// An array of fixed-size elements that shaders read and, when asked, write,
// optionally through the hidden append or counter of its write view.
class StructuredBuffer : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    StructuredBuffer();
    ~StructuredBuffer() override;

    bool Create(uint32_t count, uint32_t size, bool dynamic, bool unorderedAccess, const void* initialData);
    // A GPU-only buffer whose write view has the hidden counter (counter
    // true) or the append flag (counter false).
    bool CreateWithCounter(uint32_t count, uint32_t size, bool counter);
    // CPU-readable and writable, without views.
    bool CreateStaging(uint32_t count, uint32_t size);

    void* Lock();
    // Without waiting, null while the GPU still works on the buffer.
    void* LockRead(bool wait);
    void Unlock();
    // Maps the buffer for writing, lets `write` fill it and unmaps it
    // again; false, with nothing written, when it cannot be mapped.
    template <typename Write>
    bool WriteMapped(Write&& write)
    {
        void* data = Lock();
        if (!data)
            return false;
        write(data);
        Unlock();
        return true;
    }
    // The same for reading, waiting for the GPU when `wait`.
    template <typename Read>
    bool ReadMapped(bool wait, Read&& read)
    {
        const void* data = LockRead(wait);
        if (!data)
            return false;
        read(data);
        Unlock();
        return true;
    }
    // A copy of the current contents, read after the GPU has finished with
    // them; the caller unlocks m_debugBuffer when done.
    void* LockDebugBuffer();
    // Hands that copy to `read` and unlocks it again; false, with nothing
    // read, when no copy could be made.
    template <typename Read>
    bool ReadDebugCopy(Read&& read)
    {
        const void* data = LockDebugBuffer();
        if (!data)
            return false;
        read(data);
        m_debugBuffer->Unlock();
        return true;
    }

    void ResetCounter();
    void CopyCountTo(RawBuffer* destination);
    void CopyCountToBuffer(StructuredBuffer* destination);
    void CreateCountCopyBuffer();
    void ClearUAVUint(uint32_t value);
    void ClearUAVPairs();

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return uint64_t(m_elementCount) * m_elementSize; }

    Core::Ref<Platform::Gpu::Buffer> m_buffer;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_shaderResourceView;
    Platform::Gpu::BufferDesc m_desc{};
    uint32_t m_elementCount = 0;
    uint32_t m_elementSize = 0;
    bool m_append = false;
    bool m_counter = false;
    Core::Ref<StructuredBuffer> m_debugBuffer;
    Core::Ref<RawBuffer> m_countCopyBuffer;

private:
    bool IsCreated() const;
};

// A byte-address buffer that shaders see as 32-bit words.
class RawBuffer : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    RawBuffer();
    ~RawBuffer() override;

    // Sizes that are not a multiple of 4 are rounded up, with a warning.
    bool Create(uint32_t size, bool unorderedAccess, bool dynamic);
    void* Lock();
    void Unlock();
    void* LockDebugBuffer();
    void ClearUAV();

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return m_size; }

    Core::Ref<Platform::Gpu::Buffer> m_buffer;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_shaderResourceView;
    Platform::Gpu::BufferDesc m_desc{};
    uint32_t m_size = 0;
    Core::Ref<StructuredBuffer> m_debugBuffer;
};

} // namespace Halvenmark::D3D11
