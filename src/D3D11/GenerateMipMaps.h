#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {

class Shader;
class Texture;

// Computes mip chains of 2D textures on the GPU, each level a 2 x 2 box of
// the level above. All generators share one effect, made by the first and
// dropped with the last.
class GenerateMipMaps : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    GenerateMipMaps();
    ~GenerateMipMaps() override;

    // The number of levels of a chain that stops at the first level whose
    // sides are both 4 or less, limited to maxLevels.
    static uint32_t CountLevels(uint32_t width, uint32_t height, uint32_t maxLevels);
    // Formats the box filter cannot write: block-compressed ones and the
    // 16-bit and BGRA formats numbered between them.
    static bool IsRefusedFormat(uint32_t format);

    // A new texture with the source's image in level 0 and the computed
    // levels below it; null on failure. A render-targetable texture can
    // carry per-level render targets.
    Core::Ref<Texture> Generate(Texture* source, uint32_t maxLevels, bool renderTargetable = false);
    // Fills every level of an existing destination from the source.
    bool GenerateInto(Texture* destination, Texture* source);

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

    Shader* GetShader() const { return m_shader.Get(); }

private:
    SharedRef<Shader> m_shader;
};

} // namespace Halvenmark::D3D11
