/*
 * Turns times, numbers, table cells and received messages into the wide strings of text nodes. The
 * two time nodes rebuild their string in UpdateHierarchy and Update, and GetText hands out the
 * stored result; the value and table nodes build theirs inside GetText, and the message node
 * replaces its own when the handler has something. The Format methods work on narrow strings and
 * change no state, so WidenBytes is the last step before m_text. A reference from GetText shows
 * whatever m_text holds later.
 */
#include "Scenegraph/Text/SimpleTextStringNodes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Core/Net/OscHandler.h"
#include "Core/System/CSVTable.h"
#include "Scenegraph/BaseModifierNode.h"
#include "Scenegraph/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The whole seconds and hundredths of a non-negative time.
struct TimeParts
{
    int64_t seconds;
    int64_t hundredths;
};

// 75.256 gives 75 seconds and 25 hundredths: both parts are cut, not rounded, so 59.999 does not
// show as 60.
TimeParts SplitTime(double a)
{
    // Saturates instead of overflowing: a time this long shows as the limit.
    constexpr double kLimit = 9.0e15;
    // Written as a negated test so that NaN, which fails every ordering comparison, lands here too
    // and becomes 0.
    if (!(a < kLimit))
        a = std::isnan(a) ? 0.0 : kLimit;
    return {static_cast<int64_t>(a), static_cast<int64_t>(a * 100.0) % 100};
}

// The format must take one long long. The sign and digits of any 64-bit value fit the 32 bytes.
void AppendField(std::string& out, const char* format, int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, static_cast<long long>(value));
    out += text;
}

// Envelope values into whole numbers as the sources round them: +0.5, then
// truncation, 0 when not positive.
int32_t RoundedIndex(float value)
{
    const int32_t index = TruncateToInt(static_cast<double>(value) + 0.5);
    return index > 0 ? index : 0;
}

} // namespace

// --- timecode

std::string TimecodeStringNode::Format(double t)
{
    // The sign is set apart and the size formatted alone: -75.25 gives -01:15:25, and 3725.5 gives
    // 62:05:50.
    const TimeParts parts = SplitTime(std::fabs(t));
    std::string out = t < 0.0 ? "-" : "";
    AppendField(out, "%.2lld", parts.seconds / 60);
    out += ':';
    AppendField(out, "%.2lld", parts.seconds % 60);
    out += ':';
    AppendField(out, "%.2lld", parts.hundredths);
    return out;
}

void TimecodeStringNode::Refresh(const TransformState& ctx)
{
    // The scene's own time: layer time mappings do not move a timecode.
    WidenBytes(Format(static_cast<double>(ctx.m_sceneTime)), m_text);
}

void TimecodeStringNode::UpdateHierarchy(BaseNode*, RenderContext& ctx, BaseRenderManager*)
{
    Refresh(ctx);
}

void TimecodeStringNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    Refresh(ctx);
}

// --- time counter

TimeCounterStringNode::TimeCounterStringNode() = default;

int32_t TimeCounterStringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_timeOffset);
    return count;
}

std::string TimeCounterStringNode::Format(double o) const
{
    // Holds the counter at zero for a negative time; NaN fails the comparison too and counts as
    // zero.
    if (m_clampToZero && !(o > 0.0))
        o = 0.0;
    const TimeParts parts = SplitTime(std::fabs(o));
    const int64_t seconds = parts.seconds % 60;
    const int64_t totalMinutes = parts.seconds / 60;
    const int64_t minutes = totalMinutes % 60;
    const int64_t hours = totalMinutes / 60;
    // Scales hundredths to frames with the fraction cut: 50 hundredths at 25 frames are 12, and 99
    // are 24, so the frame number stays below the rate.
    const int64_t frames = parts.hundredths * m_subSecondFrameRate / 100;

    struct Field
    {
        const char* format;
        int64_t value;
    };
    Field fields[4];
    int32_t count = 0;
    const auto add = [&](const char* format, int64_t value) { fields[count++] = {format, value}; };
    // The largest unit of a layout does not wrap. For 3725.5 seconds the layouts start with 01
    // hours, 62 minutes or 3725 seconds.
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

// --- value

ValueTextStringNode::ValueTextStringNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
}

int32_t ValueTextStringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_valueEnvelope);
    return count;
}

