#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// A floor of pressure sensors as a grid of at most 128 x 128 cells: the
// current pressure of each cell, its change since the last frame, a peak
// that decays by 0.98 a frame, and a two-component field that spreads the
// changes outward like ripples. Frames come from a recording handed over
// with SetRecording, played by time, or live through SetFrame; without
// either the floor shows a moving test pattern. One floor exists at a time
// (g_pressureFloor); readers (the water and 2D fluid nodes) see none
// without it.
class PressureFloor
{
public:
    static constexpr int32_t kMaxSide = 128;
    static constexpr int32_t kUnrecordedSide = 96;
    static constexpr float kPeakDecay = 0.98f;
    static constexpr float kRippleDamping = 0.995f;

    PressureFloor();
    ~PressureFloor();
    PressureFloor(const PressureFloor&) = delete;
    PressureFloor& operator=(const PressureFloor&) = delete;

    // Frames of width x height floats each (one pointer a frame) with one
    // time in seconds a frame, none of them owned; they stay in use until
    // replaced. Without frames the grid becomes 96 x 96 and the test pattern
    // plays. A negative size, or one above 128, changes nothing (the latter
    // with a warning).
    void SetRecording(const float* const* frames, const double* times, int32_t count, int32_t width, int32_t height);
    // Whether the recording in play is the one whose frame pointers these
    // are: an owner of recorded frames asks before it frees them.
    bool IsPlayingRecording(const float* const* frames) const { return frames && m_frames == frames; }
    void SetSize(int32_t width, int32_t height);
    // Once a frame: the recording at `time` (looping), or the test pattern
    // moved on by `step`; then the field.
    void Update(double time, double step);
    // One live frame, then the field; a size outside 0..128 changes nothing.
    void SetFrame(const float* values, int32_t width, int32_t height);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Row by row, index y x width + x.
    const float* GetCurrent() const { return m_current.data(); }
    const float* GetDelta() const { return m_delta.data(); }
    const float* GetPeak() const { return m_peak.data(); }
    // Two floats a cell.
    const float* GetField() const { return m_fieldA.data(); }
    // The recording's frame the last Update played, -1 for the pattern.
    int32_t GetPlayedFrame() const { return m_playedFrame; }
    double GetTestPatternPosition() const { return m_testPatternPosition; }

    // The field from the current deltas; denormal results flush to zero.
    void ComputeField();

private:
    void TakeValue(int32_t cell, float value, bool peakFloor);
    int32_t FrameAt(double time) const;

    std::vector<float> m_current;
    std::vector<float> m_delta;
    std::vector<float> m_peak;
    std::vector<float> m_fieldA;
    std::vector<float> m_fieldB;
    int32_t m_width = kMaxSide;
    int32_t m_height = kMaxSide;
    const float* const* m_frames = nullptr;
    const double* m_times = nullptr;
    int32_t m_frameCount = 0;
    int32_t m_playedFrame = -1;
    double m_testPatternPosition = 0.03;
};

extern PressureFloor* g_pressureFloor;

} // namespace Halvenmark::Core
