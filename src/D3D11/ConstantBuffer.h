#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// A dynamic constant buffer the CPU rewrites whole: every Lock discards the
// previous contents. Bound to an effect's constant-buffer parameter.
class ConstantBuffer : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    ConstantBuffer();
    ~ConstantBuffer() override;

    bool Create(uint32_t size);
    void* Lock();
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

    Platform::Gpu::Buffer* GetBuffer() const { return m_buffer.Get(); }
    uint32_t GetSize() const { return m_size; }
    const Platform::Gpu::BufferDesc& GetDesc() const { return m_desc; }

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

private:
    Core::Ref<Platform::Gpu::Buffer> m_buffer;
    Platform::Gpu::BufferDesc m_desc;
    uint32_t m_size = 0;
};

} // namespace Halvenmark::D3D11
