// Light probes from a point cache's lit surface points. Every probe has an
// octahedral depth map of side S (a slice of the depth atlas) into which the
// points facing it are splatted, the nearest point of each direction kept by
// an atomic maximum; the maps are unpacked into bordered reflection maps of
// side 2S and blurred into diffuse maps; and the samples of the layer's
// reflective tiles add the probes' light, blended by distance.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"
#include "ShaderRandom.h"
#include "OctahedralDirection.h"

#define PROBE_PI 3.14159265
// A depth-map texel: truncate(65535 / (d + 1)) in the upper half (nearer
// is larger, so the maximum keeps the nearest point), RGB565 below.
#define PROBE_CLOSENESS_SCALE 65535.0
#define PROBE_EMPTY 0u

struct PBGIPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

float4x4 PointGridtoWorld : POINTGRIDTOWORLD;
uint ProbeMapSize : PROBEMAPSIZE;
uint NumProbes : NUMPROBES;
// All probes, for the window of the splat that wraps past the last one.
uint TotalProbes : TOTALPROBES;
uint MapIndexOffset : MAPINDEXOFFSET;
float Brightness : BRIGHTNESS;

StructuredBuffer<PBGIPoint> PointBuffer : POINTBUFFER;
StructuredBuffer<uint> PointCountBuffer : POINTCOUNTBUFFER;
StructuredBuffer<uint2> PointLightResults : POINTCACHELIGHTRESULTBUFFER;
StructuredBuffer<float4> ProbePositions : PROBEPOSITIONBUFFER;

RWTexture2DArray<uint> RWProbeDepthMapAtlas : RWPROBEDEPTHMAPATLAS;
RWTexture2DArray<float4> RWProbeMapAtlas : RWPROBEMAPATLAS <string Format = "R8G8B8A8_UNORM";>;
Texture2DArray<float4> ProbeMapAtlas : PROBEMAPATLAS;
Texture2DArray<float4> ProbeDiffuseMapAtlas : PROBEDIFFUSEMAPATLAS;
Texture2DArray<float4> BlurSourceTexture : BLURSOURCETEXTURE;
RWTexture2DArray<float4> RWBlurDestTexture : RWBLURDESTTEXTURE <string Format = "R16G16B16A16_UNORM";>;

SamplerState ProbeSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER;
    AddressV = BORDER;
    AddressW = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};

// ---- the splat -----------------------------------------------------------------------

uint ProbeSlice(uint j)
{
    return (MapIndexOffset + j) % max(TotalProbes, 1u);
}

[numthreads(8, 8, 1)]
void ClearProbeMapsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ProbeMapSize || id.y >= ProbeMapSize)
        return;
    for (uint j = 0; j < NumProbes; ++j)
        RWProbeDepthMapAtlas[uint3(id.xy, ProbeSlice(j))] = PROBE_EMPTY;
}

// Half of the dither step: IRand keeps 31 bits, so this is below 0.5.
float ProbeDither(uint seed)
{
    return float(IRand(int(seed))) * (1.0 / 4294967296.0);
}

uint PointColour565(uint i, PBGIPoint record)
{
    const float3 albedo = float3(record.Colour & 0x3FF, (record.Colour >> 10) & 0x3FF, (record.Colour >> 20) & 0x3FF) /
                          1023.0;
    const uint2 light = PointLightResults[i];
    const float3 colour = albedo * float3(f16tof32(light.x), f16tof32(light.x >> 16), f16tof32(light.y));
    const float3 steps = float3(31.0, 63.0, 31.0);
    const float3 dither = float3(ProbeDither(3 * i), ProbeDither(3 * i + 1), ProbeDither(3 * i + 2));
    const uint3 c = uint3(clamp(colour * steps + dither, 0.0, steps));
    return c.r * 2048 + c.g * 32 + c.b;
}

