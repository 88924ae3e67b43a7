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

    // What the table's users read: 1 or 3 (0 while nothing is loaded), the
    // entries along one axis, and the textures of the two kinds; either
    // texture is null when the table has none of its kind.
    int32_t GetDimension() const { return m_dimension; }
    uint32_t GetSize() const { return m_size; }
    D3D11::Texture* Get1DTexture() const { return m_texture1D.Get(); }
    D3D11::VolumeTexture* Get3DTexture() const { return m_texture3D.Get(); }

    Core::Ref<D3D11::Texture> m_texture1D;
    Core::Ref<D3D11::VolumeTexture> m_texture3D;

protected:
    // A file whose table no texture takes is refused as it is read.
    uint32_t GetAxisLimit(int32_t dimension) const override { return dimension == 1 ? kMaxSize1D : kMaxSize3D; }
};

} // namespace Halvenmark::Fwd
