// The deferred decal's test pattern: in the decal's space every sample
// whose point lies at least 1/16 unit from the nearest centre of an
// eighth-unit lattice turns red, the rest keep their light, so the decal
// shows untouched spheres an eighth of a unit across on a red field over
// all geometry of the layer. Every tile takes part.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"

Texture2D<float4> DecalTexture : DEFERREDDECALTEXTURE;
float4x4 DecalTransform : DECALTRANSFORM;
float4x4 InvDecalTransform : INVDECALTRANSFORM;

[numthreads(64, 1, 1)] void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, 0);
}

// Turns one entry of a tile's sample list red unless its point lies in a
// lattice sphere.
void DecalEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    const uint packed = GTileSamples[entry];
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, surface))
        return;
    const float3 p = mul(float4(surface.m_position, 1.0), InvDecalTransform).xyz;
    const float3 f = frac(8.0 * p) - float3(0.5, 0.5, 0.5);
    if (length(f) < 0.5)
        return;
    // Only the word that holds the alpha is read: the colour is replaced.
    const uint blueAlpha = GLighting[entry].y;
    GLighting[entry] = PackLightingSample(float4(1.0, 0.0, 0.0, f16tof32(blueAlpha >> 16)));
}

DEFERRED_SAMPLE_PASS(ApplyDecalCS, ApplyDecalSingleSampleCS, DecalEntry)

#define DECAL_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }
DECAL_COMPUTE(ApplyDecal, ApplyDecalCS)
// The same pass for a layer of one sample a pixel.
DECAL_COMPUTE(ApplyDecal_1, ApplyDecalSingleSampleCS)
DECAL_COMPUTE(AnalyseTiles, AnalyseTilesCS)
