/*
 * Keeps device listeners in the order they were added, duplicates included, and finds them for
 * removal through m_chains instead of scanning the slots. Removal leaves a hole rather than
 * shifting entries, so the slot indices held in m_chains and m_endFrame stay valid. Compact closes
 * the holes and rebuilds both. EndFrame visits only slots whose listener has work to do, and holds
 * compaction off meanwhile, since listeners may be added or removed from inside OnEndFrame.
 */
#include "Core/Renderer/RenderDeviceListenerList.h"

#include "Core/Renderer/RenderDeviceListener.h"

namespace Halvenmark::Core {

namespace {

// Holes are closed once they outnumber the live entries, so the slots never
// hold more than about twice the listeners and each removal pays a constant
// share of the compaction.
constexpr size_t kMinHolesToCompact = 64;

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using EndFrameFunction = void (*)(RenderDeviceListener*);

// This GCC conversion yields the function a virtual call would reach, without calling it, so
// overrides can be compared by address.
EndFrameFunction ResolvedEndFrame(RenderDeviceListener* listener)
{
    return (EndFrameFunction)(listener->*(&RenderDeviceListener::OnEndFrame));
}
#pragma GCC diagnostic pop

// A listener that keeps the interface's do-nothing end of frame.
class IdleListener final : public RenderDeviceListener
{
public:
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
};

bool HasEndFrameWork(RenderDeviceListener* listener)
{
    static IdleListener idle;
    static const EndFrameFunction kIdle = ResolvedEndFrame(&idle);
    return ResolvedEndFrame(listener) != kIdle;
}
#else
// Without a way to see the override, every listener is visited.
bool HasEndFrameWork(RenderDeviceListener*)
{
    return true;
}
#endif

} // namespace

RenderDeviceListenerList::const_iterator& RenderDeviceListenerList::const_iterator::operator++()
{
    const size_t count = m_slots->size();
    do
        ++m_index;
    while (m_index < count && !(*m_slots)[m_index].listener);
    return *this;
}

RenderDeviceListenerList::const_iterator& RenderDeviceListenerList::const_iterator::operator--()
{
    // The walk stops at slot 0 without checking that it is live, so only an iterator past begin()
    // may be decremented.
    do
        --m_index;
    while (m_index > 0 && !(*m_slots)[m_index].listener);
    return *this;
}

RenderDeviceListenerList::const_iterator RenderDeviceListenerList::begin() const
{
    size_t index = 0;
    while (index < m_slots.size() && !m_slots[index].listener)
        ++index;
    return const_iterator(&m_slots, index);
}

void RenderDeviceListenerList::push_back(RenderDeviceListener* listener)
{
    const auto index = static_cast<uint32_t>(m_slots.size());
    m_slots.push_back(Slot{listener, kNone, false});
    // An existing chain is left as it is and the new slot is linked behind its last. A listener at
    // slots 2 and 5 has first 2, last 5, and slot 2's nextSame is 5.
    const auto [chain, added] = m_chains.try_emplace(listener, Chain{index, index});
    if (!added)
    {
        m_slots[chain->second.last].nextSame = index;
        chain->second.last = index;
    }
    ++m_live;
}

bool RenderDeviceListenerList::RemoveFirst(RenderDeviceListener* listener)
{
    const auto chain = m_chains.find(listener);
    if (chain == m_chains.end())
        return false;
    Slot& slot = m_slots[chain->second.first];
    if (slot.nextSame == kNone)
        m_chains.erase(chain);
    else
        chain->second.first = slot.nextSame;
    // The reset comes after the chain has taken over nextSame. The hole is not refilled by
    // push_back, which appends.
    slot = Slot{nullptr, kNone, false};
    --m_live;
    const size_t holes = m_slots.size() - m_live;
    // With 10 live entries the 64th hole triggers compaction; with 100 live it takes the 101st.
    if (!m_walking && holes >= kMinHolesToCompact && holes > m_live)
        Compact();
    return true;
}

void RenderDeviceListenerList::clear()
{
    // Must not run during EndFrame's walk, which indexes m_endFrame up to a count taken at its
    // start.
    m_slots.clear();
    m_chains.clear();
    m_endFrame.clear();
    m_live = 0;
    m_sorted = 0;
}

// Sorting waits until the frame's end because listeners register in their constructors, where a
// virtual function does not yet resolve to a derived class's override.
void RenderDeviceListenerList::SortNewListeners()
{
    for (size_t index = m_sorted; index < m_slots.size(); ++index)
    {
        Slot& slot = m_slots[index];
        if (slot.listener && HasEndFrameWork(slot.listener))
        {
            slot.endFrameWork = true;
            m_endFrame.push_back(static_cast<uint32_t>(index));
        }
    }
    m_sorted = m_slots.size();
}

void RenderDeviceListenerList::EndFrame()
{
    SortNewListeners();
    m_walking = true;
    // The count is fixed here: a listener added during the walk is only in m_slots and has its
    // first turn next frame.
    const size_t count = m_endFrame.size();
    for (size_t i = 0; i < count; ++i)
    {
        // The slot is read afresh: an earlier listener may have removed it.
        if (RenderDeviceListener* listener = m_slots[m_endFrame[i]].listener)
            listener->OnEndFrame();
    }
    m_walking = false;
    // Drop the entries of listeners removed since the last frame end.
    size_t kept = 0;
    // Filtering in place works because kept never passes the position being read.
    for (const uint32_t index : m_endFrame)
    {
        if (m_slots[index].listener)
            m_endFrame[kept++] = index;
    }
    m_endFrame.resize(kept);
    // Makes up for compaction that RemoveFirst put off during the walk.
    const size_t holes = m_slots.size() - m_live;
    if (holes >= kMinHolesToCompact && holes > m_live)
        Compact();
}

void RenderDeviceListenerList::Compact()
{
    size_t kept = 0;
    size_t sorted = 0;
    m_chains.clear();
    m_endFrame.clear();
    for (size_t index = 0; index < m_slots.size(); ++index)
    {
        Slot slot = m_slots[index];
        if (!slot.listener)
            continue;
        // m_sorted must shrink with the holes before it: at 5, with slots 1 and 3 empty, it
        // becomes 3.
        if (index < m_sorted)
            ++sorted;
        const auto at = static_cast<uint32_t>(kept);
        // The old link is a position from before the move, so the chains are linked again from
        // nothing.
        slot.nextSame = kNone;
        const auto [chain, added] = m_chains.try_emplace(slot.listener, Chain{at, at});
        if (!added)
        {
            // The last position is already a new one below kept, so the slot written here is in
            // its final place.
            m_slots[chain->second.last].nextSame = at;
            chain->second.last = at;
        }
        if (slot.endFrameWork)
            m_endFrame.push_back(at);
        m_slots[kept++] = slot;
    }
    m_slots.resize(kept);
    m_sorted = sorted;
}

bool RenderDeviceListenerList::operator==(const std::vector<RenderDeviceListener*>& other) const
{
    // Equal sizes keep other[i] in range, as the loop visits only live slots.
    if (other.size() != m_live)
        return false;
    size_t i = 0;
    for (RenderDeviceListener* listener : *this)
    {
        if (listener != other[i++])
            return false;
    }
    return true;
}

} // namespace Halvenmark::Core
