/*
 * Keeps a shown and a target time of day and turns them into a number for the linked envelopes.
 * Step moves both records once per frame, from the system clock, from the user's time or a linked
 * feed, or along a loop. ApplyToEnvelope only reads the records, so envelopes driven in the same
 * frame work from the same time. While a glide runs, m_shown keeps the old time and the output is
 * blended towards the value of m_target.
 */
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"

#include <cmath>
#include <numbers>

#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"

namespace Halvenmark::Scenegraph {

namespace {

// Month and day are not compared, so a change of date alone starts no glide.
bool SameTimeOfDay(const ClockTimeModifierNode::TimeRecord& a, const ClockTimeModifierNode::TimeRecord& b)
{
    return a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

} // namespace

ClockTimeModifierNode::ClockTimeModifierNode() : m_clock(&Platform::WallClock::System())
{
    m_timeSourceNode.AddAllowedNodeType(kRssFeedNodeTypeId);
    m_timeSourceNode.AddAllowedNodeType(kRssTextSelectorNodeTypeId);
    m_zoneResolved = Platform::ProcessTimeZoneResolvable();
    if (!m_zoneResolved)
        m_zoneRule = Platform::FallbackZoneRule();
}

int32_t ClockTimeModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_timeSourceNode);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t ClockTimeModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_scale);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_transitionTime);
    return count;
}

void ClockTimeModifierNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseModifierNode::UpdateHierarchy(parent, ctx, rm);
    // Without this guard a frame that runs both passes would count the glide down twice and run
    // the loop at double speed.
    if (BeginFrameStep(ctx))
        Step(ctx);
}

void ClockTimeModifierNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    if (BeginFrameStep(ctx))
        Step(ctx);
}

void ClockTimeModifierNode::SetUserDate(int32_t monthIndex, int32_t day)
{
    m_userStart.month = m_userEnd.month = monthIndex;
    m_userStart.day = m_userEnd.day = day;
}

void ClockTimeModifierNode::SetUserTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond)
{
    m_userStart.hour = hour;
    m_userStart.minute = minute;
    m_userStart.second = second;
    m_userStart.millisecond = millisecond;
}

void ClockTimeModifierNode::SetUserEndTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond)
{
    m_userEnd.hour = hour;
    m_userEnd.minute = minute;
    m_userEnd.second = second;
    m_userEnd.millisecond = millisecond;
}

bool ClockTimeModifierNode::QueryTimeSource(Core::BaseNode* source, TimeRecord& out)
{
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t dayCode = 0;
    bool answered = false;
    if (source->IsAKindOf(kRssTextSelectorNodeTypeId))
    {
        // A failed cast leaves answered false, so the caller keeps the user's time.
        if (auto* selector = dynamic_cast<RSSTextSelectorNode*>(source))
            answered = selector->GetSelectedItemTime(hour, minute, dayCode);
    }
    else if (source->IsAKindOf(kRssFeedNodeTypeId))
    {
        if (auto* feed = dynamic_cast<RSSFeedNode*>(source))
            answered = feed->GetSelectedItemTime(hour, minute, dayCode);
    }
    if (!answered)
        return false;
    // The source gives no seconds or milliseconds, so the reset leaves them at 0. On the false
    // return above, the caller's record is untouched.
    out = TimeRecord();
    out.month = dayCode / 31;
    out.day = dayCode % 31;
    out.hour = hour;
    out.minute = minute;
    return true;
}

void ClockTimeModifierNode::ReadSystemTime()
{
    const int64_t now = m_clock->UtcMilliseconds();
    const Platform::CalendarTime local =
        m_zoneResolved ? Platform::ToProcessLocalTime(now) : Platform::ToLocalTime(now, m_zoneRule);
    m_shown.hour = local.hour;
    m_shown.minute = local.minute;
    m_shown.second = local.second;
    m_shown.millisecond = local.millisecond;
    m_shown.day = local.day;
    // The calendar month counts from 1 and TimeRecord from 0: January arrives as 1 and is stored
    // as 0.
    m_shown.month = local.month - 1;
}

