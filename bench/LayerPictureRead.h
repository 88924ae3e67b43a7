#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Bench {

// A half-float RGBA colour target of the engine's (a layer's image) read
// back through a staging copy, row after row; false when it cannot be read.
inline bool ReadHalfPicture(D3D11::RenderDevice& device, const D3D11::RenderTarget* target, uint32_t width,
                            uint32_t height, std::vector<uint16_t>& halves)
{
    Core::Ref<D3D11::Texture> staging = Core::MakeRefAdopted(new D3D11::Texture());
    if (!target || !target->m_texture ||
        !staging->CreateStaging(width, height, Platform::Gpu::Format::R16G16B16A16_Float))
        return false;
    Platform::Gpu::DeviceContext* context = device.GetContext();
    context->CopyResource(staging->m_texture.Get(), target->m_texture->m_texture.Get());
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging->m_texture.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return false;
    halves.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&halves[size_t(y) * width * 4], static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                    size_t(width) * 8);
    context->Unmap(staging->m_texture.Get(), 0);
    return true;
}

} // namespace Halvenmark::Bench