[numthreads(256, 1, 1)]
void RasteriseProbeMapsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCountBuffer[0])
        return;
    const PBGIPoint record = PointBuffer[i];
    const float3 g =
        float3(record.Position.x & 0xFFFF, record.Position.x >> 16, record.Position.y & 0xFFFF) * (2.0 / 65535.0) - 1.0;
    const float3 p = mul(float4(g, 1.0), PointGridtoWorld).xyz;
    const float3 n = normalize(
        float3(record.Normal & 0x3FF, (record.Normal >> 10) & 0x3FF, (record.Normal >> 20) & 0x3FF) * (2.0 / 1023.0) -
        1.0);
    const uint colour = PointColour565(i, record);
    for (uint j = 0; j < NumProbes; ++j)
    {
        const uint slice = ProbeSlice(j);
        const float3 towards = ProbePositions[slice].xyz - p;
        const float3 dir = normalize(towards);
        if (dot(n, dir) <= 0.0)
            continue;
        // Seen from the probe, the point lies along -dir; the codes on the
        // square's rim are left out (they would address the next texel).
        const float2 code = OctahedralCode(-dir);
        if (any(abs(code) >= 1.0))
            continue;
        const uint closeness = uint(PROBE_CLOSENESS_SCALE / (length(towards) + 1.0));
        uint before;
        InterlockedMax(RWProbeDepthMapAtlas[uint3(OctahedralTexel(code, ProbeMapSize), slice)],
                       (closeness << 16) + colour, before);
    }
}

// ---- the bordered maps ---------------------------------------------------------------

[numthreads(8, 8, 8)]
void ResolveMapsAndAddBorderTexelsCS(uint3 t : SV_DispatchThreadID)
{
    const uint s = ProbeMapSize;
    if (t.z >= NumProbes || t.x >= 2 * s || t.y >= 2 * s)
        return;
    // Unsigned: texels left of or above the central block wrap into an odd
    // block, as those right of or below it are.
    const uint2 a = t.xy - s / 2;
    const uint2 block = a / s;
    uint2 source = a & (s - 1);
    // One seam away the neighbouring directions lie mirrored in both axes;
    // two seams away (the corners) they come back as they are.
    if (((block.x ^ block.y) & 1u) != 0)
        source = (s - 1) - source;
    const uint texel = RWProbeDepthMapAtlas[uint3(source, t.z)];
    RWProbeMapAtlas[t] =
        float4(float((texel >> 11) & 31) / 31.0, float((texel >> 5) & 63) / 63.0, float(texel & 31) / 31.0, 0.0);
}

// ---- the diffuse blur ----------------------------------------------------------------
// A window of S texels weighted sin(pi k / S); texels outside the map read
// as zero and keep their weight.

float4 BlurWindow(int3 first, int2 step)
{
    const uint s = ProbeMapSize;
    const int side = int(2 * s);
    float4 sum = 0.0;
    float total = 0.0;
    for (uint k = 0; k < s; ++k)
    {
        const float w = sin(PROBE_PI * float(k) / float(s));
        const int2 at = first.xy + step * int(k);
        if (all(at >= 0) && all(at < side))
            sum += w * BlurSourceTexture.Load(int4(at, first.z, 0));
        total += w;
    }
    return total > 0.0 ? sum / total : 0.0;
}

[numthreads(8, 8, 8)]
void DiffuseBlurXCS(uint3 t : SV_DispatchThreadID)
{
    const uint s = ProbeMapSize;
    if (t.z >= NumProbes)
        return;
    const int x = int(t.x + s / 2) - 4;
    const int y = int(t.y);
    if (x >= int(2 * s) || y >= int(2 * s))
        return;
    RWBlurDestTexture[uint3(x, y, t.z)] = BlurWindow(int3(x - int(s / 2), y, t.z), int2(1, 0));
}

[numthreads(8, 8, 8)]
void DiffuseBlurYCS(uint3 t : SV_DispatchThreadID)
{
    const uint s = ProbeMapSize;
    if (t.z >= NumProbes)
        return;
    const int x = int(t.x + s / 2) - 4;
    const int y = int(t.y + s / 2) - 4;
    if (x >= int(2 * s) || y >= int(2 * s))
        return;
    float4 blurred = BlurWindow(int3(x, y - int(s / 2), t.z), int2(0, 1));
    // Less than one step of the 16-bit format, so that the gradients of
    // dark maps do not band.
    const uint m = uint(y) * s + uint(x);
    const float scale = 1.0 / (2147483648.0 * 65535.0);
    blurred.rgb += float3(IRand(int(3 * m)), IRand(int(3 * m + 1)), IRand(int(3 * m + 2))) * scale;
    RWBlurDestTexture[uint3(x, y, t.z)] = blurred;
}

