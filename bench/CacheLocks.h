#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Bench {

// How many entries of a cache pool are lent out now: a frame that gives
// back everything it took leaves the count where it found it.
inline int32_t LockedCacheEntries(const D3D11::RenderTargetCache::CacheEntryList& pool)
{
    int32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1 : 0;
    return locked;
}

} // namespace Halvenmark::Bench
