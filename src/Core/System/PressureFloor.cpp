/*
 * Turns frames of cell pressures into a change, a decaying peak and a ripple field per cell.
 * Update takes its frame from the recording or the test pattern and SetFrame takes a live one;
 * both send the cells through TakeValue and then run ComputeField, which needs the fresh deltas.
 * The buffers are allocated once for the largest grid, so a new size merely changes how cell
 * indexes map onto them. The recording's frame and time arrays are borrowed and read again at
 * Update, so they must outlive their use here.
 */
#include "Core/System/PressureFloor.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

PressureFloor* g_pressureFloor = nullptr;

namespace {

constexpr int32_t kFloorCells = PressureFloor::kMaxSide * PressureFloor::kMaxSide;
constexpr int32_t kFloorReach = 3;
// Neighbours whose delta differs by no more than this stay out of both the sum and its weight.
constexpr float kFloorDifferenceFloor = 0.00001f;

// The 7 x 7 window's weights, by (dy + 3, dx + 3): w = 1 - r / 9 and the
// unit direction times w; the centre is never read.
struct FloorWindowWeights
{
    float w[7][7];
    float wx[7][7];
    float wy[7][7];
};

FloorWindowWeights MakeFloorWindow()
{
    FloorWindowWeights window{};
    for (int32_t dy = -kFloorReach; dy <= kFloorReach; ++dy)
        for (int32_t dx = -kFloorReach; dx <= kFloorReach; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            const float r = std::sqrt(float(dx * dx + dy * dy));
            // The weight stays positive over the window: a direct neighbour has 1 - 1/9 = 0.89,
            // and a corner with r = 4.24 still has 0.53.
            const float w = 1.0f - r / 9.0f;
            window.w[dy + kFloorReach][dx + kFloorReach] = w;
            window.wx[dy + kFloorReach][dx + kFloorReach] = w * float(dx) / r;
            window.wy[dy + kFloorReach][dx + kFloorReach] = w * float(dy) / r;
        }
    return window;
}

const FloorWindowWeights kFloorWindow = MakeFloorWindow();

// Flushes denormal results to zero while it lives, as the field's passes
// want: ripples fading toward zero would otherwise crawl through the slow
// denormal range.
class FlushFloorDenormals
{
public:
#if defined(__SSE__)
    // Or-ing the bits in keeps the rest of the thread's control register; the destructor restores
    // the saved value, so callers get their own floating-point mode back.
    FlushFloorDenormals() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~FlushFloorDenormals() { _mm_setcsr(m_saved); }

private:
    unsigned int m_saved;
#endif
};

} // namespace

PressureFloor::PressureFloor()
    : m_current(kFloorCells, 0.0f), m_delta(kFloorCells, 0.0f), m_peak(kFloorCells, 0.0f), m_fieldA(kFloorCells * 2, 0.0f),
      m_fieldB(kFloorCells * 2, 0.0f)
{
    if (g_pressureFloor)
        HM_WARNING() << "a second pressure floor replaces the first";
    g_pressureFloor = this;
}

PressureFloor::~PressureFloor()
{
    // A floor that was replaced must not clear the pointer to its successor.
    if (g_pressureFloor == this)
        g_pressureFloor = nullptr;
}

void PressureFloor::SetRecording(const float* const* frames, const double* times, int32_t count, int32_t width,
                                 int32_t height)
{
    if (frames && (width < 0 || height < 0))
        return;
    if (frames && (width > kMaxSide || height > kMaxSide))
    {
        HM_WARNING() << "Pressure floor: a recording of " << width << " x " << height << " cells is larger than "
                     << kMaxSide << " x " << kMaxSide << "; it is not played.";
        return;
    }
    m_frames = frames;
    m_times = times;
    // A count of 0 or less makes Update fall back to the test pattern.
    m_frameCount = frames ? std::max(count, 0) : 0;
    if (frames)
        SetSize(width, height);
    else
        SetSize(kUnrecordedSide, kUnrecordedSide);
}

void PressureFloor::SetSize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        return;
    m_width = width;
    m_height = height;
}

// Needs at least one frame and a times array, which Update checks first. With times 0, 0.5 and
// 1.0, a time of 2.7 wraps to 0.7 and plays frame 1.
int32_t PressureFloor::FrameAt(double time) const
{
    double t = std::isnan(time) ? 0.0 : std::max(time, 0.0);
    const double last = m_times[m_frameCount - 1];
    // A recording whose last time is 0 or less (one frame, or broken times)
    // cannot loop by it: it plays its first frame.
    if (!(last > 0.0))
        return 0;
    if (t > last)
    {
        t = std::fmod(t, last);
        // An exact multiple of the length shows the last frame: with a length of 1.0, time 2.0
        // becomes 1.0 rather than 0.
        if (t == 0.0)
            t = last;
    }
    int32_t frame = 0;
    // Stops at the first time above t, so the times are expected in ascending order; frame 0
    // stands if even the first lies after t.
    for (int32_t i = 0; i < m_frameCount && m_times[i] <= t; ++i)
        frame = i;
    return frame;
}

