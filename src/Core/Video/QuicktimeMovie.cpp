/*
 * Plays a movie against the steady clock and keeps the current image in memory. AdvanceClock turns
 * elapsed real time into movie time at the current rate, FrameAtTime turns movie time into a frame
 * number, and Task decodes that frame when it differs from the one drawn last. Starting, pausing
 * and seeking work by changing the rate or the time and then letting Task catch up. Nothing is
 * drawn until Open has succeeded.
 */
#include "Core/Video/QuicktimeMovie.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Base/LogMessage.h"
#include "Core/File/DiskPath.h"

namespace Halvenmark::HalvenmarkVideo {

namespace {

int32_t s_quicktimeReferences = 0;
bool s_quicktimeInitialised = false;
// Guards the truncations between frames and movie time against a product
// of doubles landing just below a whole number.
constexpr double kQuicktimeTimeGuard = 1e-6;

} // namespace

QuicktimeMovie::QuicktimeMovie()
{
    Initialise();
}

QuicktimeMovie::~QuicktimeMovie()
{
    Shutdown();
}

int32_t QuicktimeMovie::GetReferenceCount()
{
    return s_quicktimeReferences;
}

// Stays true once a movie object has been constructed, even after the reference count is back at
// 0.
bool QuicktimeMovie::IsQuicktimeInitialised()
{
    return s_quicktimeInitialised;
}

bool QuicktimeMovie::Initialise()
{
    // Each object counts once however often this is called, to match the single decrement in
    // Shutdown.
    if (m_initialised)
        return true;
    // The decoding libraries need no process-wide start here.
    s_quicktimeInitialised = true;
    ++s_quicktimeReferences;
    m_initialised = true;
    return true;
}

void QuicktimeMovie::Shutdown()
{
    m_imageData.reset();
    m_secondBuffer.reset();
    m_movie.reset();
    if (!m_initialised)
        return;
    if (s_quicktimeReferences == 0)
        HM_ERROR() << "Invalid ref count for Quicktime!";
    else
        --s_quicktimeReferences;
    m_initialised = false;
}

void QuicktimeMovie::DisposeMovie()
{
    m_movie.reset();
    m_imageData.reset();
    m_frameCount = m_width = m_height = 0;
    // Otherwise a movie opened next could have its due frame taken for one already drawn.
    m_drawnFrame = -1;
}

bool QuicktimeMovie::Open(const std::string& path)
{
    if (path.empty() || path.size() > kMaxPathLength)
    {
        HM_ERROR() << "NativePathNameToFSSpec failed";
        return false;
    }
    const std::string diskPath = Core::DiskPath::Resolve(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(diskPath, error))
    {
        HM_WARNING() << "OpenMovieFile failed";
        return false;
    }
    // Opened in a local first, so a file that fails to open or is too large leaves the current
    // movie in place.
    auto movie = std::make_unique<Platform::Media::MovieDecoder>();
    if (!movie->OpenFile(diskPath))
    {
        HM_ERROR() << "NewMovieFromFile failed";
        return false;
    }
    const int32_t width = movie->GetWidth();
    const int32_t height = movie->GetHeight();
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    {
        HM_WARNING() << "Unable to Create GWorld";
        return false;
    }
    m_movie = std::move(movie);
    m_width = width;
    m_height = height;
    // Zeroed, so the image is defined before the first decode. The 4 extra bytes keep the buffer
    // from being empty for a movie without size; 1920 x 1080 takes 8294404 bytes.
    m_imageData.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4 + 4]());
    if (!m_imageData)
    {
        m_movie.reset();
        HM_WARNING() << "Unable to Create GWorld";
        return false;
    }
    m_frameCount = int32_t(std::min<int64_t>(m_movie->GetFrameCount(), INT32_MAX));
    m_staticFrameRate = MediaGetStaticFrameRate(*this);
    m_timeScale = m_movie->GetTimeScale() > 0.0 ? m_movie->GetTimeScale() : 600.0;
    // Rewound to the start, its first image drawn.
    m_movieTime = 0;
    m_drawnFrame = -1;
    Task();
    m_frameChanged = true;
    return true;
}

