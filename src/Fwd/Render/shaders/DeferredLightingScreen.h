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

// Sample `s` of a pixel of the layer's G-buffer; false where no surface is.
bool ReadSurface(uint2 pixel, uint s, out DeferredSurface surface)
{
    float4 colour, normal, specular;
    float depth;
    if (SampleCount() <= 1)
    {
        int3 at = int3(pixel, 0);
        colour = ColourBuffer.Load(at);
        normal = NormalBuffer.Load(at);
        specular = SpecularBuffer.Load(at);
        depth = DepthBuffer.Load(at);
    }
    else
    {
        int2 at = int2(pixel);
        colour = ColourBufferMS.Load(at, s);
        normal = NormalBufferMS.Load(at, s);
        specular = SpecularBufferMS.Load(at, s);
        depth = DepthBufferMS.Load(at, s);
    }
    float3 position = UseWorldPositionBuffer ? WorldPositionBuffer.Load(int3(pixel, 0)).xyz
                                             : ReconstructWorldPosition(PixelCentreUV(pixel, InvLayerSize), depth,
                                                                        ViewProjectionInverse);
    surface = MakeSurface(position, colour, normal, specular, depth);
    return surface.m_valid;
}

// The shading samples of listed tile `listedIndex`, 64 threads taking every
// 64th: each is read from the G-buffer, lit and added.
void LightTileSamples(uint listedIndex, uint thread, uint kind, uint reach)
{
    DeferredTileInfo tile = TileInfos[listedIndex];
    for (uint j = thread; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)
    {
        uint packed = TileSamples[tile.m_samplesOffset + j];
        uint inTile = TileSamplePixel(packed);
        uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        DeferredSurface surface;
#ifdef TILE_SHADOW_LOOKUP
        g_shadowPixel = pixel;
#endif
        if (ReadSurface(pixel, TileSampleIndex(packed), surface))
            AddLighting(tile.m_samplesOffset + j, EvaluateSurface(surface, kind, reach));
    }
}

#endif
