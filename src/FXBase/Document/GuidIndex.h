#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Halvenmark::FXBase {

// Values by guid, for the lookups a scene rebuild makes for every link of a
// layer. Open addressing over one slot array with the keys packed into one
// string: a lookup reads a slot and one key, where a node-based map would
// follow a chain of separately allocated entries. Like a map's emplace, the
// first value stored under a guid stays.
template <typename T>
class GuidIndex
{
public:
    void clear()
    {
        m_slots.clear();
        m_keys.clear();
        m_count = 0;
    }

    size_t size() const { return m_count; }

    // Stores value under key unless the key is present; returns whether it
    // stored.
    bool emplace(std::string_view key, T value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        const size_t hash = Hash(key);
        Slot* slot = Probe(key, hash);
        if (slot->length != kEmpty)
            return false;
        slot->hash = hash;
        slot->offset = m_keys.size();
        slot->length = static_cast<uint32_t>(key.size());
        slot->value = value;
        m_keys.append(key);
        ++m_count;
        return true;
    }

    // The value stored under key, or null.
    const T* find(std::string_view key) const
    {
        if (m_count == 0)
            return nullptr;
        const Slot* slot = const_cast<GuidIndex*>(this)->Probe(key, Hash(key));
        return slot->length == kEmpty ? nullptr : &slot->value;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    struct Slot
    {
        size_t hash = 0;
        size_t offset = 0;
        uint32_t length = kEmpty;
        T value{};
    };

    static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // The slot holding key, or the empty slot where it would go. The table is
    // never more than half full, so an empty slot ends every probe.
    Slot* Probe(std::string_view key, size_t hash)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            Slot& slot = m_slots[i];
            if (slot.length == kEmpty)
                return &slot;
            if (slot.hash == hash && slot.length == key.size() &&
                std::string_view(m_keys).substr(slot.offset, slot.length) == key)
                return &slot;
        }
    }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 64 : old.size() * 2);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old)
        {
            if (slot.length == kEmpty)
                continue;
            size_t i = slot.hash & mask;
            while (m_slots[i].length != kEmpty)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::string m_keys;
    size_t m_count = 0;
};

} // namespace Halvenmark::FXBase
