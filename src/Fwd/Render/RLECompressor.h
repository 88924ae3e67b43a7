#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Run-length codes every line of a texture on the GPU in the 24-bit line
// form of the animation movie codec and packs the lines into one byte
// stream, so that only the coded bytes cross to the CPU. The effect is
// process-wide, made by the first compressor and released with the last.
// Render thread only.
class RLECompressor
{
public:
    static constexpr const char* kShaderName = "RLECompressShader";

    RLECompressor();
    ~RLECompressor();

    RLECompressor(const RLECompressor&) = delete;
    RLECompressor& operator=(const RLECompressor&) = delete;

    // Codes the source into `data` (the packed lines, uint elements of four
    // bytes each, low byte first; at least width x height x 2 elements) and
    // writes the packed byte count into element 0 of `size`. Both are
    // written by GPU copies, so staging buffers may be given. False when the
    // effect, a buffer, the source or a cache is missing.
    bool Compress(D3D11::StructuredBuffer* data, D3D11::StructuredBuffer* size, D3D11::Texture* source,
                  const RenderContext* ctx);

    // The effect Compress runs: m_shader, or the shared one.
    BaseShader* GetShader() const;

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedShader;
};

} // namespace Halvenmark::Fwd