// ---- the lighting --------------------------------------------------------------------

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, MATERIAL_FLAG_REFLECTIONS);
}

float ProbeWeight(float d)
{
    const float s = saturate((d - 1.0) * 0.5);
    return 1.01 - s * s * (3.0 - 2.0 * s);
}

void ProbeLightEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    const uint packed = GTileSamples[entry];
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, surface))
        return;
    const MaterialProperties material = Materials[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_REFLECTIONS) == 0 || !LightReachesObject(AffectingObjectMask, surface))
        return;
    const float3 n = surface.m_normal;
    const float3 v = normalize(surface.m_position - GEyePosition);
    const float3 r = normalize(reflect(v, n));
    const float2 uvR = OctahedralBorderedUV(OctahedralCode(r));
    const float2 uvN = OctahedralBorderedUV(OctahedralCode(n));
    float3 spec = 0.0, diff = 0.0;
    float total = 0.0;
    for (uint p = 0; p < NumProbes; ++p)
    {
        const float w = ProbeWeight(length(ProbePositions[p].xyz - surface.m_position));
        spec += ProbeMapAtlas.SampleLevel(ProbeSampler, float3(uvR, p), 0).rgb * w;
        diff += ProbeDiffuseMapAtlas.SampleLevel(ProbeSampler, float3(uvN, p), 0).rgb * w;
        total += w;
    }
    if (total <= 0.00001)
        return;
    spec *= Brightness / total;
    diff *= Brightness / total;
    // The specular target's first two channels scale the material's
    // specular colour and metallicness, as the other reflection passes read
    // them.
    const float3 specularColour = surface.m_specularColour.x * material.m_specularColour.rgb;
    const float metal = surface.m_specularColour.y * material.m_metallicness;
    const float facing = 1.0 - saturate(dot(n, -v));
    const float fresnel = facing * facing * facing * facing * (1.0 - material.m_specularity) + material.m_specularity;
    const float3 a = fresnel * spec * specularColour + surface.m_albedo * diff;
    const float3 b = specularColour * spec;
    const float4 current = UnpackLightingSample(GLighting[entry]);
    GLighting[entry] = PackLightingSample(current + float4(a + metal * (b - a), 0.0));
}

// A tile's 64 threads take its sample list in equal runs of k entries;
// the last runs stop at the end of the list.
[numthreads(8, 8, 1)]
void EvaluateProbeLightingCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    DeferredTileInfo tile;
    if (!TileOfGroup(group, tile))
        return;
    const bool ms = LayerIsMultisampled();
    const uint k = (tile.m_samplesCount + DEFERRED_TILE_PIXELS - 1) / DEFERRED_TILE_PIXELS;
    for (uint j = 0; j < k; ++j)
    {
        const uint index = thread * k + j;
        if (index >= tile.m_samplesCount)
            break;
        ProbeLightEntry(tile, tile.m_samplesOffset + index, ms);
    }
}

// A layer of one sample a pixel has at most 64 entries a tile: one each.
[numthreads(8, 8, 1)]
void EvaluateProbeLighting_1CS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    DeferredTileInfo tile;
    if (TileOfGroup(group, tile) && thread < tile.m_samplesCount)
        ProbeLightEntry(tile, tile.m_samplesOffset + thread, false);
}

#define PROBE_COMPUTE_TECHNIQUE(name)                                                                                  \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, name##CS())); }                                               \
    }

PROBE_COMPUTE_TECHNIQUE(ClearProbeMaps)
PROBE_COMPUTE_TECHNIQUE(RasteriseProbeMaps)
PROBE_COMPUTE_TECHNIQUE(ResolveMapsAndAddBorderTexels)
PROBE_COMPUTE_TECHNIQUE(DiffuseBlurX)
PROBE_COMPUTE_TECHNIQUE(DiffuseBlurY)
PROBE_COMPUTE_TECHNIQUE(AnalyseTiles)
PROBE_COMPUTE_TECHNIQUE(EvaluateProbeLighting)
PROBE_COMPUTE_TECHNIQUE(EvaluateProbeLighting_1)
