#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;

// A handle on the six lookup textures the engine's noise shaders read:
// the improved-noise permutation (1D and as a 2D table), gradients by
// permutation, 4D gradients, a 2D hash and an 8 x 8 x 8 volume of random
// values. The textures are process-wide, one per kind, made by the first
// handle and released with the last; they never change. Render thread only.
class NoiseLookupTextures
{
public:
    NoiseLookupTextures();
    ~NoiseLookupTextures();

    NoiseLookupTextures(const NoiseLookupTextures&) = delete;
    NoiseLookupTextures& operator=(const NoiseLookupTextures&) = delete;

    // Sets the effect's variables of the six semantics to the textures;
    // variables the effect lacks are skipped.
    void Bind(BaseShader& shader) const;

    // The texels each texture is made from, row-major, as uploaded.
    static std::vector<uint32_t> PermutationTexels();
    static std::vector<uint32_t> Permutation2DTexels();
    static std::vector<uint32_t> PermutationGradientTexels();
    static std::vector<uint32_t> Gradient4DTexels();
    static std::vector<uint32_t> HashNoiseTexels();
    static std::vector<float> Noise3DTexels();
    // The 32-bit hash of the hash texture and the noise volume.
    static uint32_t Hash(uint32_t key);

    D3D11::SharedRef<D3D11::Texture> m_permTexture;
    D3D11::SharedRef<D3D11::Texture> m_permTexture2D;
    D3D11::SharedRef<D3D11::Texture> m_permGradTexture;
    D3D11::SharedRef<D3D11::Texture> m_gradTexture4D;
    D3D11::SharedRef<D3D11::Texture> m_hashNoiseTexture;
    D3D11::SharedRef<D3D11::VolumeTexture> m_noise3DTexture;
};

} // namespace Halvenmark::Fwd
