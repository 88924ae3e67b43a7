// The composition half of the compositing effect: tiles are sorted into
// unlit, lit single-sample and lit multisampled ones, and each class is
// drawn by its own technique over the listed tiles only; the debug views and
// the lighting output for one layer read the same buffers.
//
// Formulas (per sample; L = the lighting sample that covers it, which
// already holds the light leaving the surface: what it gives off by itself
// plus what the lights add; A = the G-buffer colour):
//   unlit tile, or a pixel where nothing was drawn:  A, unchanged
//   lit sample:  (L.rgb + A.rgb * TOTALAMBIENTCOLOUR.rgb * (1 - L.a), A.a), L.a
//   the ambient occlusion that the occlusion passes stored (0 without one)
//   a sample of an unlit material:  (B.rgb, A.a), B its baked-lighting
//   sample (the colour it gives off by itself)
//   then a drawn sample with A.a below 1 is laid over the layer's
//   background G (what the G-buffer pass cleared the colour target to) as
//   the forward colour pass blends a surface over its cleared target:
//   (C.rgb * A.a + G.rgb * (1 - A.a), saturate(A.a + G.a)), C the colour
//   above. The G-buffer keeps the nearest surface only, so what shows
//   through a see-through surface is always the background, never a
//   surface behind it.
//   a tile is multisampled when any of its pixels has more than one
//   shading sample, or one covering only part of the pixel; otherwise one
//   shading sample covers a whole pixel.

#ifndef DEFERRED_LIGHTING_COMPOSITE_H
#define DEFERRED_LIGHTING_COMPOSITE_H

#include "DeferredLightingFunctions.h"

// CompositeNormalBuffer, CompositeNormalBufferMS and CompositeMaterials are
// declared with the tile lists, which read them too.

Texture2D<float4> CompositeColourBuffer : COLOURBUFFER;
Texture2D<float4> CompositeSpecularBuffer : SPECULARBUFFER;
Texture2DMS<float4> CompositeColourBufferMS : COLOURBUFFERMS;
Texture2DMS<float4> CompositeSpecularBufferMS : SPECULARBUFFERMS;
StructuredBuffer<uint> CompositeTileSamples : TILEMSAACOUNTSBUFFER;
uint CompositeLayerSamples : RENDERLAYERNUMMULTISAMPLES;
Texture2D<uint> CompositeTileIndex : TILEINDEXTEXTURE;
StructuredBuffer<uint2> CompositePixelSamples : PIXELSAMPLEINFOBUFFER;
StructuredBuffer<uint2> CompositeLighting : LIGHTINGMSAABUFFER;
StructuredBuffer<uint> CompositeTiles : COMPOSITETILEBUFFER;
// Registers of their own: the effect's other write views take the first
// eight in declaration order, and a compute shader has eight.
AppendStructuredBuffer<uint> CompositeUnlitTiles : RWUNLITTILEBUFFER : register(u0);
AppendStructuredBuffer<uint> CompositeLitTiles : RWLITTILEBUFFER : register(u1);
AppendStructuredBuffer<uint> CompositeLitMSAATiles : RWLITTILEMSAABUFFER : register(u2);
float4 CompositeAmbient : TOTALAMBIENTCOLOUR;
float4 CompositeBackground : GBUFFERCLEARCOLOUR = float4(0, 0, 0, 0);
float2 CompositeLayerSize : RENDERLAYERSIZE;
uint CompositeTilesX : NUMTILESX;
uint CompositeTilesY : NUMTILESY;
// CompositeBakedLighting is declared with the tile lists, which start every
// lighting sample from it.
Texture2DMS<float2> CompositeMotionMS : MOTIONBUFFERMS;
int CompositeMotionPresent : MOTIONBUFFERPRESENT = 0;

uint CompositeSampleCount()
{
    return max(CompositeLayerSamples, 1u);
}

BlendState CompositeReplace { BlendEnable[0] = FALSE; };
DepthStencilState CompositeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState CompositeNoCull { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

uint PackCompositeTile(uint2 tile)
{
    return tile.x | (tile.y << 16);
}

// ---- tile classes ----------------------------------------------------------------

// A tile needs the per-sample composite when one of its pixels has more
// than one shading sample, or one that covers only some of the pixel's
// samples (an outline over the background): the others must keep the
// background.
bool TileIsMultisampled(uint listed)
{
    uint samples = CompositeSampleCount();
    if (samples <= 1)
        return false;
    uint allSamples = (1u << samples) - 1u;
    for (uint p = 0; p < DEFERRED_TILE_PIXELS; ++p)
    {
        uint2 info = CompositePixelSamples[listed * DEFERRED_TILE_PIXELS + p];
        if (info.y > 1 || (info.y == 1 && TileSampleCoverage(CompositeTileSamples[info.x]) != allSamples))
            return true;
    }
    return false;
}

// One thread a tile, 8 x 8 tiles a group; every tile lands in one list.
[numthreads(8, 8, 1)]
void AnalyseCompositeTilesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= CompositeTilesX || id.y >= CompositeTilesY)
        return;
    uint packed = PackCompositeTile(id.xy);
    uint listed = CompositeTileIndex.Load(int3(id.xy, 0));
    if (listed == DEFERRED_TILE_NOT_LISTED)
        CompositeUnlitTiles.Append(packed);
    else if (TileIsMultisampled(listed))
        CompositeLitMSAATiles.Append(packed);
    else
        CompositeLitTiles.Append(packed);
}

