/*
 * For a table with entries, drops the textures of an earlier table, checks the size and entry
 * count that the base class holds, and uploads the float4 data as a row or as a cube.
 */
#include "Fwd/Objects/CubeLUTFile.h"

#include "Base/LogMessage.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;
constexpr uint32_t kEntryBytes = 16;

} // namespace

CubeLUTFile::CubeLUTFile() = default;

CubeLUTFile::~CubeLUTFile() = default;

bool CubeLUTFile::CreateGPUResources()
{
    const uint32_t size = m_size;
    if (size == 0)
        return true;
    m_texture1D = nullptr;
    m_texture3D = nullptr;
    const uint32_t limit = m_dimension == 1 ? kMaxSize1D : kMaxSize3D;
    // Counted in 64 bits, since a cube of 2048 a side has 2^33 entries, more than 32 bits can
    // hold. A size past the limit is refused whatever this product comes to, which also keeps the
    // row pitches below within 32 bits.
    const uint64_t needed = m_dimension == 1 ? uint64_t(size) : uint64_t(size) * size * size;
    if ((m_dimension == 1 || m_dimension == 3) && (size > limit || m_data.size() < needed))
    {
        HM_WARNING() << "CubeLUTFile: a table of size " << size << " with " << m_data.size()
                     << " entries makes no texture";
        return true;
    }
    if (m_dimension == 1)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        if (texture->Create(size, 1, 1, Format::R32G32B32A32_Float, false, m_data.data(), kEntryBytes * size))
            m_texture1D = texture;
    }
    else if (m_dimension == 3)
    {
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        if (volume->Create(size, size, size, 1, Format::R32G32B32A32_Float, m_data.data(), kEntryBytes * size,
                           Format::Unknown, false))
            m_texture3D = volume;
    }
    return true;
}

} // namespace Halvenmark::Fwd
