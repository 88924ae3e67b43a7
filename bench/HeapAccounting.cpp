#include "HeapAccounting.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};
std::atomic<int64_t> g_allocations{0};

#if !defined(__SANITIZE_ADDRESS__)
void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    if (size == 0)
        size = 1;
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size)
                      : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!block)
        throw std::bad_alloc();
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const int64_t live = g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                         static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live))
    {
    }
    return block;
}

void CountedFree(void* block)
{
    if (!block)
        return;
    g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return CountedAllocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return CountedAllocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return CountedAllocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedAllocate(size, std::size_t(a)); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
#else
} // namespace
#endif

namespace Halvenmark::Bench {

int64_t LiveHeapBytes()
{
    return g_liveBytes.load();
}

int64_t PeakHeapBytes()
{
    return g_peakBytes.load();
}

int64_t HeapAllocationCount()
{
    return g_allocations.load();
}

void ResetPeakHeapBytes()
{
    g_peakBytes.store(g_liveBytes.load());
}

} // namespace Halvenmark::Bench
