/*
 * Moves cache-locked render targets between owners without losing or doubling a lock. The public
 * overloads choose the cache pool that fits the target's type, and the templates do the common
 * work: end the slot's old lock, move the output in, then empty the output.
 */
#include "Fwd/Layers/LayerTargetHandOver.h"

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/TextureArray.h"

namespace Halvenmark::Fwd {

namespace {

template <typename T>
void EndLockIn(D3D11::RenderTargetCache* cache, D3D11::RenderTargetCache::CacheEntryList& pool, T*& slot)
{
    // The temporary lease takes over the existing lock, and its Reset gives the entry back to the
    // pool.
    if (slot && cache)
        D3D11::CacheLease<T>(*cache, pool, slot).Reset();
    slot = nullptr;
}

template <typename T>
void HandOverIn(D3D11::RenderTargetCache* cache, T*& slot, T*& output)
{
    if (!output)
        return;
    // The old lock has to end before the slot is overwritten, or the pointer needed to release it
    // would be gone.
    EndLock(cache, slot);
    slot = output;
    output = nullptr;
}

template <typename T>
void HandOverIn(D3D11::RenderTargetCache* cache, D3D11::RenderTargetCache::CacheEntryList* pool,
                D3D11::CacheLease<T>& slot, T*& output)
{
    // Without an output the slot keeps its present target and lock.
    if (!output)
        return;
    // The slot's old entry goes back before the output's lock moves in.
    slot = cache ? D3D11::CacheLease<T>(*cache, *pool, output) : D3D11::CacheLease<T>::Unpooled(output);
    output = nullptr;
}

} // namespace

void EndLock(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& target)
{
    // The pool is a member of the cache, so the null test must come before it is named; without a
    // cache the slot is merely emptied.
    if (cache)
        EndLockIn(cache, cache->m_renderTargets, target);
    target = nullptr;
}

void EndLock(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& depth)
{
    if (cache)
        EndLockIn(cache, cache->m_depthStencils, depth);
    depth = nullptr;
}

void EndLock(D3D11::RenderTargetCache* cache, D3D11::TextureArray*& array)
{
    // An array with a depth stencil belongs to a different pool, and finding that out reads the
    // array, hence the extra null test.
    if (cache && array)
        EndLockIn(cache, array->m_depthStencil ? cache->m_depthTextureArrays : cache->m_textureArrays, array);
    array = nullptr;
}

void HandOver(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& slot, D3D11::RenderTarget*& output)
{
    HandOverIn(cache, slot, output);
}

void HandOver(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& slot, D3D11::DepthStencil*& output)
{
    HandOverIn(cache, slot, output);
}

void HandOver(D3D11::RenderTargetCache* cache, D3D11::RenderTargetLease& slot, D3D11::RenderTarget*& output)
{
    // The pool is null exactly when the cache is, and the template dereferences it only when there
    // is a cache.
    HandOverIn(cache, cache ? &cache->m_renderTargets : nullptr, slot, output);
}

void HandOver(D3D11::RenderTargetCache* cache, D3D11::DepthStencilLease& slot, D3D11::DepthStencil*& output)
{
    HandOverIn(cache, cache ? &cache->m_depthStencils : nullptr, slot, output);
}

} // namespace Halvenmark::Fwd