// ---- tile geometry ---------------------------------------------------------------

struct CompositeTileOut
{
    float4 position : SV_Position;
};

// Two triangles a listed tile, from the vertex index alone.
CompositeTileOut CompositeTileVS(uint vertexId : SV_VertexID)
{
    const float2 corners[6] = {float2(0, 0), float2(1, 0), float2(0, 1), float2(0, 1), float2(1, 0), float2(1, 1)};
    uint packed = CompositeTiles[vertexId / 6];
    float2 tile = float2(packed & 0xffff, packed >> 16);
    float2 pixel = min((tile + corners[vertexId % 6]) * DEFERRED_TILE_SIZE, CompositeLayerSize);
    float2 ndc = pixel / CompositeLayerSize;
    CompositeTileOut o;
    o.position = float4(ndc.x * 2.0 - 1.0, 1.0 - ndc.y * 2.0, 0.0, 1.0);
    return o;
}

// ---- G-buffer and lighting reads ---------------------------------------------------

float4 CompositeColour(uint2 pixel, uint s)
{
    if (CompositeSampleCount() <= 1)
        return CompositeColourBuffer.Load(int3(pixel, 0));
    return CompositeColourBufferMS.Load(int2(pixel), s);
}

float4 CompositeNormal(uint2 pixel)
{
    if (CompositeSampleCount() <= 1)
        return CompositeNormalBuffer.Load(int3(pixel, 0));
    return CompositeNormalBufferMS.Load(int2(pixel), 0);
}

float4 CompositeSpecular(uint2 pixel)
{
    if (CompositeSampleCount() <= 1)
        return CompositeSpecularBuffer.Load(int3(pixel, 0));
    return CompositeSpecularBufferMS.Load(int2(pixel), 0);
}

// The pixel's (first shading sample, count); count 0 where nothing was
// drawn or the tile is not listed.
uint2 CompositePixelInfo(uint2 pixel)
{
    uint listed = CompositeTileIndex.Load(int3(pixel / DEFERRED_TILE_SIZE, 0));
    if (listed == DEFERRED_TILE_NOT_LISTED)
        return uint2(0, 0);
    uint2 inTile = pixel % DEFERRED_TILE_SIZE;
    return CompositePixelSamples[listed * DEFERRED_TILE_PIXELS + inTile.y * DEFERRED_TILE_SIZE + inTile.x];
}

// A lighting sample: red and green, then blue and a fourth channel, as
// halves.
float4 CompositeLightingSample(uint2 packed)
{
    return float4(f16tof32(packed.x), f16tof32(packed.x >> 16), f16tof32(packed.y), f16tof32(packed.y >> 16));
}

float4 CompositeBakedSample(uint2 pixel, uint s)
{
    if (CompositeSampleCount() <= 1)
        return CompositeBakedLighting.Load(int3(pixel, 0));
    return CompositeBakedLightingMS.Load(int2(pixel), s);
}

// A sample some surface drew (its object code is not 0) over the
// background, by that surface's alpha; a cleared sample is the background
// itself.
float4 OverBackground(float4 colour, uint2 pixel, uint s)
{
    if (CompositeBakedSample(pixel, s).w == 0.0)
        return colour;
    float a = saturate(colour.a);
    return float4(colour.rgb * a + CompositeBackground.rgb * (1.0 - a), saturate(a + CompositeBackground.a));
}

// Lights and ambient light reach lit materials only: a sample an unlit
// material drew (the material pass makes its baked-lighting w negative)
// shows the colour it gives off by itself, as the forward pass draws it,
// whatever the lights of its tile added.
float4 LitColour(float4 albedo, uint lightingIndex, uint2 pixel, uint s)
{
    float4 baked = CompositeBakedSample(pixel, s);
    if (baked.w < 0.0)
        return float4(baked.rgb, albedo.a);
    float4 lighting = CompositeLightingSample(CompositeLighting[lightingIndex]);
    // The lighting sample's fourth channel is the share of the ambient light
    // that occlusion passes took from it (0 unless one ran).
    return float4(lighting.rgb + albedo.rgb * CompositeAmbient.rgb * saturate(1.0 - lighting.w), albedo.a);
}

// Sample s of a pixel: the shading sample whose coverage holds s.
float4 CompositeSample(uint2 pixel, uint s)
{
    float4 albedo = CompositeColour(pixel, s);
    uint2 info = CompositePixelInfo(pixel);
    for (uint k = info.x; k < info.x + info.y; ++k)
    {
        if (TileSampleCoverage(CompositeTileSamples[k]) & (1u << s))
            return OverBackground(LitColour(albedo, k, pixel, s), pixel, s);
    }
    return OverBackground(albedo, pixel, s);
}

