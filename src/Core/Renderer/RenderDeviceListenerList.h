#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace Halvenmark::Core {

class RenderDeviceListener;

// The device's listeners in registration order, duplicates allowed. A show
// holds tens of thousands of GPU objects, each a listener, so adding and
// removing one costs constant time (amortised) and the end of a frame only
// visits the listeners whose OnEndFrame does something: a removed entry
// leaves a hole that a later compaction closes, and a listener is sorted by
// its end-of-frame work at the first frame end after it was added, when its
// construction is certainly over.
class RenderDeviceListenerList
{
    struct Slot
    {
        RenderDeviceListener* listener = nullptr;
        // The next slot holding the same listener, or kNone.
        uint32_t nextSame = 0;
        bool endFrameWork = false;
    };

public:
    static constexpr uint32_t kNone = ~0u;

    // Walks the live entries in registration order, both ways.
    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = RenderDeviceListener*;
        using difference_type = std::ptrdiff_t;
        using pointer = RenderDeviceListener* const*;
        using reference = RenderDeviceListener* const&;

        const_iterator() = default;
        reference operator*() const { return (*m_slots)[m_index].listener; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--();
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        friend class RenderDeviceListenerList;
        const_iterator(const std::vector<Slot>* slots, size_t index) : m_slots(slots), m_index(index) {}
        const std::vector<Slot>* m_slots = nullptr;
        size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = RenderDeviceListener*;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    void push_back(RenderDeviceListener* listener);
    // Removes the first entry equal to the listener; false when there is none.
    bool RemoveFirst(RenderDeviceListener* listener);
    void clear();
    size_t size() const { return m_live; }
    bool empty() const { return m_live == 0; }

    const_iterator begin() const;
    const_iterator end() const { return const_iterator(&m_slots, m_slots.size()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // Calls OnEndFrame, in registration order, on every listener whose
    // OnEndFrame is its own. A listener may remove itself or others on the
    // way; one added on the way waits for the next frame.
    void EndFrame();
    // Listeners with end-of-frame work, as sorted at the last EndFrame.
    size_t EndFrameListenerCount() const { return m_endFrame.size(); }

    bool operator==(const std::vector<RenderDeviceListener*>& other) const;

private:
    void SortNewListeners();
    void Compact();

    std::vector<Slot> m_slots;
    // First and last slot of each listener present.
    struct Chain
    {
        uint32_t first;
        uint32_t last;
    };
    std::unordered_map<RenderDeviceListener*, Chain> m_chains;
    // Slots of the listeners with end-of-frame work, ascending.
    std::vector<uint32_t> m_endFrame;
    size_t m_live = 0;
    // Slots below this have been sorted by their end-of-frame work.
    size_t m_sorted = 0;
    bool m_walking = false;
};

} // namespace Halvenmark::Core
