/*
 * Plays a DXV movie by letting the reader decode each requested frame into the mapped front
 * texture. Open fills the size, frame count and rate that SetFrame depends on.
 */
#include "D3D11/Movie/DXVFile.h"

#include "Core/File/BaseFileStream.h"

namespace Halvenmark::D3D11 {

bool DXVFile::Open(const std::string& path, int32_t /*reserved*/, bool fromDisk)
{
    const bool opened = (!Core::GetActiveArchive() || fromDisk) ? m_reader.OpenFromDisk(path)
                                                                : m_reader.OpenIntoMemory(path);
    if (!opened)
        return false;
    m_width = int32_t(m_reader.GetWidth());
    m_height = int32_t(m_reader.GetHeight());
    m_numFrames = m_reader.GetFrameCount();
    m_frameRate = float(m_reader.GetFramesPerSecond());
    m_currentFrame = 0;
    // BC1 matches the blocks the reader writes, so they need no conversion on the way to the
    // texture.
    return m_textures.Create(m_reader.GetWidth(), m_reader.GetHeight(), Texture::Format::BC1_Unorm);
}

bool DXVFile::SetFrame(float frame, float /*frameRate*/, float /*timeStep*/, bool loop)
{
    // A movie without frames gives -1, which is tested before FlipAndWrite so that the pair is not
    // flipped for nothing.
    const int32_t index = StreamMovieFrameIndex(frame, m_numFrames, loop);
    // A frame that does not decode leaves what the texture held.
    if (index < 0 || !m_textures.FlipAndWrite([&](TextureMapping& mapping) {
            (void)m_reader.DecodeFrame(mapping.data, mapping.rowPitch, index);
        }))
        return false;
    m_currentFrame = index;
    return true;
}

} // namespace Halvenmark::D3D11
