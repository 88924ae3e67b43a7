/*
 * Picks one item of a linked feed and shows a part of it as text, moving on when a countdown runs
 * out. SubmitRenderJobs takes the frame's time off the countdown, and UpdateEnvelopes calls
 * ChangeText once it is below zero or no item is chosen yet. ChangeText asks the entry mode for an
 * index, reloads the countdown from the change rate and stores the text that GetText hands out.
 * The index, the countdown and the text are kept between frames, and the queries about image, time
 * and visibility read that state without changing it.
 */
#include "Scenegraph/Text/RSSTextSelectorNode.h"

#include <vector>

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/RSSFeedNode.h"

namespace Halvenmark::Scenegraph {

namespace {

// Relies on the Mandarin modes lying side by side in RSSDisplayMode, 6 to 9; a mode added
// elsewhere in the enum would not be seen.
bool IsMandarinMode(int32_t displayMode)
{
    return displayMode >= kRssMandarinTitlesAndTimes && displayMode <= kRssMandarinDescriptions;
}

} // namespace

RSSTextSelectorNode::RSSTextSelectorNode()
{
    m_feed.AddAllowedNodeType(RSSFeedNode::kFeedPrime);
    m_timeSource.AddAllowedNodeType(RSSFeedNode::kClockPrime);
}

int32_t RSSTextSelectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_timeSource);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_feed);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t RSSTextSelectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_changeRate);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_selectIndex);
    return count;
}

RSSFeedNode* RSSTextSelectorNode::GetFeed() const
{
    Core::BaseNode* linked = m_feed.GetNode(0);
    if (!linked || !linked->IsAKindOf(RSSFeedNode::kFeedPrime))
        return nullptr;
    return dynamic_cast<RSSFeedNode*>(linked);
}

ClockTimeModifierNode* RSSTextSelectorNode::GetClock() const
{
    Core::BaseNode* linked = m_timeSource.GetNode(0);
    if (!linked || !linked->IsAKindOf(RSSFeedNode::kClockPrime))
        return nullptr;
    return dynamic_cast<ClockTimeModifierNode*>(linked);
}

void RSSTextSelectorNode::SubmitRenderJobs(RenderContext& ctx, BaseRenderManager*)
{
    FrameStep(static_cast<double>(ctx.m_timeStep));
}

void RSSTextSelectorNode::FrameStep(double dt)
{
    const ClockTimeModifierNode* clock = GetClock();
    const double f = clock && clock->m_timeMode == ClockTimeModifierNode::LoopingUserSetTime
                         ? static_cast<double>(clock->GetLoopRate())
                         : 1.0;
    // A clock that loops at rate 2 takes 0.08 off for a step of 0.04, so the items keep pace with
    // the looping time.
    m_changeCountdown -= static_cast<float>(dt * f);
}

void RSSTextSelectorNode::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    BaseNode::UpdateEnvelopes(ctx, time, flag);
    const RSSFeedNode* feed = GetFeed();
    // An index still at -1, as when no item is coming up, brings ChangeText back on every update
    // until one is found.
    if (feed && feed->GetFirstList() && (m_changeCountdown < 0.0f || m_selectedIndex < 0))
        ChangeText();
}

// Steps through the items that pass the time test instead of the whole list. With items 0, 2 and 5
// passing and 2 shown, pos is 1 and the answer is item 5; from 5 the step wraps to 0.
int32_t RSSTextSelectorNode::NextSequential(const RSSItemList& list, const ClockTimeModifierNode* clock) const
{
    const int32_t today = clock ? clock->GetDayCode() : 0;
    const int32_t now = clock ? clock->GetShownTime().hour * 60 + clock->GetShownTime().minute : 0;
    std::vector<int32_t> passing;
    int32_t pos = 0;
    for (size_t i = 0; i < list.m_items.size(); ++i)
    {
        const RSSItem& item = *list.m_items[i];
        // A dated item passes while its start still lies ahead today; one without a start time
        // passes at any hour.
        const bool passes =
            !clock || !item.m_hasStartTime || (item.m_startDay == today && item.StartMinutes() > now);
        if (!passes)
            continue;
        if (static_cast<int32_t>(i) < m_selectedIndex)
            ++pos;
        passing.push_back(static_cast<int32_t>(i));
    }
    const int32_t m = static_cast<int32_t>(passing.size());
    // Nothing passes: the shown item stays.
    if (m == 0)
        return m_selectedIndex;
    int32_t next = (pos + 1) % m;
    if (next == pos && m > 1)
        next = (next + 1) % m;
    return passing[next];
}

