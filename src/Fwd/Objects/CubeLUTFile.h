#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/CubeLUTFile.h"

namespace Halvenmark::Fwd {

// A lookup table on the GPU: a one-row float4 texture for a 1D table, a
// float4 volume for a 3D one. At most one of the two exists.
class CubeLUTFile : public HalvenmarkResource::CubeLUTFile
{
public:
    // The largest table a texture takes: a row of 16384 texels, a cube of
    // 2048 a side (the devices' limits).
    static constexpr uint32_t kMaxSize1D = 16384;
    static constexpr uint32_t kMaxSize3D = 2048;

    CubeLUTFile();
    ~CubeLUTFile() override;

    // Rebuilds the texture from the table; nothing for a table of size 0.
    // A table larger than a texture, or with fewer entries than its size
    // says, is reported and gets no texture. Always true.
    bool CreateGPUResources() override;

    Core::Ref<D3D11::Texture> m_texture1D;
    Core::Ref<D3D11::VolumeTexture> m_texture3D;
};

} // namespace Halvenmark::Fwd
