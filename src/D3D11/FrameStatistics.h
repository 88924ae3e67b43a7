#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/DeviceHandlers.h"

namespace Halvenmark::D3D11 {

// How fast the GPU finishes frames: the latest rate and a history of 30.
class GpuFrameRateHistory
{
public:
    static constexpr uint32_t kLength = 30;
    static constexpr double kMaxRate = 5000.0;
    // Frames shorter than this count as no reading.
    static constexpr double kMinSeconds = 0.00001;
    // The frame time answered while the average rate is (nearly) zero.
    static constexpr double kNoFrameTime = 99999.99999999999;

    // 1 / ((newer - older) / frequency), capped at 5000; 0 for a frame that
    // is negative, too short, or has no frequency.
    static double RateFromTimestamps(uint64_t older, uint64_t newer, uint64_t frequency);

    void Add(double rate);
    // The mean of all 30 slots: the history starts at zero, so it rises
    // over the first 30 readings.
    double GetAverageRate() const;
    // Seconds: 1 / the average rate.
    double GetAverageFrameTime() const;
    double GetLatestRate() const { return m_latest; }
    uint32_t GetIndex() const { return m_index; }

private:
    double m_rates[kLength] = {};
    uint32_t m_index = 0;
    double m_latest = 0.0;
};

// Where the statistics overlay puts its lines, in clip space.
struct StatisticsLayout
{
    static constexpr float kLeft = -0.95f;
    static constexpr float kTop = 0.9f;
    static constexpr float kGrey = 0.8f;

    float fit = 0.0f;        // the smaller of 1.3 W / H and 1.3 H / W
    float lineStep = 0.0f;   // 0.03 / fit
    float textScale = 0.0f;  // 0.03 W / 48 / fit

    static StatisticsLayout ForViewport(float width, float height);
};

// The figures the overlay prints.
struct StatisticsFigures
{
    double averageFrameRate = 0.0;
    uint64_t workingSetBytes = 0;
    uint64_t videoMemoryKilobytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool artnetActive = false;
    double artnetSecondsSinceReceive = 0.0;
    bool hasDirectShowCounts = false;
    CaptureCounts directShow;
    bool hasMediaFoundationCounts = false;
    CaptureCounts mediaFoundation;
};

// The overlay's lines in order, the extra lines last.
std::vector<std::string> FormatStatisticsLines(const StatisticsFigures& figures, const char* const* extraLines,
                                               int32_t extraCount);

// The process's resident memory in bytes, from /proc/self/statm; 0 when it
// cannot be read.
uint64_t ProcessWorkingSetBytes();
// The resident pages of a statm text (its second field) times the page
// size; 0 for text that does not hold two numbers.
uint64_t WorkingSetFromStatm(const std::string& statm, uint64_t pageSize);

} // namespace Halvenmark::D3D11
