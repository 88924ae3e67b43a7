/*
 * Downloads a feed on a worker thread, parses it into item lists and picks the item whose text is
 * shown. RequestUpdate hands the URL to the thread, ServeRequest downloads and parses there, and
 * FrameStep sees the done event and moves the pending lists into m_channels. FrameStep also drives
 * the change countdown, whose sign tells SelectItem, called from UpdateEnvelopes, whether to
 * choose again. The thread object is also the lock for what both sides share: the handed strings
 * and the pending lists.
 */
#include "Scenegraph/Text/RSSFeedNode.h"

#include <cmath>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Net/HttpClient.h"
#include "Core/Xml/XmlDocument.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// Idle time between two looks at the request flag.
constexpr uint32_t kUpdatePollMs = 5;

// bits must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t RotateLeft(uint32_t x, int bits)
{
    return (x << bits) | (x >> (32 - bits));
}

} // namespace

// Depends on its argument alone, so the same starting counter repeats the same sequence of picks.
// The unsigned arithmetic may wrap freely.
uint32_t ItemHash(uint32_t x)
{
    x ^= 12345391u;
    x *= 2654435769u;
    x ^= RotateLeft(x, 6);
    x *= 2654435769u;
    return x + ((x >> 12) ^ (x << 5));
}

// From two items up the result differs from cur. Two items simply alternate and leave counter
// alone; with more, each rejected draw advances counter and so gets a new hash. A cur of -1,
// nothing selected, accepts the first draw.
int32_t ChooseRandomItem(int32_t n, int32_t cur, int32_t& counter)
{
    if (n <= 1)
        return 0;
    if (n == 2)
        return cur == 0 ? 1 : 0;
    for (;;)
    {
        const int32_t c = static_cast<int32_t>(ItemHash(static_cast<uint32_t>(counter++)) % static_cast<uint32_t>(n));
        if (c != cur)
            return c;
    }
}

// Returns to item 0 after every other item, and goes from 0 to a hashed item in 1 to n - 1, as in
// 0, 3, 0, 1, 0. An unset cur of -1 starts at 0.
int32_t ChooseBiasedItem(int32_t n, int32_t cur, int32_t& counter)
{
    if (cur != 0)
        return 0;
    if (n <= 2)
        return n == 2 ? 1 : 0;
    for (;;)
    {
        const int32_t c = static_cast<int32_t>(ItemHash(static_cast<uint32_t>(counter++)) % static_cast<uint32_t>(n));
        if (c != 0)
            return c;
    }
}

// The pointer leads into the item, so it is valid only as long as the item lives. An unknown mode
// gives null.
const std::wstring* ItemText(const RSSItem& item, int32_t displayMode)
{
    switch (displayMode)
    {
    case kRssTitles: return &item.m_title;
    case kRssTitlesAndTimes: return &item.m_titleAndTime;
    case kRssDescriptions: return &item.m_description;
    case kRssTimes: return &item.m_timeText;
    case kRssTitlesAndDescriptions: return &item.m_titleAndDescription;
    case kRssTitlesTimesAndDescriptions: return &item.m_titleTimeAndDescription;
    case kRssMandarinTitlesAndTimes: return &item.m_mandarinTitleAndTime;
    case kRssMandarinTitlesTimesAndDescriptions: return &item.m_mandarinTitleTimeAndContent;
    case kRssMandarinTitles: return &item.m_mandarinTitle;
    case kRssMandarinDescriptions: return &item.m_mandarinContent;
    case kRssCaption: return &item.m_caption;
    default: return nullptr;
    }
}

// --- update thread

RSSFeedNode::RSSUpdateThread::RSSUpdateThread(RSSFeedNode* owner) : m_owner(owner)
{
}

void RSSFeedNode::RSSUpdateThread::Hand(const std::string& url, const std::string& cacheDirectory)
{
    // Pairs with the locked copy in Run, so that the worker does not combine the URL of one
    // request with the directory of another.
    const Core::ThreadLockScope held(this);
    m_url = url;
    m_cacheDirectory = cacheDirectory;
}

