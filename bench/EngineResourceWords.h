/*
 * Reads a texture or buffer of the shared device back into CPU memory as 32-bit words. The
 * resource's kind picks a staging twin of the same shape that the CPU may read; the context copies
 * into the twin and maps it, and the rows are packed without the padding a mapped texture may
 * carry. A twin that can't be created or mapped gives an empty vector. Subresource 0 alone is
 * read, and a texel counts as four bytes.
 */
#pragma once

// The words of an engine resource read back through a staging copy, for
// plain GL halves that start from copies of what the engine built.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "BenchRenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Bench {

// The bytes of a resource of the engine's device, through a staging copy.
inline std::vector<uint32_t> ReadResourceWords(Platform::Gpu::Resource* resource)
{
    Bench::RenderDeviceSetup& setup = SharedRenderDevice();
    using namespace Platform::Gpu;
    Core::Ref<Resource> staging;
    // A buffer leaves rows and depth at 1 and passes through the copy loop below as a single row
    // of byteWidth bytes.
    uint32_t rows = 1, depth = 1, rowBytes = 0;
    if (resource->GetType() == ResourceDimension::Texture2D)
    {
        Texture2DDesc desc;
        static_cast<Texture2D*>(resource)->GetDesc(&desc);
        desc.usage = Usage::Staging;
        desc.bindFlags = desc.miscFlags = 0;
        desc.cpuAccessFlags = CpuAccess::Read;
        Core::Ref<Texture2D> texture;
        if (Failed(setup.device->CreateTexture2D(desc, nullptr, &texture)))
            return {};
        staging = texture;
        rows = desc.height;
        rowBytes = desc.width * 4;
    }
    else if (resource->GetType() == ResourceDimension::Texture3D)
    {
        Texture3DDesc desc;
        static_cast<Texture3D*>(resource)->GetDesc(&desc);
        desc.usage = Usage::Staging;
        desc.bindFlags = desc.miscFlags = 0;
        desc.cpuAccessFlags = CpuAccess::Read;
        Core::Ref<Texture3D> texture;
        if (Failed(setup.device->CreateTexture3D(desc, nullptr, &texture)))
            return {};
        staging = texture;
        rows = desc.height;
        depth = desc.depth;
        rowBytes = desc.width * 4;
    }
    else
    {
        BufferDesc desc;
        static_cast<Buffer*>(resource)->GetDesc(&desc);
        BufferDesc stagingDesc;
        stagingDesc.byteWidth = desc.byteWidth;
        stagingDesc.usage = Usage::Staging;
        stagingDesc.cpuAccessFlags = CpuAccess::Read;
        Core::Ref<Buffer> buffer;
        if (Failed(setup.device->CreateBuffer(stagingDesc, nullptr, &buffer)))
            return {};
        staging = buffer;
        rowBytes = desc.byteWidth;
    }
    setup.context->CopyResource(staging.Get(), resource);
    MappedSubresource mapped;
    if (Failed(setup.context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)))
        return {};
    std::vector<uint32_t> words(size_t(rowBytes / 4) * rows * depth);
    // The words are tightly packed, while the mapped rows and slices follow their own pitches. In
    // a 2 x 2 x 2 volume, slice 1, row 1 starts at word (1 * 2 + 1) * 2 = 6, wherever depthPitch
    // and rowPitch put its source.
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(&words[(size_t(z) * rows + y) * (rowBytes / 4)],
                        static_cast<const uint8_t*>(mapped.data) + size_t(z) * mapped.depthPitch +
                            size_t(y) * mapped.rowPitch,
                        rowBytes);
    setup.context->Unmap(staging.Get(), 0);
    return words;
}

} // namespace Halvenmark::Bench
