#pragma once

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::D3D11 {

// Maps a CPU-writable buffer for a full rewrite. A dynamic buffer is
// discarded, so the GPU may go on reading the old contents meanwhile.
inline void* MapForWriting(Platform::Gpu::Buffer* buffer, const Platform::Gpu::BufferDesc& desc, const char* failText)
{
    using namespace Platform::Gpu;
    MappedSubresource mapped;
    const MapType type = desc.usage == Usage::Dynamic ? MapType::WriteDiscard : MapType::Write;
    if (!GpuContext() || Failed(GpuContext()->Map(buffer, 0, type, 0, &mapped)) || !mapped.data)
    {
        HM_REPORT(Core::Assert, "false") << failText;
        return nullptr;
    }
    return mapped.data;
}

// A wrapper's Lock: a wrapper that holds no buffer reports it under its own
// member's name rather than passing null on to the device.
inline void* LockForWriting(Platform::Gpu::Buffer* buffer, const Platform::Gpu::BufferDesc& desc,
                            const char* missingCondition, const char* missingText, const char* failText)
{
    if (!buffer)
    {
        HM_REPORT(Core::Assert, missingCondition) << missingText;
        return nullptr;
    }
    return MapForWriting(buffer, desc, failText);
}

// The matching Unlock; without a device there is nothing left to unmap.
inline void UnlockBuffer(Platform::Gpu::Buffer* buffer, const char* missingCondition, const char* missingText)
{
    if (!buffer)
    {
        HM_REPORT(Core::Assert, missingCondition) << missingText;
        return;
    }
    if (GpuContext())
        GpuContext()->Unmap(buffer, 0);
}

} // namespace Halvenmark::D3D11