void PressureFloor::TakeValue(int32_t cell, float value, bool peakFloor)
{
    // The delta needs the previous value, so it is taken before m_current is overwritten.
    m_delta[size_t(cell)] = value - m_current[size_t(cell)];
    m_current[size_t(cell)] = value;
    float& peak = m_peak[size_t(cell)];
    // With peakFloor a peak at or below 0.0001 no longer decays and holds until a larger value
    // arrives. Otherwise a peak of 0.5 with a new value of 0.2 becomes 0.49.
    if (!peakFloor || peak > 0.0001f)
        peak *= kPeakDecay;
    peak = std::max(peak, value);
}

void PressureFloor::Update(double time, double step)
{
    const int32_t cells = m_width * m_height;
    if (m_frames && m_times && m_frameCount > 0)
    {
        m_playedFrame = FrameAt(time);
        const float* frame = m_frames[m_playedFrame];
        // A null frame pointer in the recording plays as zero pressure.
        for (int32_t i = 0; i < cells; ++i)
            TakeValue(i, frame ? frame[i] : 0.0f, false);
    }
    else
    {
        m_playedFrame = -1;
        // At width 96 the starting position 0.03 gives 2.88, so column 2 lights up in rows 0, 11,
        // 22 and so on.
        const int32_t column = int32_t(std::floor(m_testPatternPosition * double(m_width)));
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                TakeValue(y * m_width + x, (y % 11 == 0 && x == column) ? 1.0f : 0.0f, false);
        // Moved after drawing, so the new position shows at the next Update. A step of 1 covers
        // 0.12 of the width.
        m_testPatternPosition += step * 0.12;
        if (m_testPatternPosition > 0.97)
            m_testPatternPosition = 0.03;
    }
    ComputeField();
}

// Leaves the recording and m_playedFrame alone, so the next Update carries on with its own source.
void PressureFloor::SetFrame(const float* values, int32_t width, int32_t height)
{
    if (!values || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        return;
    m_width = width;
    m_height = height;
    for (int32_t i = 0; i < width * height; ++i)
        TakeValue(i, values[i], true);
    ComputeField();
}

// The first pass writes the weighted mean difference around each cell into m_fieldB; the second
// blends it with the previous field in m_fieldA. Reading one buffer and writing the other keeps
// the result independent of the scan order.
void PressureFloor::ComputeField()
{
    const FlushFloorDenormals flush;
    const int32_t w = m_width, h = m_height;
    const float* delta = m_delta.data();
    float* b = m_fieldB.data();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const float c = delta[y * w + x];
            float gx = 0.0f, gy = 0.0f, wsum = 0.0f;
            // The window's rows and columns inside the grid.
            const int32_t y0 = std::max(-kFloorReach, -y), y1 = std::min(kFloorReach, h - 1 - y);
            const int32_t x0 = std::max(-kFloorReach, -x), x1 = std::min(kFloorReach, w - 1 - x);
            for (int32_t dy = y0; dy <= y1; ++dy)
            {
                const float* row = delta + (y + dy) * w + x;
                for (int32_t dx = x0; dx <= x1; ++dx)
                {
                    if (dx == 0 && dy == 0)
                        continue;
                    const float d = c - row[dx];
                    if (std::fabs(d) > kFloorDifferenceFloor)
                    {
                        gx += kFloorWindow.wx[dy + kFloorReach][dx + kFloorReach] * d;
                        gy += kFloorWindow.wy[dy + kFloorReach][dx + kFloorReach] * d;
                        wsum += kFloorWindow.w[dy + kFloorReach][dx + kFloorReach];
                    }
                }
            }
            float* out = b + 2 * (y * w + x);
            // No neighbour passed the threshold when wsum is 0, and the division must be skipped.
            out[0] = wsum > 0.0f ? gx / wsum : 0.0f;
            out[1] = wsum > 0.0f ? gy / wsum : 0.0f;
        }
    const float* a = m_fieldA.data();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            float sx = 0.0f, sy = 0.0f;
            const auto add = [&](int32_t nx, int32_t ny) {
                // Neighbours outside the grid add nothing, yet the sum is still divided by 4, so
                // the ripples weaken at the edges.
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    return;
                sx += a[2 * (ny * w + nx)];
                sy += a[2 * (ny * w + nx) + 1];
            };
            add(x - 1, y);
            add(x + 1, y);
            add(x, y - 1);
            add(x, y + 1);
            float* out = b + 2 * (y * w + x);
            // out still holds the first pass's result for this cell. Beside a lone rise of 1, the
            // cell to its right gets a mean of 1 and, from a field of zero, ends at -0.995.
            out[0] = (sx * 0.25f - out[0]) * kRippleDamping;
            out[1] = (sy * 0.25f - out[1]) * kRippleDamping;
        }
    // The new field becomes the one GetField returns; a pointer fetched earlier now refers to the
    // other buffer.
    m_fieldA.swap(m_fieldB);
}

} // namespace Halvenmark::Core
