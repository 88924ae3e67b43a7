#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Halvenmark::Core {

// Growable array: 16 elements on the first addition, then doubling. The
// block may belong to someone else (external); such a block is never freed.
template <typename T>
class Array
{
public:
    Array() = default;
    ~Array() { Free(); }

    Array(const Array& other) { CopyFrom(other); }
    Array& operator=(const Array& other)
    {
        if (this != &other)
        {
            Free();
            CopyFrom(other);
        }
        return *this;
    }

    void Add(const T& element)
    {
        if (m_count >= m_capacity)
        {
            // Copy first: the element may live in the block about to move.
            T copy(element);
            SetCapacity(m_capacity == 0 ? 16 : m_capacity * 2);
            new (std::addressof(m_items[m_count])) T(std::move(copy));
        }
        else
        {
            new (std::addressof(m_items[m_count])) T(element);
        }
        ++m_count;
    }

    // Grows the array by `count` value-initialised elements and returns the
    // first of them, so that a run is written through the pointer: a run of
    // Add calls stores the count again after every element. Null, changing
    // nothing, when the count would pass the largest the array can hold.
    T* AddElements(int32_t count)
    {
        if (count < 0 || count > std::numeric_limits<int32_t>::max() - m_count)
            return nullptr;
        if (m_count + count > m_capacity)
        {
            const int64_t doubled = m_capacity == 0 ? 16 : 2 * static_cast<int64_t>(m_capacity);
            SetCapacity(static_cast<int32_t>(std::min<int64_t>(
                std::max<int64_t>(m_count + count, doubled), std::numeric_limits<int32_t>::max())));
        }
        T* first = m_items + m_count;
        for (int32_t i = 0; i < count; ++i)
            new (std::addressof(first[i])) T();
        m_count += count;
        return first;
    }

    void SetCapacity(int32_t n)
    {
        if (n < 0)
            n = 0;
        T* block = Allocate(n);
        const int32_t kept = std::min(m_count, n);
        for (int32_t i = 0; i < kept; ++i)
        {
            // A foreign block is left exactly as it was.
            if (m_external)
                new (std::addressof(block[i])) T(m_items[i]);
            else
                new (std::addressof(block[i])) T(std::move(m_items[i]));
        }
        if (!m_external)
            DestroyElements(0, m_count);
        ReleaseBlock();
        m_items = block;
        m_capacity = n;
        m_external = false;
        // Elements beyond a smaller capacity are gone; a count above the
        // capacity would let the next Add write past the block.
        m_count = kept;
    }

    // Wraps a block that belongs to the caller; the array never frees it.
    void SetExternal(T* items, int32_t count, int32_t capacity)
    {
        Free();
        m_items = items;
        m_count = std::min(count, capacity);
        m_capacity = capacity;
        m_external = true;
    }

    void Free()
    {
        if (!m_external)
            DestroyElements(0, m_count);
        ReleaseBlock();
        m_items = nullptr;
        m_external = false;
        m_count = 0;
        m_capacity = 0;
    }

    // Removes one element, keeping the order of the rest.
    void RemoveAt(int32_t index)
    {
        if (index < 0 || index >= m_count)
            return;
        for (int32_t i = index; i + 1 < m_count; ++i)
            m_items[i] = std::move(m_items[i + 1]);
        --m_count;
        DestroyElements(m_count, m_count + 1);
    }

    // Keeps the block and its capacity.
    void Clear()
    {
        if (!m_external)
            DestroyElements(0, m_count);
        m_count = 0;
    }

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    bool IsExternal() const { return m_external; }
    T* GetData() { return m_items; }
    const T* GetData() const { return m_items; }

    T& operator[](int32_t index) { return m_items[index]; }
    const T& operator[](int32_t index) const { return m_items[index]; }

    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

private:
    static T* Allocate(int32_t n)
    {
        if (n == 0)
            return nullptr;
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        // A block whose size does not fit in 32 bits is asked for as the
        // largest size there is, so it fails as any failed allocation does.
        const size_t request = bytes > std::numeric_limits<uint32_t>::max()
                                   ? std::numeric_limits<size_t>::max()
                                   : static_cast<size_t>(bytes);
        return static_cast<T*>(::operator new(request, std::align_val_t(alignof(T))));
    }

    void ReleaseBlock()
    {
        if (m_items && !m_external)
            ::operator delete(m_items, std::align_val_t(alignof(T)));
    }

    void DestroyElements(int32_t from, int32_t to)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (int32_t i = from; i < to; ++i)
                m_items[i].~T();
        }
    }

    void CopyFrom(const Array& other)
    {
        if (other.m_count == 0)
            return;
        SetCapacity(other.m_count);
        for (int32_t i = 0; i < other.m_count; ++i)
            new (std::addressof(m_items[i])) T(other.m_items[i]);
        m_count = other.m_count;
    }

    T* m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    bool m_external = false;
};

} // namespace Halvenmark::Core
