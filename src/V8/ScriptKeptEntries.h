#pragma once

#include <cstddef>

namespace Halvenmark::V8 {

// The few entries one of the script objects' caches keeps, replaced in
// turn. A script makes the same call again and again, so the entry found or
// placed last is looked at first.
template <typename Entry, size_t Count>
class ScriptKeptEntries
{
public:
    // The entry that answers, the last one found first; null when none does.
    template <typename Answers>
    const Entry* Find(Answers&& answers)
    {
        if (answers(m_entries[m_last]))
            return &m_entries[m_last];
        for (size_t i = 0; i < Count; ++i)
            if (answers(m_entries[i]))
            {
                m_last = i;
                return &m_entries[i];
            }
        return nullptr;
    }

    // The entry to keep a key in: the one that already holds it (an older
    // answer for the same key is refreshed rather than kept twice), else the
    // next in turn, which `fresh` then says. Either becomes the last placed.
    template <typename HoldsKey>
    Entry& Place(HoldsKey&& holdsKey, bool& fresh)
    {
        size_t slot = m_next;
        for (size_t i = 0; i < Count; ++i)
            if (holdsKey(m_entries[i]))
                slot = i;
        fresh = !holdsKey(m_entries[slot]);
        if (fresh)
            m_next = (m_next + 1) % Count;
        m_last = slot;
        return m_entries[slot];
    }

private:
    Entry m_entries[Count];
    size_t m_last = 0;
    size_t m_next = 0;
};

} // namespace Halvenmark::V8
