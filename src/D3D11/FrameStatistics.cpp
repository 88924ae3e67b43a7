/*
 * Turns frame timings, memory figures and capture counts into lines of text. GpuFrameRateHistory
 * converts durations to rates and averages them over a ring, StatisticsLayout scales the text to
 * the viewport, and FormatStatisticsLines writes its lines in a fixed order from figures it is
 * handed.
 */
#include "D3D11/FrameStatistics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace Halvenmark::D3D11 {

namespace {

// One line of the report, printf-style; longer lines are cut at 511
// characters.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string FormatLine(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// Counts print as the signed 32-bit values they are read as.
int32_t Signed(int64_t value)
{
    // Keeps the low 32 bits, so a count of 4294967295 prints as -1.
    return int32_t(uint32_t(uint64_t(value)));
}

void AddCaptureLines(std::vector<std::string>& lines, const char* name, const CaptureCounts& counts)
{
    lines.push_back(FormatLine("%s: Captured: %d frames; App: %d frames; Sent to GPU: %d frames", name,
                               Signed(counts.captured), Signed(counts.taken), Signed(counts.sent)));
    // With 100 captured, 105 taken and 98 sent, 2 were dropped and 7 were old. A difference below
    // zero prints as a negative number.
    lines.push_back(FormatLine("%s: Captured but dropped: %d frames; App got old frame: %d frames", name,
                               Signed(int64_t(counts.captured) - counts.sent),
                               Signed(int64_t(counts.taken) - counts.sent)));
}

} // namespace

double GpuFrameRateHistory::RateFromSeconds(double seconds)
{
    // NaN fails the comparison too, so it gives 0 like a duration that is too short.
    if (!(seconds > kMinSeconds))
        return 0.0;
    return std::min(1.0 / seconds, kMaxRate);
}

double GpuFrameRateHistory::RateFromTimestamps(uint64_t older, uint64_t newer, uint64_t frequency)
{
    if (frequency == 0)
        return 0.0;
    // Reading the wrapped difference as signed makes a newer stamp that lies before the older one
    // a negative duration instead of a huge positive one. Stamps 1000 and 3000 at a frequency of
    // 100000 are 0.02 seconds apart.
    return RateFromSeconds(double(int64_t(newer - older)) / double(frequency));
}

void GpuFrameRateHistory::Add(double rate)
{
    m_latest = rate;
    m_rates[m_index] = rate;
    m_index = (m_index + 1) % kLength;
}

double GpuFrameRateHistory::GetAverageRate() const
{
    double sum = 0.0;
    for (double rate : m_rates)
        sum += rate;
    // Divides by the ring's full length, so entries not yet overwritten count with their starting
    // value.
    return sum / double(kLength);
}

double GpuFrameRateHistory::GetAverageFrameTime() const
{
    const double average = GetAverageRate();
    return average > kMinSeconds ? 1.0 / average : kNoFrameTime;
}

StatisticsLayout StatisticsLayout::ForViewport(float width, float height)
{
    StatisticsLayout layout;
    if (!(width > 0.0f) || !(height > 0.0f))
        return layout;
    // The smaller ratio wins, so a viewport and its rotated twin get the same fit: 1920 x 1080
    // gives 0.73125, a lineStep of about 0.041 and a textScale of about 1.64.
    layout.fit = std::min(1.3f * width / height, 1.3f * height / width);
    layout.lineStep = 0.03f / layout.fit;
    layout.textScale = 0.03f * width / 48.0f / layout.fit;
    return layout;
}

std::vector<std::string> FormatStatisticsLines(const StatisticsFigures& figures, const char* const* extraLines,
                                               int32_t extraCount)
{
    std::vector<std::string> lines;
    // The floor keeps a zero rate from dividing by zero; such a rate prints as 100000000.0
    // milliseconds.
    const double milliseconds = 1000.0 / std::max(figures.averageFrameRate, 0.00001);
    lines.push_back(FormatLine("GPU Frames per second: %.1f   ( %.1f milliseconds )", figures.averageFrameRate,
                               milliseconds));
    lines.push_back(FormatLine("Main Memory used: %d mb", Signed(int64_t(figures.workingSetBytes >> 20))));
    lines.push_back(FormatLine("VRAM used: %d mb", Signed(int64_t(figures.videoMemoryKilobytes / 1024))));
    lines.push_back(FormatLine("Viewport resolution: %d x %d", Signed(figures.width), Signed(figures.height)));
    if (figures.artnetActive)
        lines.push_back(FormatLine("Artnet active, last received %.2f seconds ago", figures.artnetSecondsSinceReceive));
    else
        lines.push_back("Artnet disabled");
    if (figures.hasDirectShowCounts)
        AddCaptureLines(lines, "DirectShow", figures.directShow);
    if (figures.hasMediaFoundationCounts)
        AddCaptureLines(lines, "MediaFoundation", figures.mediaFoundation);
    // A null array gives no lines whatever extraCount says, and null entries inside it are
    // skipped.
    for (int32_t i = 0; extraLines && i < extraCount; ++i)
    {
        if (extraLines[i])
            lines.emplace_back(extraLines[i]);
    }
    return lines;
}

uint64_t WorkingSetFromStatm(const std::string& statm, uint64_t pageSize)
{
    std::istringstream fields(statm);
    uint64_t total = 0;
    uint64_t resident = 0;
    // The second field counts resident pages: 5000 1200 with 4096-byte pages gives 4915200 bytes.
    if (!(fields >> total >> resident))
        return 0;
    return resident * pageSize;
}

uint64_t ProcessWorkingSetBytes()
{
    std::ifstream file("/proc/self/statm");
    std::string text;
    if (!file || !std::getline(file, text))
        return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, in which case pages are taken to be 4096 bytes.
    return WorkingSetFromStatm(text, pageSize > 0 ? uint64_t(pageSize) : 4096);
}

} // namespace Halvenmark::D3D11
