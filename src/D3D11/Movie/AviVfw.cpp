/*
 * Shows AVI frames by copying the pixels GetFrameData returns into the texture pair. SetFrame
 * needs CreateTextures to have succeeded first, and skips the copy when the index has not changed.
 */
#include "D3D11/Movie/AviVfw.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::D3D11 {

bool AviVfw::CreateTextures()
{
    // m_width and m_height must already hold the movie's size here, as SetFrame later writes
    // m_height rows of m_width pixels.
    return m_textures.Create(uint32_t(m_width), uint32_t(m_height), Texture::Format::B8G8R8A8_Unorm);
}

bool AviVfw::SetFrame(float frame, float /*frameRate*/, float /*timeStep*/, bool loop)
{
    if (!m_record || !m_textures.IsCreated())
    {
        HM_ERROR() << "invalid movieResource";
        return false;
    }
    const int32_t index = AviMovieFrameIndex(frame, m_numFrames, loop);
    if (index == m_currentFrame)
        return true;
    const auto* pixels = static_cast<const uint8_t*>(GetFrameData(index));
    if (!pixels)
    {
        HM_ERROR() << "unable to get movieFrame";
        return false;
    }
    // Only a frame that reached the textures counts as current, so a
    // failed one is tried again.
    m_currentFrame = index;
    return m_textures.FlipAndWrite([&](TextureMapping& mapping) {
        const size_t row = size_t(m_width) * 4;
        const size_t copied = std::min<size_t>(row, mapping.rowPitch);
        auto* destination = static_cast<uint8_t*>(mapping.data);
        // Source row 0 lands in the last texture row: with a height of 3, rows 0, 1, 2 go to 2, 1,
        // 0.
        for (int32_t r = 0; r < m_height; ++r)
            std::memcpy(destination + size_t(m_height - 1 - r) * mapping.rowPitch, pixels + size_t(r) * row, copied);
    });
}

} // namespace Halvenmark::D3D11
