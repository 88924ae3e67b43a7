/*
 * Plays a value back late from a list of timed samples kept oldest first. Step moves the clock on,
 * drops stale samples, records a new one when due and leaves the looked-up result in
 * m_delayedValue. ApplyToEnvelope then scales that result and passes it to the base, so the
 * history does not grow with the number of applications.
 */
#include "Scenegraph/Modifiers/DelayModifierNode.h"

#include <algorithm>

#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

// Below this many updates and samples the history is left whole.
constexpr int32_t kPurgeAfter = 100;
// The search halves its interval while it spans more samples than this.
constexpr int32_t kLinearSpan = 4;

} // namespace

DelayModifierNode::DelayModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
}

int32_t DelayModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_valueEnvelope, &m_blendAmount, &m_delayTime, &m_scale})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void DelayModifierNode::PurgeOldSamples()
{
    if (m_updateCount <= kPurgeAfter || m_history.GetCount() <= kPurgeAfter)
        return;
    // At 25 s of elapsed time, samples from before 15 s go, while one at exactly 15 s stays.
    const double oldest = m_elapsedTime - kMaxDelay;
    int32_t stale = 0;
    while (stale < m_history.GetCount() && m_history[stale].time < oldest)
        ++stale;
    if (stale == 0)
        return;
    const int32_t kept = m_history.GetCount() - stale;
    // Copying upwards is needed because the ranges overlap: each source lies above its target and
    // is read before it is overwritten.
    for (int32_t i = 0; i < kept; ++i)
        m_history[i] = m_history[i + stale];
    // Removing from the back moves nothing, and the storage stays.
    for (int32_t i = 0; i < stale; ++i)
        m_history.RemoveAt(m_history.GetCount() - 1);
}

float DelayModifierNode::DelayedValue(float current, double delay) const
{
    const int32_t count = m_history.GetCount();
    if (count == 0)
        return current;
    if (count == 1)
        return m_history[0].value;
    const double target = m_elapsedTime - delay;
    // Until the history reaches back far enough, the oldest sample stands in for the missing past.
    if (target <= m_history[0].time)
        return m_history[0].value;
    if (target >= m_history[count - 1].time)
        return m_history[count - 1].value;
    // Here first.time < target < last.time: the answer lies in [low, high).
    int32_t low = 0;
    int32_t high = count - 1;
    while (high - low > kLinearSpan)
    {
        const int32_t middle = low + (high - low) / 2;
        if (target > m_history[middle].time)
            low = middle;
        else
            high = middle;
    }
    int32_t found = low;
    // The scan includes high, because a target equal to the middle sample's time moves high onto
    // the answer. Among samples with equal times the last one wins.
    for (int32_t i = low; i <= high; ++i)
    {
        if (m_history[i].time > target)
            break;
        found = i;
    }
    return m_history[found].value;
}

void DelayModifierNode::Step(TransformState& ctx)
{
    const float v = m_valueEnvelope.m_currentValue;
    const float dt = ctx.m_timeStep;
    m_sinceLastSample += dt;
    ++m_updateCount;
    m_elapsedTime += dt;
    PurgeOldSamples();
    // An empty history records at once, so the lookup below has a sample. At steps of 0.01 s every
    // second update records, as 0.02 s is the first sum to reach the interval.
    if (m_sinceLastSample >= kSampleInterval || m_history.GetCount() == 0)
    {
        m_history.Add({v, m_elapsedTime});
        m_sinceLastSample = 0.0f;
    }
    // Longer delays would ask for samples that the purge may have dropped, and negative ones for
    // the future.
    const double delay = std::clamp(static_cast<double>(m_delayTime.m_currentValue), 0.0, kMaxDelay);
    m_delayedValue = DelayedValue(v, delay);
}

void DelayModifierNode::ResetDelayHistory()
{
    m_history.Clear();
    m_delayedValue = 0.0f;
    m_sinceLastSample = 0.0f;
    m_elapsedTime = 0.0;
    m_updateCount = 0;
}

void DelayModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                        float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(m_delayedValue * m_scale.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
