#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Bench {

// How many entries every pool of the current render services' cache holds,
// lent out or not (0 without services): a frame that only reuses what it
// made leaves the count where it found it.
inline int32_t CurrentCacheEntries()
{
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return 0;
    int32_t entries = 0;
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&cache->m_renderTargets, &cache->m_depthStencils, &cache->m_textures, &cache->m_volumeTextures,
          &cache->m_textureArrays, &cache->m_depthTextureArrays, &cache->m_structuredBuffers, &cache->m_spareBuffers,
          &cache->m_indexBuffers, &cache->m_rawBuffers})
        entries += pool->GetCount();
    return entries;
}

// Three frames settle the cache; the measured frames then must not grow it.
// `frame` answers false when it made nothing, which skips the benchmark with
// `error`; otherwise the growth is the counter "cache_growth_after_frame_3".
template <typename Frame>
bool RunSettledFrames(benchmark::State& state, Frame&& frame, const char* error)
{
    for (int i = 0; i < 3; ++i)
        if (!frame())
            return state.SkipWithError(error), false;
    const int32_t settled = CurrentCacheEntries();
    for (auto _ : state)
        if (!frame())
            return state.SkipWithError(error), false;
    state.counters["cache_growth_after_frame_3"] = double(CurrentCacheEntries() - settled);
    return true;
}

} // namespace Halvenmark::Bench
