#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// The GPU block compressor. Its effect, "DXTCompressShader", does not exist
// in this build yet, so every compression answers false and leaves the
// output untouched; callers then take their CPU path.
class DXTCompressionPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DXTCompressShader";

    DXTCompressionPostProcess() = default;

    bool CompressDXT1(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx, bool alpha);
    bool CompressDXT5(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    bool CompressHapQ(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    bool CompressBC4(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);

    bool HasEffect() const { return m_shader != nullptr; }
};

} // namespace Halvenmark::Fwd
