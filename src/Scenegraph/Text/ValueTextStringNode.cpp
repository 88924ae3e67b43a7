#include "Scenegraph/Text/ValueTextStringNode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Halvenmark::Scenegraph {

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
    const double v = std::isfinite(value) ? static_cast<double>(value) : 0.0;
    const int32_t places = decimalPlaces < 0 ? 0 : (decimalPlaces > kMaxDecimalPlaces ? kMaxDecimalPlaces : decimalPlaces);

    char format[16];
    std::snprintf(format, sizeof(format), "%%.%df", places);
    char fraction[64];
    std::snprintf(fraction, sizeof(fraction), format, std::fmod(std::fabs(v), 1.0));
    std::string q = fraction;
    // With no places there is nothing to put behind another decimal point.
    if (decimalPoint != "." && places > 0)
        q = "0" + decimalPoint + q.substr(2);

    // Whole part, in 64 bits: a float's whole part fits up to 9.2e18.
    constexpr double kWholeLimit = 9.2e18;
    const double whole = std::trunc(v);
    int64_t m = whole >= kWholeLimit ? INT64_MAX : (whole <= -kWholeLimit ? -INT64_MAX : static_cast<int64_t>(whole));
    // Groups of three digits, the rightmost first.
    std::string groups[8];
    int32_t count = 0;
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
            std::snprintf(text, sizeof(text), g < 10 ? "00%lld" : (g < 100 ? "0%lld" : "%lld"),
                          static_cast<long long>(g));
        }
        groups[count] = text;
        m /= 1000;
    }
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

} // namespace Halvenmark::Scenegraph
