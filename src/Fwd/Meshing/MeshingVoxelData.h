#pragma once

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

// What a voxel root keeps across frames for the nodes that read or step its
// volume: the brick-mapped voxel volume with its brick index and brick map,
// the matrices between grid space (the unit cube) and world space, the
// position volume (one half-float RGBA texel a voxel) that curl-noise
// children advance, and the last composited ray-march image. Every resource
// is a lease of the render-target cache; an empty lease is a field the root
// has not filled.
struct MeshingVoxelData
{
    D3D11::VolumeTextureLease m_positionVolume;
    D3D11::VolumeTextureLease m_voxelVolume;
    // Which brick of the map each 4 x 4 x 4 block of the grid uses.
    D3D11::VolumeTextureLease m_brickIndexVolume;
    D3D11::StructuredBufferLease m_brickMapBuffer;
    Core::Matrix m_gridToWorld;
    Core::Matrix m_worldToGrid;
    // The ray-march target: the composite of the last frame, kept until the
    // next one replaces it.
    D3D11::RenderTargetLease m_output;
};

} // namespace Halvenmark::Fwd
