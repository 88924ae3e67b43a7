#pragma once

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

// Whether a node below a field root takes part in this frame: its active
// flag is set and the context's scene time is inside its window.
bool IsFieldNodeLive(const Scenegraph::BaseNode& node, const RenderContext& ctx);

// The grids a root's affectors work on: its field (colours, or distances
// below a level-set root) and its velocities, in 2D and 3D.
struct FieldAffectorGrids
{
    D3D11::RenderTargetLease& field2D;
    D3D11::RenderTargetLease& velocity2D;
    D3D11::VolumeTextureLease& field3D;
    D3D11::VolumeTextureLease& velocity3D;
};

// One child of a root over the root's grids: a field affector affects them
// with the context's world at `world` (output-only affectors wait for the
// output pass); a particle affector adds its velocities. Other nodes do
// nothing.
void RunFieldAffector(RenderContext& ctx, Scenegraph::BaseNode& node, bool is3D, const FieldAffectorGrids& grids,
                      const Core::Matrix& world, bool isLevelSet);

// The cache pool a locked resource of the kind goes back to.
inline D3D11::RenderTargetCache::CacheEntryList& PoolOf(D3D11::RenderTargetCache& cache, D3D11::RenderTarget*)
{
    return cache.m_renderTargets;
}
inline D3D11::RenderTargetCache::CacheEntryList& PoolOf(D3D11::RenderTargetCache& cache, D3D11::VolumeTexture*)
{
    return cache.m_volumeTextures;
}

// Runs `run` on a field slot as the nodes that take plain locked slots
// (generators, post effects, video nodes) expect it: one that puts another
// target there has given the old one back itself, so the lease forgets the
// old one and takes over the new one's lock.
template <typename T, typename Run>
void RunOnLockedSlot(D3D11::RenderTargetCache* cache, D3D11::CacheLease<T>& lease, Run&& run)
{
    T* slot = lease.Get();
    run(slot);
    if (slot == lease.Get())
        return;
    (void)lease.Detach();
    if (slot)
        lease = cache ? D3D11::CacheLease<T>(*cache, PoolOf(*cache, slot), slot) : D3D11::CacheLease<T>::Unpooled(slot);
}

} // namespace Halvenmark::Fwd
