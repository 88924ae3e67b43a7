#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"

namespace Halvenmark::Fwd {

// Without the effect nothing can be compressed on the GPU.

bool DXTCompressionPostProcess::CompressDXT1(D3D11::Texture*, D3D11::Texture*, RenderContext&, bool)
{
    return false;
}

bool DXTCompressionPostProcess::CompressDXT5(D3D11::Texture*, D3D11::Texture*, RenderContext&)
{
    return false;
}

bool DXTCompressionPostProcess::CompressHapQ(D3D11::Texture*, D3D11::Texture*, RenderContext&)
{
    return false;
}

bool DXTCompressionPostProcess::CompressBC4(D3D11::Texture*, D3D11::Texture*, RenderContext&)
{
    return false;
}

} // namespace Halvenmark::Fwd
