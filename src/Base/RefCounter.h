#pragma once

#include <atomic>
#include <cstdint>

namespace Halvenmark::Core {

// Intrusive reference count. Objects start with one reference owned by their
// creator and delete themselves when the last one is released. Counts are
// atomic: references are taken and dropped from worker threads too.
class RefCounter
{
public:
    RefCounter();
    virtual ~RefCounter();

    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void AddRef();
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_refCount;
};

} // namespace Halvenmark::Core
