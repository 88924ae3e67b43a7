#include "Base/RefCounter.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

RefCounter::RefCounter() : m_refCount(1)
{
}

RefCounter::~RefCounter()
{
    if (m_refCount.load(std::memory_order_acquire) != 0)
        HM_REPORT(Assert, "m_refCount==0") << "deleting refcount object with more then 0 references";
}

void RefCounter::AddRef()
{
    const int32_t before = m_refCount.fetch_add(1, std::memory_order_relaxed);
    if (before == 0)
        HM_REPORT(Assert, "m_refCount>0") << "adding refcount on 0 refcount object";
}

int32_t RefCounter::Release()
{
    const int32_t before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0)
        HM_REPORT(Assert, "m_refCount>0") << "object is allready released";
    // Only the release that takes the count from one to zero deletes, so a
    // release on a released object never deletes it a second time.
    if (before == 1)
    {
        delete this;
        return 0;
    }
    return before - 1;
}

} // namespace Halvenmark::Core
