#include "D3D11/Movie/Quicktime.h"

#include <cmath>
#include <cstring>

namespace Halvenmark::D3D11 {

namespace {

// How far the asked rate may stray from the stored one before the movie's
// clock is set again.
constexpr double kQuicktimeRateTolerance = 0.0001;

} // namespace

Quicktime::~Quicktime()
{
    // The movie goes before the textures, as its images were theirs.
    m_movie.DisposeMovie();
    m_textures.Release();
}

bool Quicktime::Open(const std::string& path, int32_t /*reserved*/, bool /*fromDisk*/)
{
    if (!m_movie.Open(path))
        return false;
    m_width = m_movie.GetWidth();
    m_height = m_movie.GetHeight();
    m_numFrames = m_movie.GetFrameCount();
    m_frameRate = float(m_movie.GetStaticFrameRate());
    m_currentFrame = 0;
    return m_textures.Create(uint32_t(m_width), uint32_t(m_height), Texture::Format::R8G8B8A8_Unorm);
}

const void* Quicktime::GetFrameData(int32_t /*frame*/)
{
    return m_movie.GetImageData();
}

bool Quicktime::SetFrame(float frame, float frameRate, float /*timeStep*/, bool /*loop*/)
{
    const double staticRate = m_movie.GetStaticFrameRate();
    if (staticRate > 0.0)
    {
        const float rate = float(double(frameRate) / staticRate);
        if (std::fabs(double(rate) - double(m_movie.GetRate())) > kQuicktimeRateTolerance)
        {
            m_movie.SetRate(rate);
            if (!m_movie.IsPaused())
                m_movie.SetMovieRate(rate);
        }
    }
    m_movie.Play();
    m_movie.MarkPaused();
    if (m_movie.IsPlaying())
        m_movie.SetMovieRate(0.0f);
    m_movie.SeekToFrame(int32_t(frame));
    m_movie.Task();
    UpdateTexture();
    const double scale = m_movie.GetTimeScale();
    m_currentFrame = scale > 0.0 ? int32_t(std::floor(double(m_movie.GetMovieTime()) / scale * staticRate + 1e-6)) : 0;
    return true;
}

void Quicktime::UpdateTexture()
{
    if (!m_movie.IsFrameChanged() || !m_textures.IsCreated())
        return;
    m_movie.ClearFrameChanged();
    const uint8_t* image = m_movie.GetImageData();
    if (!image)
        return;
    // One ARGB word a pixel becomes RGBA by a rotation right by 8 bits.
    m_textures.FlipAndWrite([&](TextureMapping& mapping) {
        const uint32_t pitch = mapping.rowPitch & ~3u;
        for (int32_t y = 0; y < m_height; ++y)
        {
            const uint8_t* source = image + size_t(y) * size_t(m_width) * 4;
            auto* destination =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mapping.data) + size_t(y) * pitch);
            for (int32_t x = 0; x < m_width; ++x)
            {
                uint32_t word;
                std::memcpy(&word, source + size_t(x) * 4, 4);
                destination[x] = (word >> 8) | (word << 24);
            }
        }
    });
}

} // namespace Halvenmark::D3D11