void RSSFeedNode::RSSUpdateThread::Stop()
{
    // Raised before the wait because RequestUpdate gave this flag to the HTTP client as its abort
    // flag; a running download can then end early instead of holding up the exit.
    m_stopping.store(true, std::memory_order_release);
    RequestStop();
    WaitForExit();
}

void RSSFeedNode::RSSUpdateThread::Run()
{
    while (!IsStopRequested() && m_owner)
    {
        // Taken before serving: a request raised meanwhile (a new URL during
        // a slow download) stays raised and is served next.
        if (m_requested.exchange(0, std::memory_order_acq_rel))
        {
            // Working on copies lets the lock go before the feed download, so Hand need not wait
            // for it.
            std::string url;
            std::string cacheDirectory;
            {
                const Core::ThreadLockScope held(this);
                url = m_url;
                cacheDirectory = m_cacheDirectory;
            }
            m_owner->ServeRequest(*this, url, cacheDirectory);
            // Set after failed requests too: it means the request is finished, not that items
            // arrived.
            m_doneEvent.Set();
        }
        // Waiting on the stop event instead of sleeping lets a stop cut the pause short.
        GetStopEvent().WaitFor(kUpdatePollMs);
    }
}

// --- node

RSSFeedNode::RSSFeedNode() : m_http(std::make_unique<Core::HttpClient>())
{
    m_timeSource.AddAllowedNodeType(kClockPrime);
    m_http->SetTimeouts(kConnectTimeoutMs, kTotalTimeoutMs);
}

RSSFeedNode::~RSSFeedNode()
{
    // The thread works through a raw pointer to this node and uses its HTTP client and lists, so
    // it must have exited before any of them is destroyed.
    if (m_updateThread)
    {
        m_updateThread->Stop();
        m_updateThread.reset();
    }
    m_channels.clear();
    m_pendingChannels.clear();
}

int32_t RSSFeedNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_timeSource);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t RSSFeedNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_changeRate);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_updateRate);
    return count;
}

ClockTimeModifierNode* RSSFeedNode::GetClock() const
{
    Core::BaseNode* linked = m_timeSource.GetNode(0);
    if (!linked || !linked->IsAKindOf(kClockPrime))
        return nullptr;
    return dynamic_cast<ClockTimeModifierNode*>(linked);
}

void RSSFeedNode::SetURL(const std::string& url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Only a mark for the next FrameStep, so several changes within one frame lead to a single
    // request, for the last URL.
    m_refreshRequested = 1;
}

void RSSFeedNode::SetBackupData(const std::string& path)
{
    m_backupDataPath = path;
    LoadBackupData();
}

bool RSSFeedNode::IsUpdateServed() const
{
    // True only until FrameStep or a new request resets the event.
    return m_updateThread && m_updateThread->m_doneEvent.Wait(false);
}

bool RSSFeedNode::WaitForUpdate(uint32_t milliseconds) const
{
    return m_updateThread && m_updateThread->m_doneEvent.WaitFor(milliseconds);
}

void RSSFeedNode::SubmitRenderJobs(RenderContext& ctx, BaseRenderManager*)
{
    // No job is submitted; the call serves as the node's per-frame tick.
    FrameStep(static_cast<double>(ctx.m_time), static_cast<double>(ctx.m_timeStep));
}

