/*
 * Opens a QRV16 movie and keeps track of which frame is wanted, without decoding anything itself.
 * SetFrame relies on the frame count that Open stores.
 */
#include "D3D11/Movie/QRV16File.h"

#include "Core/File/BaseFileStream.h"
#include "D3D11/Movie/MovieTexturePair.h"

namespace Halvenmark::D3D11 {

bool QRV16File::Open(const std::string& path, int32_t /*reserved*/, bool fromDisk)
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
    return true;
}

bool QRV16File::SetFrame(float frame, float /*frameRate*/, float /*timeStep*/, bool loop)
{
    const int32_t index = StreamMovieFrameIndex(frame, m_numFrames, loop);
    if (index < 0)
        return false;
    m_currentFrame = index;
    // The front index changes on every successful call, even when the same frame is asked for
    // again, but not for an empty movie.
    m_front = 1 - m_front;
    return true;
}

} // namespace Halvenmark::D3D11