std::string ValueTextStringNode::Format(float value, int32_t decimalPlaces, const std::string& decimalPoint,
                                        const std::string& digitSeparator)
{
    // NaN and infinity show as zero.
    const double v = std::isfinite(value) ? static_cast<double>(value) : 0.0;
    const int32_t places = decimalPlaces < 0 ? 0 : (decimalPlaces > kMaxDecimalPlaces ? kMaxDecimalPlaces : decimalPlaces);

    char format[16];
    std::snprintf(format, sizeof(format), "%%.%df", places);
    char fraction[64];
    // The sign is put in front later, so the fraction is printed from the absolute value. 32
    // places with the leading digit, the point and the terminator take 35 of the 64 bytes.
    std::snprintf(fraction, sizeof(fraction), format, std::fmod(std::fabs(v), 1.0));
    std::string q = fraction;
    // With no places there is nothing to put behind another decimal point.
    if (decimalPoint != "." && places > 0)
        q = "0" + decimalPoint + q.substr(2);

    // Whole part, in 64 bits: a float's whole part fits up to 9.2e18.
    constexpr double kWholeLimit = 9.2e18;
    const double whole = std::trunc(v);
    // The limits are tested before the cast, which is undefined outside the range. -INT64_MAX
    // instead of INT64_MIN keeps the negation below from overflowing.
    int64_t m = whole >= kWholeLimit ? INT64_MAX : (whole <= -kWholeLimit ? -INT64_MAX : static_cast<int64_t>(whole));
    // Groups of three digits, the rightmost first.
    std::string groups[8];
    int32_t count = 0;
    // Seven groups hold the 19 digits of the largest value. A whole part of zero makes no group,
    // and the fraction then keeps its 0.
    for (; m != 0 && count < 8; ++count)
    {
        char text[32];
        const int64_t magnitude = m < 0 ? -m : m;
        if (magnitude < 1000)
        {
            std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(magnitude));
        }
        else
        {
            const int64_t g = magnitude % 1000;
            // A group with more digits before it needs its zeros: 1005 becomes 1 and 005.
            std::snprintf(text, sizeof(text), g < 10 ? "00%lld" : (g < 100 ? "0%lld" : "%lld"),
                          static_cast<long long>(g));
        }
        groups[count] = text;
        m /= 1000;
    }
    // Taken from the value and not the whole part, so -0.25 keeps its sign.
    std::string out = v < 0.0 ? "-" : "";
    for (int32_t i = count - 1; i >= 0; --i)
    {
        out += groups[i];
        if (i > 0)
            out += digitSeparator;
    }
    // With a whole part the fraction's leading "0" goes: the text goes on
    // at the decimal point.
    out.append(q, count > 0 ? 1 : 0, std::string::npos);
    return out;
}

const std::wstring& ValueTextStringNode::GetText()
{
    WidenBytes(Format(m_valueEnvelope.m_currentValue, m_decimalPlaces, m_decimalPoint, m_digitSeparator), m_text);
    return m_text;
}

// --- CSV cell

CSVTextStringNode::CSVTextStringNode()
{
    m_readIndex.m_input.m_flag = 1;
    m_rowIndex.m_input.m_flag = 1;
}

int32_t CSVTextStringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_readIndex);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_rowIndex);
    return count;
}

const std::wstring& CSVTextStringNode::GetText()
{
    // Without a table the text is empty instead of the last cell read.
    if (!m_csvData)
    {
        m_text.clear();
        return m_text;
    }
    // The same envelope is the running index in one mode and the column in the other; 2.6 reads 3
    // and a negative value reads 0.
    const int32_t index = RoundedIndex(m_readIndex.m_currentValue);
    if (m_selectionMode == ByIndex)
        WidenBytes(m_csvData->GetCell(index), m_text);
    else
        WidenBytes(m_csvData->GetCellAt(index, RoundedIndex(m_rowIndex.m_currentValue)), m_text);
    return m_text;
}

// --- OSC

void OSCTextStringNode::SetAddress(const char* address)
{
    // Stored even without a handler; the address is then registered by calling this again once
    // there is one.
    m_oscAddress = address ? address : "";
    if (!m_oscAddress.empty() && Core::g_oscHandler)
        Core::g_oscHandler->RegisterAddress(m_oscAddress.c_str());
}

const std::wstring& OSCTextStringNode::GetText()
{
    Core::OscHandler* handler = Core::g_oscHandler;
    if (!handler || m_oscAddress.empty() || !handler->IsRegistered(m_oscAddress.c_str()))
        return m_text;
    const char* text = nullptr;
    // A failed look-up or a null string keeps the last text.
    if (handler->GetText(m_oscAddress.c_str(), &text) && text)
        WidenBytes(text, m_text);
    return m_text;
}

} // namespace Halvenmark::Scenegraph