void ClockTimeModifierNode::Step(const TransformState& ctx)
{
    // An inactive node leaves before the countdown, so a glide or a loop pauses and later resumes
    // where it stood.
    if (!HasActiveFlag())
        return;
    const float transition = m_transitionTime.m_currentValue;
    // This runs on below zero when no glide is active; the tests here and in ApplyToEnvelope only
    // ask whether time is left.
    m_transitionLeft -= ctx.m_timeStep;
    // The glide ends when no time is left; the shown time is then the
    // target, so the last frame of a glide reads the target's value.
    if (m_transitionLeft <= 0.0f && transition > 0.0f)
        m_shown = m_target;

    switch (m_timeMode)
    {
    case SystemClockTime:
        ReadSystemTime();
        // The system clock never glides: with no time left and the target equal to the shown time,
        // ApplyToEnvelope uses the shown value unblended.
        m_transitionLeft = 0.0f;
        m_target = m_shown;
        break;
    case UserSetTime:
    {
        TimeRecord candidate = m_userStart;
        if (m_timeSourceNode.GetNumNodes() > 0)
        {
            TimeRecord fromSource;
            if (Core::BaseNode* source = m_timeSourceNode.GetNode(0); source && QueryTimeSource(source, fromSource))
                candidate = fromSource;
        }
        if (!SameTimeOfDay(candidate, m_shown))
        {
            if (transition > 0.0f)
            {
                // During a glide m_shown still differs from the candidate, so this point is
                // reached on each step. Starting only on a new target keeps the countdown from
                // being reset every frame. Going from 9:00 to 10:00 over 2 s, the first step sets
                // 2 s and later ones just count down, until m_shown becomes 10:00.
                if (!SameTimeOfDay(m_target, candidate))
                {
                    m_transitionLeft = transition;
                    m_target = candidate;
                }
                // The date does not glide; it changes at once while the time of day is still
                // moving.
                m_shown.day = candidate.day;
                m_shown.month = candidate.month;
                return;
            }
            m_shown = candidate;
            m_target = candidate;
        }
        m_shown.day = candidate.day;
        m_shown.month = candidate.month;
        break;
    }
    case LoopingUserSetTime:
    {
        const int32_t now = m_shown.hour * 60 + m_shown.minute;
        const int32_t start = m_userStart.hour * 60 + m_userStart.minute;
        const int32_t end = m_userEnd.hour * 60 + m_userEnd.minute;
        // The comparison is in whole minutes and includes the end minute: with an end of 10:30,
        // 10:30:59 runs on, and the step that finds 10:31 returns to the start. Hours are not
        // wrapped at 24, so an end of 23:59 (1439) is passed at 24:00 (1440).
        if (now < start || now > end)
        {
            m_shown = m_userStart;
        }
        else
        {
            // At a loop rate of 30 a step of 0.125 s adds 3750 ms: from 500 ms the sum is 4250,
            // which leaves 250 ms and carries 4 seconds.
            m_shown.millisecond += TruncateToInt(static_cast<double>(ctx.m_timeStep) * 1000.0 * m_loopRate);
            // A frame advances by far less than a day; the loops stay short.
            while (m_shown.millisecond >= 1000)
            {
                m_shown.millisecond -= 1000;
                ++m_shown.second;
            }
            while (m_shown.second >= 60)
            {
                m_shown.second -= 60;
                ++m_shown.minute;
            }
            while (m_shown.minute >= 60)
            {
                m_shown.minute -= 60;
                ++m_shown.hour;
            }
        }
        m_shown.day = m_userStart.day;
        m_shown.month = m_userStart.month;
        m_target = m_shown;
        break;
    }
    default: break;
    }
}

float ClockTimeModifierNode::ValueOf(const TimeRecord& record, int32_t valueMode)
{
    // Hour 15 becomes 3, while 12 and 0 stay as they are; as a rotation noon is 360 degrees and
    // midnight 0, the same hand position.
    const int32_t h12 = record.hour > 12 ? record.hour - 12 : record.hour;
    switch (valueMode)
    {
    case SecondsAsRotation: return static_cast<float>(record.second * 6);
    case MinutesAsRotation: return static_cast<float>(record.minute * 6);
    // The hour hand moves half a degree per minute: 15:30 gives (30 + 3 x 60) x 0.5 = 105 degrees.
    case HoursAsRotation: return static_cast<float>(record.minute + h12 * 60) * 0.5f;
    case SecondsAsValue: return static_cast<float>(record.second);
    case MinutesAsValue: return static_cast<float>(record.minute);
    case HoursAs12HourValue: return static_cast<float>(h12);
    case HoursAs24HourValue: return static_cast<float>(record.hour);
    default: return 0.0f;
    }
}

void ClockTimeModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                            float ownerLocalTime, int32_t alternateTime)
{
    // This has to come first, since the transition time and the scale are read from these
    // envelopes below.
    UpdateOwnEnvelopes(ctx, alternateTime);
    float v = ValueOf(m_shown, m_valueMode);
    const float transition = m_transitionTime.m_currentValue;
    // The second test also keeps the division below away from a zero transition time.
    if (m_transitionLeft > 0.0f && transition > 0.0f)
    {
        // The weight t belongs to the old value and falls from 1 to 0 along a cosine, slow at both
        // ends. With 0.5 s left of 2 s it is about 0.15, so the target already counts for 85
        // percent.
        const float t = static_cast<float>((1.0 - std::cos(std::numbers::pi * m_transitionLeft / transition)) * 0.5);
        v = (1.0f - t) * ValueOf(m_target, m_valueMode) + t * v;
    }
    StoreValue(m_scale.m_currentValue * v);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
