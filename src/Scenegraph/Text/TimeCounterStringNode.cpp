/*
 * Turns an offset plus a start time into counter text. Both update hooks run the same refresh,
 * which formats the sum and widens it into m_text, the string GetText returns by reference. A
 * changed setting therefore shows only after the next refresh.
 */
#include "Scenegraph/Text/TimeCounterStringNode.h"

#include <cmath>

#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/TextTimeFields.h"

namespace Halvenmark::Scenegraph {

using namespace TextTimeFields;

TimeCounterStringNode::TimeCounterStringNode() = default;

int32_t TimeCounterStringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_timeOffset);
    return count;
}

std::string TimeCounterStringNode::Format(double o) const
{
    // The negated test also catches NaN, which becomes zero like a negative time.
    if (m_clampToZero && !(o > 0.0))
        o = 0.0;
    // Split by magnitude, since the sign is written once, in front of the first field. 3725.5
    // gives 62 total minutes, so hours 1, minutes 2, seconds 5 and hundredths 50.
    const TimeParts parts = SplitTime(std::fabs(o));
    const int64_t seconds = parts.seconds % 60;
    const int64_t totalMinutes = parts.seconds / 60;
    const int64_t minutes = totalMinutes % 60;
    const int64_t hours = totalMinutes / 60;
    // Integer division rounds down: at 25 frames, 50 hundredths give frame 12 and 99 give 24, so
    // the count stays below the rate.
    const int64_t frames = parts.hundredths * m_subSecondFrameRate / 100;

    struct Field
    {
        const char* format;
        int64_t value;
    };
    // Four slots match the longest layouts; a layout with a fifth field needs a larger array.
    Field fields[4];
    int32_t count = 0;
    const auto add = [&](const char* format, int64_t value) { fields[count++] = {format, value}; };
    switch (m_displayMode)
    {
    case HoursMinutesSeconds: add("%.2lld", hours), add("%.2lld", minutes), add("%.2lld", seconds); break;
    case MinutesSeconds: add("%lld", totalMinutes), add("%.2lld", seconds); break;
    case MinutesSecondsSubseconds:
        add("%lld", totalMinutes), add("%.2lld", seconds), add("%.2lld", parts.hundredths);
        break;
    case HoursMinutesSecondsSubseconds:
        add("%.2lld", hours), add("%.2lld", minutes), add("%.2lld", seconds), add("%.2lld", parts.hundredths);
        break;
    case SecondsSubseconds: add("%lld", parts.seconds), add("%.2lld", parts.hundredths); break;
    case HoursMinutesSecondsFrames:
        add("%.2lld", hours), add("%.2lld", minutes), add("%.2lld", seconds), add("%.2lld", frames);
        break;
    case MinutesSecondsFrames: add("%lld", totalMinutes), add("%.2lld", seconds), add("%.2lld", frames); break;
    case SecondsFrames: add("%lld", parts.seconds), add("%.2lld", frames); break;
    // An unknown mode adds no field, leaving the text empty apart from a possible minus sign.
    default: break;
    }

    std::string out = (o < 0.0 && !m_clampToZero) ? "-" : "";
    for (int32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            out += m_separator;
        AppendField(out, fields[i].format, fields[i].value);
    }
    return out;
}

void TimeCounterStringNode::Refresh()
{
    // Widened to double before the sum, so m_initialTime keeps its precision.
    WidenBytes(Format(static_cast<double>(m_timeOffset.m_currentValue) + m_initialTime), m_text);
}

void TimeCounterStringNode::UpdateHierarchy(BaseNode*, RenderContext&, BaseRenderManager*)
{
    Refresh();
}

void TimeCounterStringNode::Update(RenderContext&, BaseRenderManager*)
{
    Refresh();
}

} // namespace Halvenmark::Scenegraph