int32_t RSSTextSelectorNode::ChooseCandidate(const RSSItemList& list, const ClockTimeModifierNode* clock)
{
    const int32_t n = static_cast<int32_t>(list.m_items.size());
    const int32_t cur = m_selectedIndex;
    switch (m_entryMode)
    {
    case Sequential:
    case SequentialAlternating: return NextSequential(list, clock);
    case Random: return ChooseRandomItem(n, cur, m_randomCounter);
    case ComingNextInTime:
    case ComingNextInTimeAlternating:
    {
        const int32_t c = GetUpcomingEntryInTime();
        return c >= 0 ? c : cur;
    }
    case RandomBiasToMostRecent: return ChooseBiasedItem(n, cur, m_randomCounter);
    case MostRecent: return 0;
    case SelectedIndex:
    {
        const int32_t c = TruncateToInt(static_cast<double>(m_selectIndex.m_currentValue));
        // The upper end is not cut here: ItemAt answers null for an index past the list, and the
        // old text stays.
        return c > 0 ? c : 0;
    }
    default: return cur;
    }
}

void RSSTextSelectorNode::ChangeText()
{
    const RSSFeedNode* feed = GetFeed();
    const RSSItemList* list = feed ? feed->GetFirstList() : nullptr;
    if (!list)
        return;
    const int32_t c = ChooseCandidate(*list, GetClock());
    m_selectedIndex = c;
    m_changeCountdown = m_changeRate.m_currentValue;
    if (const RSSItem* item = ItemAt(list, c))
    {
        if (const std::wstring* text = ItemText(*item, m_displayMode))
        {
            m_text = *text;
            if (m_displayMode == kRssCaption && item->m_caption.empty())
                m_text += L' ';
        }
    }
    // The text is not left empty: an item with an empty string shows as one space.
    if (m_text.empty())
        m_text = L" ";
}

float RSSTextSelectorNode::GetVisibility()
{
    if (m_entryMode != SequentialAlternating && m_entryMode != ComingNextInTimeAlternating)
        return 1.0f;
    // With a rate of 4 seconds the countdown runs from 4 to 0, and v holds while it is above 2.
    // Two nodes in step, one of them in a Mandarin mode, so take turns on screen.
    bool v = m_changeCountdown > 0.5f * m_changeRate.m_currentValue;
    if (IsMandarinMode(m_displayMode))
        v = !v;
    return v ? 1.0f : 0.0f;
}

// Tests the end and not the start, so an item under way still counts. At 14:30 (870) items ending
// at 15:00 (900) and 16:00 (960) both qualify and the first is taken.
int32_t RSSTextSelectorNode::GetUpcomingEntryInTime() const
{
    const RSSFeedNode* feed = GetFeed();
    const RSSItemList* list = feed ? feed->GetFirstList() : nullptr;
    const ClockTimeModifierNode* clock = GetClock();
    if (!list || !clock)
        return -1;
    const int32_t today = clock->GetDayCode();
    const int32_t now = clock->GetShownTime().hour * 60 + clock->GetShownTime().minute;
    int32_t best = -1;
    for (size_t i = 0; i < list->m_items.size(); ++i)
    {
        const RSSItem& item = *list->m_items[i];
        const bool dated = !item.m_hasStartTime || item.m_startDay == today;
        if (!dated || !(item.EndMinutes() > now))
            continue;
        if (best < 0 || item.EndMinutes() < list->m_items[best]->EndMinutes())
            best = static_cast<int32_t>(i);
    }
    return best;
}

std::string RSSTextSelectorNode::GetSelectedImageFilename() const
{
    const RSSFeedNode* feed = GetFeed();
    const RSSItem* item = ItemAt(feed ? feed->GetFirstList() : nullptr, m_selectedIndex);
    return item ? item->m_imageFilename : std::string();
}

// 10:00 to 11:30 is 600 to 690 minutes, so the middle is 645 and the answer 10:45. On false the
// three outputs keep their values.
bool RSSTextSelectorNode::GetSelectedItemTime(int32_t& hour, int32_t& minute, int32_t& dayCode) const
{
    const RSSFeedNode* feed = GetFeed();
    const RSSItem* item = ItemAt(feed ? feed->GetFirstList() : nullptr, m_selectedIndex);
    if (!item || item->m_startTimeText.empty())
        return false;
    // The middle of the item's time span.
    const int32_t mid = (item->StartMinutes() + item->EndMinutes()) / 2;
    hour = mid / 60;
    minute = mid - hour * 60;
    dayCode = item->m_startDay;
    return true;
}

} // namespace Halvenmark::Scenegraph
