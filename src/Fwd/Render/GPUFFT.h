#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Base/RefCounter.h"
#include "Core/System/Array.h"

namespace Halvenmark::D3D11 {
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Two-dimensional complex FFT of 32, 64, 128, 256 or 512 points per row and
// per column on a pair of float textures (real part, imaginary part), in
// place, on the red, green and blue channels. The forward transform is not
// scaled; the inverse divides by N along each line, so forward then inverse
// gives the input back. The five effects (one per size) are process-wide,
// made by the first instance and released with the last; butterfly lookup
// textures are made on first use and live with the instance. Render thread
// only.
class GPUFFT : public Core::RefCounter
{
public:
    static constexpr uint32_t kSizeCount = 5;
    static constexpr uint32_t kSizes[kSizeCount] = {32, 64, 128, 256, 512};
    static constexpr const char* kShaderNames[kSizeCount] = {"GPUFFT32Shader", "GPUFFT64Shader", "GPUFFT128Shader",
                                                             "GPUFFT256Shader", "GPUFFT512Shader"};

    struct ButterflyTexture
    {
        Core::Ref<D3D11::Texture> m_texture;
        uint32_t m_size = 0;
        uint32_t m_stageCount = 0;
        uint32_t m_passIndex = 0;
    };

    GPUFFT();
    ~GPUFFT() override;

    GPUFFT(const GPUFFT&) = delete;
    GPUFFT& operator=(const GPUFFT&) = delete;

    // Every row, then every column; the result replaces the two textures'
    // contents. Both sides must be supported sizes and the textures alike
    // with unordered access; otherwise nothing is touched and false comes
    // back with a report.
    bool Transform2D(const RenderContext& ctx, bool inverse, D3D11::Texture* real, D3D11::Texture* imaginary);
    // One pass over every row (pass 0) or column (pass 1); false for an
    // unsupported size or a missing effect, technique or texture.
    bool ButterflyPass(const RenderContext& ctx, uint32_t passIndex, bool inverse, uint32_t size, uint32_t groups,
                       D3D11::Texture* sourceReal, D3D11::Texture* sourceImaginary, D3D11::Texture* targetReal,
                       D3D11::Texture* targetImaginary);
    // The cached texture of (pass, size), or a new one; null when it cannot
    // be made.
    D3D11::Texture* GetButterflyTexture(uint32_t passIndex, uint32_t size);

    // The index of a supported size in kSizes; -1 for any other.
    static int SizeIndex(uint32_t size);
    // The butterfly texels of a size, row s (stage) after row s - 1, four
    // floats each: input indices i0 and i1, cos θ and -sin θ.
    static std::vector<float> ButterflyTexels(uint32_t size);

    // The effect of each size, shared by every transform of the device
    // (m_sharedShaders holds them for this one).
    Core::Ref<BaseShader> m_shaders[kSizeCount];
    D3D11::SharedRef<BaseShader> m_sharedShaders[kSizeCount];
    Core::Array<ButterflyTexture> m_butterflyTextures;
};

} // namespace Halvenmark::Fwd
