#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Halvenmark::Core {

// Array that keeps its first N elements inside the owning object and spills
// the rest to a heap block of N, 2N, 4N ... elements. Used for small plain
// records (node pointers, type codes, connection pairs).
template <typename T, int N>
class SmallArray
{
    static_assert(std::is_trivially_copyable_v<T>, "SmallArray holds plain records");
    static_assert(N > 0);

public:
    SmallArray() = default;
    ~SmallArray() { delete[] m_heap; }

    SmallArray(const SmallArray& other) { *this = other; }
    SmallArray& operator=(const SmallArray& other)
    {
        if (this == &other)
            return *this;
        Clear();
        for (int32_t i = 0; i < other.m_count; ++i)
            Add(other[i]);
        return *this;
    }

    void Add(const T& element)
    {
        if (m_count < N)
        {
            m_inline[m_count++] = element;
            return;
        }
        const int32_t heapIndex = m_count - N;
        if (heapIndex >= m_heapCapacity)
            GrowHeap();
        m_heap[heapIndex] = element;
        ++m_count;
    }

    void RemoveAt(int32_t index)
    {
        if (m_count < 2)
        {
            Clear();
            return;
        }
        if (index < 0 || index >= m_count)
            return;
        for (int32_t i = index; i + 1 < m_count; ++i)
            (*this)[i] = (*this)[i + 1];
        --m_count;
        (*this)[m_count] = T{};
    }

    // Empties the array; a heap block is kept for reuse.
    void Clear()
    {
        for (int32_t i = 0; i < m_count; ++i)
            (*this)[i] = T{};
        m_count = 0;
    }

    int32_t GetCount() const { return m_count; }
    int32_t GetHeapCapacity() const { return m_heapCapacity; }
    bool IsInline(int32_t index) const { return index < N; }

    T& operator[](int32_t index) { return index < N ? m_inline[index] : m_heap[index - N]; }
    const T& operator[](int32_t index) const { return index < N ? m_inline[index] : m_heap[index - N]; }

private:
    void GrowHeap()
    {
        const int32_t capacity = m_heapCapacity == 0 ? N : m_heapCapacity * 2;
        T* block = new T[capacity]();
        if (m_heap)
            std::memcpy(static_cast<void*>(block), m_heap, sizeof(T) * m_heapCapacity);
        delete[] m_heap;
        m_heap = block;
        m_heapCapacity = capacity;
    }

    // The count first, then the first elements: a loop over a short array
    // reads one stretch of memory from its start.
    int32_t m_count = 0;
    int32_t m_heapCapacity = 0;
    T* m_heap = nullptr;
    T m_inline[N] = {};
};

} // namespace Halvenmark::Core
