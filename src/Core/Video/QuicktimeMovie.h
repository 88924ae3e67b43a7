#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Media/MovieDecoder.h"

namespace Halvenmark::HalvenmarkVideo {

// A movie played by its own clock that keeps its current image in a
// 32-bit buffer of ARGB bytes. Play, pause and seek steer the clock; each
// movie task draws the frame due at the movie time into the buffer and,
// when that changed the image, calls the drawing-complete procedure. The
// movie texture scrubs one frame by frame; conversions drive one directly.
// Render thread only.
class QuicktimeMovie
{
public:
    // Paths longer than this are refused.
    static constexpr size_t kMaxPathLength = 1023;
    static constexpr int32_t kMaxSide = 16384;

    QuicktimeMovie();
    ~QuicktimeMovie();
    QuicktimeMovie(const QuicktimeMovie&) = delete;
    QuicktimeMovie& operator=(const QuicktimeMovie&) = delete;

    bool Initialise();
    void Shutdown();
    bool Open(const std::string& path);
    // Disposes the movie and its image; the object may be opened again.
    void DisposeMovie();

    void SetLooping();
    void Start();
    void Play();
    void SetPaused(bool paused);
    void SeekToFrame(int32_t frame);
    void Task();
    const uint8_t* GetImageData();

    // Sets the frame-changed flag.
    void OnDrawingComplete();
    // Sets the rate the movie's clock runs at.
    void SetMovieRate(float rate);

    bool HasMovie() const { return m_movie != nullptr; }
    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetRate() const { return m_rate; }
    void SetRate(float rate) { m_rate = rate; }
    double GetStaticFrameRate() const { return m_staticFrameRate; }
    double GetTimeScale() const { return m_timeScale; }
    // The movie time, in time-scale units.
    int64_t GetMovieTime() const { return m_movieTime; }
    // The rate the movie's clock runs at now, and how often it was set.
    float GetMovieRate() const { return m_movieRate; }
    uint32_t GetMovieRateChanges() const { return m_movieRateChanges; }
    bool IsStarted() const { return m_started; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    void MarkPaused() { m_paused = true; }
    bool IsFrameChanged() const { return m_frameChanged; }
    void ClearFrameChanged() { m_frameChanged = false; }
    bool IsInitialised() const { return m_initialised; }
    bool IsLooping() const { return m_looping; }
    // The frame the image holds, -1 before the first.
    int64_t GetDrawnFrame() const { return m_drawnFrame; }

    static int32_t GetReferenceCount();
    static bool IsQuicktimeInitialised();

    // Frames per second of the movie's video, 0 without video.
    static double MediaGetStaticFrameRate(const QuicktimeMovie& movie);

private:

    void AdvanceClock();
    int64_t FrameAtTime(int64_t time) const;

    std::unique_ptr<Platform::Media::MovieDecoder> m_movie;
    std::unique_ptr<uint8_t[]> m_imageData;
    std::unique_ptr<uint8_t[]> m_secondBuffer;
    // The four-character code of the codec the image is drawn with.
    char m_codec[5] = {'j', 'p', 'e', 'g', 0};
    int32_t m_frameCount = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_rate = 1.0f;
    double m_staticFrameRate = 0.0;
    double m_timeScale = 0.0;
    int64_t m_movieTime = 0;
    float m_movieRate = 0.0f;
    uint32_t m_movieRateChanges = 0;
    int64_t m_drawnFrame = -1;
    std::chrono::steady_clock::time_point m_lastTask{};
    bool m_started = false;
    bool m_playing = false;
    bool m_paused = false;
    bool m_frameChanged = false;
    bool m_initialised = false;
    bool m_looping = false;
};

} // namespace Halvenmark::HalvenmarkVideo
