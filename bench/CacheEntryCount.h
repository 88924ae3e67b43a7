#pragma once

#include <cstdint>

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

} // namespace Halvenmark::Bench