// A pixel whose samples all share one shading sample.
float4 CompositePixel(uint2 pixel)
{
    uint2 info = CompositePixelInfo(pixel);
    if (info.y == 0)
        return OverBackground(CompositeColour(pixel, 0), pixel, 0);
    uint s = TileSampleIndex(CompositeTileSamples[info.x]);
    return OverBackground(LitColour(CompositeColour(pixel, s), info.x, pixel, s), pixel, s);
}

float4 CompositeUnlitPS(CompositeTileOut i, uint s : SV_SampleIndex) : SV_Target
{
    uint2 pixel = uint2(i.position.xy);
    return OverBackground(CompositeColour(pixel, s), pixel, s);
}

float4 CompositeLitPS(CompositeTileOut i) : SV_Target
{
    return CompositePixel(uint2(i.position.xy));
}

float4 CompositeLitMSAAPS(CompositeTileOut i, uint s : SV_SampleIndex) : SV_Target
{
    return CompositeSample(uint2(i.position.xy), s);
}

// ---- full-screen views ---------------------------------------------------------------

struct CompositeQuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

CompositeTileOut CompositeQuadVS(CompositeQuadIn i)
{
    CompositeTileOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 Grey(float v)
{
    return float4(v, v, v, 1.0);
}

float4 ShowNormalsPS(CompositeTileOut i) : SV_Target
{
    return float4(normalize(CompositeNormal(uint2(i.position.xy)).xyz + 1e-6) * 0.5 + 0.5, 1.0);
}

float4 ShowColoursPS(CompositeTileOut i) : SV_Target
{
    return float4(CompositeColour(uint2(i.position.xy), 0).rgb, 1.0);
}

// Shading samples of the pixel over the samples it has: 0 where nothing
// was drawn, 1 where every sample is lit on its own.
float4 ShowUniqueSamplesPS(CompositeTileOut i) : SV_Target
{
    return Grey(float(CompositePixelInfo(uint2(i.position.xy)).y) / float(CompositeSampleCount()));
}

float4 ShowMetallicnessPS(CompositeTileOut i) : SV_Target
{
    uint material = uint(max(CompositeNormal(uint2(i.position.xy)).w, 0.0));
    return Grey(CompositeMaterials[material].m_metallicness);
}

float4 ShowRoughnessPS(CompositeTileOut i) : SV_Target
{
    return Grey(CompositeSpecular(uint2(i.position.xy)).a);
}

float4 ShowSpecularColoursPS(CompositeTileOut i) : SV_Target
{
    return float4(CompositeSpecular(uint2(i.position.xy)).rgb, 1.0);
}

float4 ShowDiffuseLightMapPS(CompositeTileOut i) : SV_Target
{
    return float4(CompositeBakedLighting.Load(int3(i.position.xy, 0)).rgb, 1.0);
}

// Motion in pixels, 0.5 grey where still.
float4 ShowMotionVectorsPS(CompositeTileOut i) : SV_Target
{
    float2 motion = CompositeMotionPresent != 0 ? CompositeMotionMS.Load(int2(i.position.xy), 0) : float2(0, 0);
    return float4(motion * 0.5 + 0.5, 0.5, 1.0);
}

float4 OutputLightingPS(CompositeTileOut i) : SV_Target
{
    return CompositePixel(uint2(i.position.xy));
}

#define COMPOSITE_PASS(vs, ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(CompositeReplace, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(CompositeNoDepth, 0); \
        SetRasterizerState(CompositeNoCull); \
    }

technique11 AnalyseCompositeTiles
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, AnalyseCompositeTilesCS()));
    }
}
technique11 CompositeLightingMSAAUnlit { COMPOSITE_PASS(CompositeTileVS, CompositeUnlitPS) }
technique11 CompositeLightingNoMSAA { COMPOSITE_PASS(CompositeTileVS, CompositeLitPS) }
technique11 CompositeLightingMSAA { COMPOSITE_PASS(CompositeTileVS, CompositeLitMSAAPS) }
technique11 ShowNormalsMSAA { COMPOSITE_PASS(CompositeQuadVS, ShowNormalsPS) }
technique11 ShowColoursMSAA { COMPOSITE_PASS(CompositeQuadVS, ShowColoursPS) }
technique11 ShowUniqueMSAALitSamples { COMPOSITE_PASS(CompositeQuadVS, ShowUniqueSamplesPS) }
technique11 ShowMetallicnessMSAA { COMPOSITE_PASS(CompositeQuadVS, ShowMetallicnessPS) }
technique11 ShowRoughnessMSAA { COMPOSITE_PASS(CompositeQuadVS, ShowRoughnessPS) }
technique11 ShowDiffuseLightMap { COMPOSITE_PASS(CompositeQuadVS, ShowDiffuseLightMapPS) }
technique11 ShowSpecularColoursMSAA { COMPOSITE_PASS(CompositeQuadVS, ShowSpecularColoursPS) }
technique11 ShowMotionVectors { COMPOSITE_PASS(CompositeQuadVS, ShowMotionVectorsPS) }
technique11 OutputLightingBuffer { COMPOSITE_PASS(CompositeQuadVS, OutputLightingPS) }

#endif