void RSSFeedNode::FrameStep(double t, double dt)
{
    const ClockTimeModifierNode* clock = GetClock();
    if (m_timeMode == UseDeltas)
    {
        // A looping clock scales the countdown: at a loop rate of 2, a change rate of 10 runs out
        // after 5 units of dt.
        const double f = clock && clock->m_timeMode == ClockTimeModifierNode::LoopingUserSetTime
                             ? static_cast<double>(clock->GetLoopRate())
                             : 1.0;
        m_changeCountdown -= static_cast<float>(dt * f);
    }
    else
    {
        double r = static_cast<double>(m_changeRate.m_currentValue);
        // The negated test also catches NaN. A zero rate would make fmod return NaN, and no
        // crossing would ever be seen.
        if (!(r > 0.0))
            r = kMinimumChangeRate;
        // The remainder drops when time passes a multiple of r: with r = 5, t = 10.1 and dt = 0.2
        // it goes from 4.9 to 0.1, a crossing.
        const bool crossed = std::fmod(t - dt, r) > std::fmod(t, r);
        // Only the sign counts here. Sequential asks for a choice every frame because its item is
        // computed from the local time, not stepped.
        m_changeCountdown = crossed || m_entryMode == Sequential ? -1.0f : 1.0f;
    }

    if (m_updateThread && m_updateThread->m_doneEvent.Wait(false))
    {
        // Reset before the lists are looked at: a request served meanwhile
        // signals again and is taken up in the next frame.
        m_updateThread->m_doneEvent.Reset();
        const Core::ThreadLockScope held(m_updateThread.get());
        if (!m_pendingChannels.empty())
            ApplyPendingItems();
        else
            LoadBackupData();
    }

    m_updateCountdown -= static_cast<float>(dt);
    if (m_refreshRequested || m_updateCountdown < 0.0f)
    {
        // Restarted before the outcome is known, so a failed download waits for the next countdown
        // or refresh request. A rate of 5 gives 300 units of dt.
        m_updateCountdown = m_updateRate.m_currentValue * 60.0f;
        m_refreshRequested = 0;
        RequestUpdate();
    }
}

void RSSFeedNode::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    BaseNode::UpdateEnvelopes(ctx, time, flag);
    SelectItem(m_localTime);
}

bool RSSFeedNode::PassesDateFilter(const RSSItem& item, const ClockTimeModifierNode* clock) const
{
    // Without a clock or a start time there is no date to compare, so the item passes.
    return !clock || !item.m_hasStartTime || item.m_startDay == clock->GetDayCode();
}

// Needs a non-empty m_channels, which SelectItem checks first. Returning the current index means
// that the selection stays.
int32_t RSSFeedNode::ChooseCandidate(float localTime)
{
    const RSSItemList& list = *m_channels.front();
    const int32_t n = static_cast<int32_t>(list.m_items.size());
    const int32_t cur = m_selectedIndex;
    const ClockTimeModifierNode* clock = GetClock();
    switch (m_entryMode)
    {
    case Sequential:
    {
        int32_t m = 0;
        for (const auto& item : list.m_items)
            m += PassesDateFilter(*item, clock) ? 1 : 0;
        // Also keeps the modulo below from dividing by zero.
        if (m == 0)
            return cur;
        const float rate = std::max(m_changeRate.m_currentValue, kMinimumChangeRate);
        // k is a position among the items that pass the filter, and the loop turns it into a list
        // index. With a rate of 5, a local time of 12 and passing items at 1, 4 and 6, 12 / 5
        // truncates to 2 and item 6 is chosen.
        const int32_t k = TruncateToInt(std::max(0.0, static_cast<double>(localTime) / rate)) % m;
        for (int32_t i = 0, ordinal = 0; i < n; ++i)
        {
            if (!PassesDateFilter(*list.m_items[i], clock))
                continue;
            if (ordinal++ == k)
                return i;
        }
        return cur;
    }
    case Random: return ChooseRandomItem(n, cur, m_randomCounter);
    case ComingNextInTime:
    {
        const int32_t c = GetUpcomingEntryInTime();
        return c >= 0 ? c : cur;
    }
    case RandomBiasToMostRecent: return ChooseBiasedItem(n, cur, m_randomCounter);
    default: return cur;
    }
}

void RSSFeedNode::SelectItem(float localTime)
{
    if (m_channels.empty())
    {
        m_text.clear();
        return;
    }
    // An item stays until the countdown is negative, but with nothing selected one is chosen at
    // once.
    if (!(m_changeCountdown < 0.0f) && m_selectedIndex >= 0)
        return;
    const int32_t cur = m_selectedIndex;
    const int32_t c = ChooseCandidate(localTime);
    const int32_t n = static_cast<int32_t>(m_channels.front()->m_items.size());
    // The countdown is not restarted on this exit, so the choice is tried again at the next
    // update. The range test also covers an empty list, for which the random choosers return 0.
    if ((c == cur && cur >= 0) || c < 0 || c >= n)
        return;
    // Matters in UseDeltas mode; in the other mode FrameStep sets the countdown anew each frame.
    m_changeCountdown = m_changeRate.m_currentValue;
    m_selectedIndex = c;
    // For display modes above kRssTitlesTimesAndDescriptions the selection moves on but m_text
    // stays as it is.
    if (const std::wstring* text = ItemText(*m_channels.front()->m_items[c], m_displayMode);
        text && m_displayMode <= kRssTitlesTimesAndDescriptions)
        m_text = *text;
}

