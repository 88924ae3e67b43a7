// The screen side of the tiled lighting: the layer's G-buffer, read per
// sample, and the per-pixel loop of a listed tile.
#ifndef HALVENMARK_DEFERRED_LIGHTING_SCREEN_H
#define HALVENMARK_DEFERRED_LIGHTING_SCREEN_H

#include "DeferredLightingTiles.h"

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> SpecularBuffer : SPECULARBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float4> ColourBufferMS : COLOURBUFFERMS;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2DMS<float4> SpecularBufferMS : SPECULARBUFFERMS;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float4> BakedLightingBuffer : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> BakedLightingBufferMS : BAKEDLIGHTINGBUFFERMS;
Texture2D<float4> WorldPositionBuffer : WORLDSPACEPOSITIONBUFFER;
bool UseWorldPositionBuffer : USEWORLDSPACEPOSITIONBUFFER;

StructuredBuffer<uint> TileSamples : TILEMSAACOUNTSBUFFER;
float2 InvLayerSize : INVRENDERLAYERSIZE;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;

uint SampleCount()
{
    return max(LayerSamples, 1u);
}

// The depth and world position of sample `s` of a pixel; false where no
// surface is (the far plane).
bool ReadSamplePosition(uint2 pixel, uint s, out float3 position)
{
    float depth = SampleCount() <= 1 ? DepthBuffer.Load(int3(pixel, 0)) : DepthBufferMS.Load(int2(pixel), s);
    position = UseWorldPositionBuffer ? WorldPositionBuffer.Load(int3(pixel, 0)).xyz
                                      : ReconstructWorldPosition(PixelCentreUV(pixel, InvLayerSize), depth,
                                                                 ViewProjectionInverse);
    return depth < 1.0;
}

// The rest of the sample, at the position already read.
DeferredSurface ReadSurfaceAt(uint2 pixel, uint s, float3 position)
{
    float4 colour, normal, specular;
    float objectCode;
    if (SampleCount() <= 1)
    {
        int3 at = int3(pixel, 0);
        colour = ColourBuffer.Load(at);
        normal = NormalBuffer.Load(at);
        specular = SpecularBuffer.Load(at);
        objectCode = BakedLightingBuffer.Load(at).w;
    }
    else
    {
        int2 at = int2(pixel);
        colour = ColourBufferMS.Load(at, s);
        normal = NormalBufferMS.Load(at, s);
        specular = SpecularBufferMS.Load(at, s);
        objectCode = BakedLightingBufferMS.Load(at, s).w;
    }
    DeferredSurface surface = MakeSurface(position, colour, normal, specular, 0.0);
    surface.m_objectId = ObjectFromGBufferCode(objectCode);
    return surface;
}

// Sample `s` of a pixel of the layer's G-buffer; false where no surface is.
bool ReadSurface(uint2 pixel, uint s, out DeferredSurface surface)
{
    float3 position;
    bool present = ReadSamplePosition(pixel, s, position);
    surface = ReadSurfaceAt(pixel, s, position);
    surface.m_valid = present;
    return present;
}

// Whether any light of the batch's mask is in range of the position. A
// batch reaching a tile usually misses most of its samples, whose G-buffer
// is then never read.
bool AnyBatchLightInRange(float3 position, uint mask)
{
    while (mask != 0)
    {
        uint i = firstbitlow(mask);
        mask &= mask - 1;
        float3 toLight = m_lights[i].m_position - position;
        float range = max(m_lights[i].m_attenuationOuter, m_lights[i].m_attenuationInner);
        if (dot(toLight, toLight) <= range * range)
            return true;
    }
    return false;
}

// The shading samples of listed tile `listedIndex`, 64 threads taking every
// 64th: each is read from the G-buffer, lit and added. A sample that
// receives nothing keeps its value unwritten.
void LightTileSamples(uint listedIndex, uint thread, uint kind, uint reach)
{
    DeferredTileInfo tile = TileInfos[listedIndex];
    for (uint j = thread; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)
    {
        uint packed = TileSamples[tile.m_samplesOffset + j];
        uint inTile = TileSamplePixel(packed);
        uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        uint sampleIndex = TileSampleIndex(packed);
        float3 position;
        if (!ReadSamplePosition(pixel, sampleIndex, position))
            continue;
        if (kind == EVALUATE_BATCH_BUFFER && !AnyBatchLightInRange(position, reach & AffectingLightMask))
            continue;
#ifdef TILE_SHADOW_LOOKUP
        g_shadowPixel = pixel;
#endif
        float3 light = EvaluateSurface(ReadSurfaceAt(pixel, sampleIndex, position), kind, reach);
        if (any(light != 0.0))
            AddLighting(tile.m_samplesOffset + j, light);
    }
}

#endif
