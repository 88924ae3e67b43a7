/*
 * Turns typed text into a list of numbers and plays it back by time. ParseValues fills the list
 * and rewinds m_position, each submitted frame moves it on through AdvancePlayback, and the result
 * is copied to m_answeredValue, which the graph reads until the next submit.
 */
#include "Fwd/Geometry/JSONGraphSourceNode.h"

#include <algorithm>
#include <cstdlib>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr size_t kInitialCapacity = 16;

bool IsDelimiter(char c) { return c == ',' || c == ' '; }

} // namespace

JSONGraphSourceNode::JSONGraphSourceNode()
{
    m_values.reserve(kInitialCapacity);
}

int32_t JSONGraphSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::BaseGraphSourceNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_smoothingAmount, &m_valueRangeMin, &m_valueRangeMax, &m_duration})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void JSONGraphSourceNode::ParseValues(const std::string& text)
{
    if (text == m_parsedText)
        return;
    m_values.clear();
    m_position = 0.0f;
    m_parsedText = text;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && IsDelimiter(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !IsDelimiter(text[i]))
            ++i;
        // A text that ends in delimiters leaves an empty last piece, which adds no number.
        if (i > start)
            m_values.push_back(static_cast<float>(std::atof(text.substr(start, i - start).c_str())));
    }
}

void JSONGraphSourceNode::AdvancePlayback(float step)
{
    if (m_values.empty())
        return;
    // A paused frame keeps the place, also when the pass has no length.
    if (step != 0.0f)
        m_position += step / m_duration.m_currentValue;
    const auto count = static_cast<float>(m_values.size());
    // The clamp keeps the cast to an index defined when the position runs past 1 or, with a
    // duration of 0, to infinity. With the numbers 10, 20, 30, 40 and position 0.375, f is 1.5, i
    // is 1 and j is 2, which gives 25. From f = 3 on both neighbours are the last number, so it
    // holds for the final quarter.
    const float f = std::clamp(count * m_position, 0.0f, count);
    const size_t last = m_values.size() - 1;
    const size_t i = std::min(static_cast<size_t>(f), last);
    const size_t j = std::min(i + 1, last);
    const float t = f - static_cast<float>(i);
    const float v = (1.0f - t) * m_values[i] + t * m_values[j];
    // A maximum below the minimum leaves every value at the minimum.
    m_currentValue = std::max(m_valueRangeMin.m_currentValue, std::min(v, m_valueRangeMax.m_currentValue));
}

void JSONGraphSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* /*rm*/)
{
    AdvancePlayback(ctx.m_timeStep);
    m_answeredValue = m_currentValue;
}

} // namespace Halvenmark::Fwd