void RSSFeedNode::ApplyPendingItems()
{
    m_channels.clear();
    // An index into the old list means nothing in the new one; -1 makes SelectItem choose without
    // waiting for the countdown.
    m_selectedIndex = -1;
    const Core::ThreadLockScope held(m_updateThread.get());
    m_channels = std::move(m_pendingChannels);
    // A moved-from container has no guaranteed content, and FrameStep relies on this one being
    // empty until new items arrive.
    m_pendingChannels.clear();
}

void RSSFeedNode::LoadBackupData()
{
    // An update thread may be filling the pending lists, so the backup is read only while there is
    // none.
    if (m_updateThread || m_backupDataPath.empty())
        return;
    // The backup feed is a disk file even while the project archive is
    // mounted; only this thread's reads go to the disk meanwhile.
    Core::DiskAccessScope disk;
    m_pendingChannels.clear();
    Core::XmlDocument document;
    if (document.LoadFromFile(m_backupDataPath) && document.GetNumChildren() > 0)
    {
        if (const Core::XmlNode* root = document.GetRoot())
            ParseFeedRoot(*root, m_cacheDirectory);
    }
    // Reached even when the file could not be read, so the earlier items are dropped in that case
    // too.
    ApplyPendingItems();
}

void RSSFeedNode::RequestUpdate()
{
    if (m_updateThread)
    {
        m_updateThread->Hand(m_url, m_cacheDirectory);
        m_updateThread->m_doneEvent.Reset();
        // Raised last, so that the worker finds the new strings in place once it sees the request.
        // Resetting the event first keeps a completion already signalled from passing for this
        // one.
        m_updateThread->m_requested.store(1, std::memory_order_release);
        return;
    }
    m_pendingChannels.clear();
    if (m_url.empty())
        return;
    auto thread = std::make_unique<RSSUpdateThread>(this);
    // Handed before the start: the lock works only on a running thread.
    thread->Hand(m_url, m_cacheDirectory);
    // Set before the start so that a stop can abort even the first download.
    m_http->SetAbortFlag(&thread->m_stopping);
    if (!thread->Start())
    {
        // The thread object is destroyed on return, so the client must not keep a pointer to its
        // flag.
        m_http->SetAbortFlag(nullptr);
        return;
    }
    m_updateThread = std::move(thread);
    // The worker is already polling but serves nothing until this store, by which time
    // m_updateThread is set.
    m_updateThread->m_requested.store(1, std::memory_order_release);
}

// Runs on the update thread. Each early return leaves the pending lists untouched, and Run still
// signals completion.
void RSSFeedNode::ServeRequest(RSSUpdateThread& thread, const std::string& url, const std::string& cacheDirectory)
{
    if (!m_http || !m_http->IsValid() || url.empty())
        return;
    m_http->SetMaxResponseSize(kMaxFeedBytes);
    if (!m_http->Get(url))
    {
        std::string reason;
        m_http->GetLastError(reason);
        HM_WARNING() << "RSSFeedNode: RSS Feed : Unable to download feed: " << url << " (" << reason << ")";
        return;
    }
    // The body is copied: the image downloads of the parse reuse the client.
    const std::string body = m_http->GetResponse();
    if (body.empty())
        return;
    // Taken only now, so the frame's side can be held up by the parse but not by the download of
    // the feed itself.
    const Core::ThreadLockScope held(&thread);
    Core::XmlDocument document;
    if (document.LoadFromMemory(body.c_str()) && document.GetNumChildren() > 0)
    {
        if (const Core::XmlNode* root = document.GetRoot())
            ParseFeedRoot(*root, cacheDirectory);
    }
}

// --- accessors

int32_t RSSFeedNode::GetNumEntries() const
{
    const RSSItemList* list = GetFirstList();
    return list ? static_cast<int32_t>(list->m_items.size()) : 0;
}

