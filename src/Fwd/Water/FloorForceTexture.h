#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Random.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd {

// What the nodes pushed by the pressure floor share: the noise each floor
// cell's force is scaled by, kFloorNoiseFloor .. 1 from the hash of a
// running counter, the CPU-written texture the forces go into and the
// technique their quad draws with.
inline constexpr float kFloorNoiseFloor = 0.12f;
inline constexpr float kFloorNoiseRange = 0.88f;
inline constexpr float kFloorHashUnit = 2.3283064e-10f; // 2^-32

inline float FloorCellNoise(uint32_t counter)
{
    return float(Core::RandomHash(counter)) * kFloorNoiseRange * kFloorHashUnit + kFloorNoiseFloor;
}

// A hash of the counter spread over -1 .. 1.
inline float FloorCellDirection(uint32_t counter)
{
    return float(Core::RandomHash(counter)) * 2.0f * kFloorHashUnit - 1.0f;
}

// A dynamic texture of one mip level that the CPU rewrites in place every
// frame; null when the device refuses it.
inline Core::Ref<D3D11::Texture> MakeFloorForceTexture(uint32_t width, uint32_t height,
                                                       Platform::Gpu::Format format)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    if (!texture->Create(width, height, 1, format, true, nullptr, 0))
        return {};
    return texture;
}

// The technique a floor node's quad draws with: the effect's "ColorNormal",
// else (a substitute effect without it) its first technique.
inline D3D11::ShaderTechnique* FloorSurfaceTechnique(D3D11::Shader& shader)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName("ColorNormal");
    return technique ? technique : shader.GetTechnique(0);
}

inline bool FloorTextureHasSize(const D3D11::Texture* texture, uint32_t width, uint32_t height)
{
    return texture && texture->m_desc.width == width && texture->m_desc.height == height;
}

} // namespace Halvenmark::Fwd
