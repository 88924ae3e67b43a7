// Records and helpers of the deferred lighting effects: the tile record the
// tile lists append, the G-buffer sample of point lists, and the packing of
// the per-tile sample lists.
#ifndef DEFERRED_LIGHTING_FUNCTIONS_H
#define DEFERRED_LIGHTING_FUNCTIONS_H

#include "ShaderSharedStructures.h"

#define DEFERRED_TILE_SIZE 8
#define DEFERRED_TILE_PIXELS 64
// A tile index texel of a tile with nothing to light.
#define DEFERRED_TILE_NOT_LISTED 0xffffffff

// One listed tile. Its shading samples are m_samplesCount entries of the
// MSAA counts and lighting buffers from m_samplesOffset on; its pixels'
// entries of the pixel sample info buffer start at 64 x its list index. The
// world box holds the tile's pixel centres between its nearest and farthest
// depth (with a world-position target: the box of the samples' positions).
struct DeferredTileInfo
{
    float3 m_worldMinPos;
    float3 m_worldMaxPos;
    float m_minDepth;
    float m_maxDepth;
    uint2 m_tilePixelPosition;
    uint m_samplesOffset;
    uint m_samplesCount;
    uint m_materialFlags;
    uint m_pad;
};

// One surface sample of a point list lit outside the screen tiles.
struct DeferredGBufferSample
{
    float3 m_worldPosition;
    uint m_materialIndex;
    float3 m_worldNormal;
    uint m_objectId;
    uint2 m_diffuseColour;
    uint2 m_specularColour;
};

// An entry of the MSAA counts buffer: which pixel of the tile (bits 0-5),
// which of its samples is shaded (bits 8-11), and the samples that take
// its result (bits 16-31).
uint PackTileSample(uint pixelInTile, uint sampleIndex, uint coverage)
{
    return (pixelInTile & 63u) | ((sampleIndex & 15u) << 8) | ((coverage & 0xffffu) << 16);
}

uint TileSamplePixel(uint packed) { return packed & 63u; }
uint TileSampleIndex(uint packed) { return (packed >> 8) & 15u; }
uint TileSampleCoverage(uint packed) { return packed >> 16; }

// An entry of the pixel sample info buffer: the pixel's first shading
// sample in the lighting buffer, and how many it has (0 when nothing was
// drawn there).
uint2 PackPixelSampleInfo(uint firstSample, uint count)
{
    return uint2(firstSample, count);
}

#endif