std::wstring RSSFeedNode::GetEntryTitle(int32_t i) const
{
    // The returned string is a copy and survives a later change of the list.
    const RSSItem* item = ItemAt(GetFirstList(), i);
    return item ? item->m_title : std::wstring();
}

std::wstring RSSFeedNode::GetEntryDescription(int32_t i) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    return item ? item->m_description : std::wstring();
}

int32_t RSSFeedNode::GetEntryCategory(int32_t i) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    // 0 also stands for a missing item.
    return item ? item->m_category : 0;
}

int32_t RSSFeedNode::GetEntryStartTime(int32_t i) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    return item ? item->StartMinutes() : 0;
}

int32_t RSSFeedNode::GetEntryEndTime(int32_t i) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    return item ? item->EndMinutes() : 0;
}

int32_t RSSFeedNode::GetEntryNumImages(int32_t i) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    return item ? static_cast<int32_t>(item->m_images.size()) : 0;
}

std::string RSSFeedNode::GetEntryImageFilename(int32_t i, int32_t k) const
{
    const RSSItem* item = ItemAt(GetFirstList(), i);
    if (!item)
        return std::string();
    // The first image comes from the item's own filename field, not from m_images, so it does not
    // depend on the image count.
    if (k == 0)
        return item->m_imageFilename;
    if (k > 0 && k < static_cast<int32_t>(item->m_images.size()))
        return item->m_images[k].second;
    return std::string();
}

int32_t RSSFeedNode::GetCurrentSourceTime() const
{
    const ClockTimeModifierNode* clock = GetClock();
    // Minutes since midnight: 14:30 gives 870. Without a clock the 0 looks like midnight, so the
    // entry searches test for the clock themselves.
    return clock ? clock->GetShownTime().hour * 60 + clock->GetShownTime().minute : 0;
}

int32_t RSSFeedNode::GetCurrentSourceDate() const
{
    const ClockTimeModifierNode* clock = GetClock();
    return clock ? clock->GetDayCode() : 0;
}

int32_t RSSFeedNode::GetCurrentEntryInTime() const
{
    const ClockTimeModifierNode* clock = GetClock();
    const RSSItemList* list = GetFirstList();
    if (!clock || !list)
        return -1;
    const int32_t now = GetCurrentSourceTime();
    for (size_t i = 0; i < list->m_items.size(); ++i)
    {
        const RSSItem& item = *list->m_items[i];
        // Both ends are inclusive and the first match wins: at 10:00 an entry ending then is
        // chosen over a later one in the list that starts then.
        if (PassesDateFilter(item, clock) && item.StartMinutes() <= now && now <= item.EndMinutes())
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t RSSFeedNode::GetUpcomingEntryInTime() const
{
    const ClockTimeModifierNode* clock = GetClock();
    const RSSItemList* list = GetFirstList();
    if (!clock || !list)
        return -1;
    const int32_t now = GetCurrentSourceTime();
    int32_t best = -1;
    for (size_t i = 0; i < list->m_items.size(); ++i)
    {
        const RSSItem& item = *list->m_items[i];
        // Tests the end, so an entry still running counts as upcoming. At 10:15, with entries 9:00
        // to 10:00, 10:00 to 11:00 and 11:00 to 12:00, the second is returned.
        if (!PassesDateFilter(item, clock) || item.EndMinutes() < now)
            continue;
        // The strict comparison keeps the lower index when two entries end together.
        if (best < 0 || item.EndMinutes() < list->m_items[best]->EndMinutes())
            best = static_cast<int32_t>(i);
    }
    return best;
}

std::string RSSFeedNode::GetSelectedImageFilename() const
{
    const RSSItem* item = ItemAt(GetFirstList(), m_selectedIndex);
    return item ? item->m_imageFilename : std::string();
}

bool RSSFeedNode::GetSelectedItemTime(int32_t& hour, int32_t& minute, int32_t& dayCode) const
{
    const RSSItem* item = ItemAt(GetFirstList(), m_selectedIndex);
    // On false the three outputs are left unwritten.
    if (!item || item->m_startTimeText.empty())
        return false;
    hour = item->m_startHour;
    minute = item->m_startMinute;
    dayCode = item->m_startDay;
    return true;
}

} // namespace Halvenmark::Scenegraph
