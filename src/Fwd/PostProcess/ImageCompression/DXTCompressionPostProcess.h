#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// The GPU block compressor. Its effect, "DXTCompressShader", does not exist
// in this build yet, so every compression answers false and leaves the
// output untouched; callers then take their CPU path.
class DXTCompressionPostProcess
{
public:
    static constexpr const char* kEffectName = "DXTCompressShader";

    DXTCompressionPostProcess() = default;
    DXTCompressionPostProcess(const DXTCompressionPostProcess&) = delete;
    DXTCompressionPostProcess& operator=(const DXTCompressionPostProcess&) = delete;

    bool CompressDXT1(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx, bool alpha);
    bool CompressDXT5(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    bool CompressHapQ(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    bool CompressBC4(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);

    bool HasEffect() const { return m_shader != nullptr; }

private:
    BaseShader* m_shader = nullptr;
};

} // namespace Halvenmark::Fwd
