/*
 * Packs a flow noise's gradients into texture rows for the shaders. Create reads no noise, so
 * Write has to run before the texels mean anything, and again whenever the gradients change; it
 * builds each row through FillRow.
 */
#include "Fwd/Render/FlowNoiseTexture.h"

#include <algorithm>
#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd::FlowNoiseTexture {

void FillRow(const Core::Vector3* gradients, uint32_t k, float (&row)[kRowFloats])
{
    const Core::Vector3& a = gradients[k % kRows];
    // The offsets wrap round the 256-entry table: row 230 takes b from 267 % 256 = 11 and c from
    // 299 % 256 = 43.
    const Core::Vector3& b = gradients[(k + kSecondOffset) % kRows];
    const Core::Vector3& c = gradients[(k + kThirdOffset) % kRows];
    const float texels[kRowFloats] = {a.x, a.y, a.z, 0.0f, b.y, b.z, b.x, 0.0f,
                                      c.z, c.x, c.y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(row, texels, sizeof(texels));
}

Core::Ref<D3D11::Texture> Create()
{
    if (!D3D11::GpuDevice())
        return Core::Ref<D3D11::Texture>();
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    if (!texture->Create(kTexels, kRows, 1, Platform::Gpu::Format::R32G32B32A32_Float, true, nullptr, 0))
        return Core::Ref<D3D11::Texture>();
    return texture;
}

bool Write(D3D11::Texture& texture, const Core::FlowNoise& noise)
{
    D3D11::TextureMapping mapping;
    if (!texture.Lock(0, mapping) || !mapping.data)
        return false;
    constexpr size_t kRowBytes = sizeof(float) * kRowFloats;
    // Mapped rows may be padded beyond their 64 bytes of texels, so row k starts at k * pitch; a
    // smaller reported pitch is raised to 64 to keep rows from overlapping.
    const size_t pitch = std::max<size_t>(mapping.rowPitch, kRowBytes);
    const Core::Vector3* gradients = noise.GetGradients();
    auto* bytes = static_cast<uint8_t*>(mapping.data);
    for (uint32_t k = 0; k < kRows; ++k)
    {
        float row[kRowFloats];
        FillRow(gradients, k, row);
        std::memcpy(bytes + k * pitch, row, kRowBytes);
    }
    return texture.Unlock(0);
}

} // namespace Halvenmark::Fwd::FlowNoiseTexture