// A result of 0 makes FrameAtTime return -1 and SeekToFrame leave the time alone, so such a movie
// never draws.
double QuicktimeMovie::MediaGetStaticFrameRate(const QuicktimeMovie& movie)
{
    if (!movie.m_movie || !movie.m_movie->HasVideo() || movie.m_movie->GetFrameCount() == 0)
        return 0.0;
    return movie.m_movie->GetFrameRate();
}

void QuicktimeMovie::OnDrawingComplete()
{
    m_frameChanged = true;
}

void QuicktimeMovie::SetMovieRate(float rate)
{
    // Books the time elapsed so far at the old rate before it changes: two seconds at rate 1 and
    // 600 units per second add 1200, even if the new rate is 0.
    AdvanceClock();
    m_movieRate = rate;
    ++m_movieRateChanges;
}

void QuicktimeMovie::AdvanceClock()
{
    const auto now = std::chrono::steady_clock::now();
    // A default m_lastTask means the clock was never read, so the first call only sets the
    // starting point.
    if (m_movieRate != 0.0f && m_lastTask != std::chrono::steady_clock::time_point{})
    {
        const double seconds = std::chrono::duration<double>(now - m_lastTask).count();
        m_movieTime += int64_t(std::floor(seconds * m_movieRate * m_timeScale));
    }
    // Updated at rate 0 as well, so time spent paused is not added on resuming.
    m_lastTask = now;
}

void QuicktimeMovie::SetLooping()
{
    if (m_movie)
        m_looping = true;
}

void QuicktimeMovie::Start()
{
    if (!m_movie || m_started)
        return;
    SetMovieRate(m_rate);
    SetLooping();
    Task();
    m_started = true;
    m_playing = true;
}

void QuicktimeMovie::Play()
{
    if (!m_started)
    {
        Start();
        return;
    }
    if (m_playing)
        return;
    m_playing = true;
    SetMovieRate(m_rate);
    Task();
}

// Leaves m_playing set, so a paused movie resumes through SetPaused(false); Play would return
// early.
void QuicktimeMovie::SetPaused(bool paused)
{
    m_paused = paused;
    if (m_playing)
        SetMovieRate(paused ? 0.0f : m_rate);
}

void QuicktimeMovie::SeekToFrame(int32_t frame)
{
    // With the clock stopped, Task adds no elapsed time to the position set below, and a frame
    // past the end shows the last one instead of wrapping.
    if (!m_paused)
        SetMovieRate(0.0f);
    if (m_staticFrameRate > 0.0)
    {
        // At 600 units and 30 frames per second, frame 45 is time 900.
        m_movieTime = int64_t(std::floor(double(frame) * m_timeScale / m_staticFrameRate + kQuicktimeTimeGuard));
        Task();
    }
    if (!m_paused)
        SetMovieRate(m_rate);
}

int64_t QuicktimeMovie::FrameAtTime(int64_t time) const
{
    if (m_frameCount <= 0 || m_staticFrameRate <= 0.0 || m_timeScale <= 0.0)
        return -1;
    int64_t frame = int64_t(std::floor(double(time) * m_staticFrameRate / m_timeScale + kQuicktimeTimeGuard));
    // In a movie of 100 frames, frame 250 becomes 50 while looping and running, but 99 otherwise.
    if (m_looping && m_movieRate != 0.0f)
        frame %= m_frameCount;
    if (frame < 0)
        frame = 0;
    return std::min<int64_t>(frame, m_frameCount - 1);
}

void QuicktimeMovie::Task()
{
    if (!m_movie)
        return;
    AdvanceClock();
    const int64_t frame = FrameAtTime(m_movieTime);
    if (frame < 0 || frame == m_drawnFrame || !m_imageData)
        return;
    if (!m_movie->DecodeFrame(frame, m_imageData.get(), int64_t(m_width) * 4, Platform::Media::PixelLayout::ARGB,
                              false))
        return;
    // Recorded only after a successful decode, so a failed frame is tried again at the next Task.
    m_drawnFrame = frame;
    OnDrawingComplete();
}

const uint8_t* QuicktimeMovie::GetImageData()
{
    if (!m_imageData)
        HM_REPORT(Core::Assert, "m_imageData") << "Error: image data buffer uninitialised";
    return m_imageData.get();
}

} // namespace Halvenmark::HalvenmarkVideo
