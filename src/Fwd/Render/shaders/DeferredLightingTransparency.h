// Order-independent transparency of deferred surfaces. The transparent
// draws of a layer first count their fragments per pixel, then store them
// into one shared sample buffer at the pixel's offset plus the rank a fill
// counter hands out. Here the offsets are handed out tile by tile, each
// pixel's samples are sorted far to near, the per-pixel depth ranges are
// reduced to one box per 8 x 8 tile, and the sorted samples are blended over
// the layer's composite.
//
// A sample is three words: the colour as two halves per word (r g, then
// b and straight alpha) and the depth.

#ifndef DEFERRED_LIGHTING_TRANSPARENCY_H
#define DEFERRED_LIGHTING_TRANSPARENCY_H

// A pixel keeps at most this many samples, so that sorting and blending
// stay in registers; offsets are handed out for no more, and the store
// pass drops the rest.
#define OIT_MAX_PIXEL_SAMPLES 16
#define OIT_TILE_SIZE 8
#define OIT_TILE_PIXELS (OIT_TILE_SIZE * OIT_TILE_SIZE)
#define OIT_EMPTY_BOUND 3.0e38

struct OITSample
{
    uint m_colourRG;
    uint m_colourBA;
    float m_depth;
};

// Pixel counts drawn by the counting pass: the single-sample view, or the
// multisample one whose samples are summed (never fewer than the
// fragments that will be stored).
Texture2D<float> OITPixelCounts : OITCOUNTSTEXTURE;
Texture2DMS<float> OITPixelCountsMS : MSAACOUNTSTEXTURE;
int OITPixelCountSamples : OITCOUNTSSAMPLES = 1;
// The layer's size in pixels. Passed in rather than asked of the views:
// image sizes do not read back reliably on every driver.
uint2 OITPixelSize : OITPIXELSIZE;
// Elements of the sample buffer: nothing is handed out past it.
uint OITSampleCapacity : OITSAMPLECAPACITY = 0;

// Each kernel writes three views in slots of their own, which the effect's
// write views of other kernels share. The sort's sample buffer is also bound
// from the current layer at every dispatch, so it never shares a slot with
// the offset kernel's views.
RWTexture2D<uint2> RWOITPixelOffsetCounts : RWTILEOITOFFSETCOUNTTEXTURE : register(u0);
RWTexture2D<uint2> RWOITTileOffsetCounts : RWTILEMSAAOFFSETCOUNTTEXTURE : register(u1);
RWStructuredBuffer<uint> RWOITOffsetCounter : RWCOUNTERBUFFER : register(u2);

Texture2D<uint2> OITOffsetCounts : TILEMSAAOFFSETCOUNTTEXTURE;
// How many samples the store pass really wrote per pixel: the counting pass
// may count more (every sample of a multisampled pixel, or fragments the
// store pass then rejects), and the slots past these were never written.
Texture2D<uint> OITStoredCounts : OITCOUNTBUFFER;
RWStructuredBuffer<OITSample> RWOITSamples : RWOITSAMPLEBUFFER : register(u3);
StructuredBuffer<OITSample> OITSamples : OITSAMPLEBUFFER;
RWTexture2D<float2> RWOITMinMaxDepth : RWOITMINMAXDEPTHTEXTURE : register(u4) <string Format = "R16G16_FLOAT";>;
RWStructuredBuffer<uint> RWOITSampleLocations : RWOITSAMPLELOCATIONBUFFER : register(u5);
Texture2D<float2> OITMinMaxDepth : OITMINMAXDEPTHTEXTURE;
float4x4 OITViewProjectionInverse : VIEWPROJECTIONINVERSE;

// The previous level of the tile depth bounds.
Texture2D<float4> OITBoundsMinXYZMaxX : MINXYZMAXXBUFFER;
Texture2D<float2> OITBoundsMaxYZ : MAXYZBUFFER;
Texture2D<float2> OITBoundsMinMaxDepth : MINMAXDEPTHBUFFER;

groupshared uint gs_oitPixelCounts[OIT_TILE_PIXELS];
groupshared uint gs_oitTileBase;
groupshared uint gs_oitTileCount;

uint OITPixelSampleCount(uint2 pixel)
{
    if (OITPixelCountSamples <= 1)
        return (uint)(OITPixelCounts.Load(int3(pixel, 0)) + 0.5);
    float sum = 0.0;
    for (int s = 0; s < OITPixelCountSamples; ++s)
        sum += OITPixelCountsMS.Load(int2(pixel), s);
    return (uint)(sum + 0.5);
}

// One group a tile, one thread a pixel. The tile takes its run of the
// buffer with one atomic add; its pixels follow one another in a fixed
// order inside the run. A run that would pass the buffer's end is cut
// there, so the samples past it are never stored.
[numthreads(OIT_TILE_SIZE, OIT_TILE_SIZE, 1)]
void GenerateOITOffsetCountCS(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                              uint groupIndex : SV_GroupIndex)
{
    uint width = OITPixelSize.x, height = OITPixelSize.y;
    uint2 pixel = groupId.xy * OIT_TILE_SIZE + threadId.xy;
    bool inside = pixel.x < width && pixel.y < height;
    uint count = inside ? min(OITPixelSampleCount(pixel), (uint)OIT_MAX_PIXEL_SAMPLES) : 0u;
    gs_oitPixelCounts[groupIndex] = count;
    GroupMemoryBarrierWithGroupSync();

    if (groupIndex == 0)
    {
        uint total = 0;
        for (uint i = 0; i < OIT_TILE_PIXELS; ++i)
            total += gs_oitPixelCounts[i];
        uint base = 0;
        if (total > 0)
            InterlockedAdd(RWOITOffsetCounter[0], total, base);
        uint room = base < OITSampleCapacity ? OITSampleCapacity - base : 0u;
        total = min(total, room);
        gs_oitTileBase = base;
        gs_oitTileCount = total;
        RWOITTileOffsetCounts[groupId.xy] = uint2(total > 0 ? base : 0u, total);
    }
    GroupMemoryBarrierWithGroupSync();

    uint before = 0;
    for (uint j = 0; j < groupIndex; ++j)
        before += gs_oitPixelCounts[j];
    uint tileCount = gs_oitTileCount;
    uint kept = before < tileCount ? min(count, tileCount - before) : 0u;
    if (inside)
        RWOITPixelOffsetCounts[pixel] = uint2(kept > 0 ? gs_oitTileBase + before : 0u, kept);
}

// Far samples first; equal depths fall back on the colour bits, so the
// order never depends on which draw stored a sample first.
bool OITDrawsBefore(OITSample a, OITSample b)
{
    if (a.m_depth != b.m_depth)
        return a.m_depth > b.m_depth;
    if (a.m_colourRG != b.m_colourRG)
        return a.m_colourRG < b.m_colourRG;
    return a.m_colourBA < b.m_colourBA;
}

// The samples a pixel may read: those stored within its run, cut at the
// buffer's end.
uint OITReadableCount(uint2 pixel, uint2 offsetCount, uint capacity)
{
    if (offsetCount.x >= capacity)
        return 0;
    uint stored = min(offsetCount.y, OITStoredCounts.Load(int3(pixel, 0)));
    return min(min(stored, (uint)OIT_MAX_PIXEL_SAMPLES), capacity - offsetCount.x);
}

// One thread a pixel: sorts its samples in place, records where each one
// belongs, and keeps the pixel's depth range ((1, 0) for none).
[numthreads(OIT_TILE_SIZE, OIT_TILE_SIZE, 1)]
void SortOITSamplesCS(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID)
{
    uint width = OITPixelSize.x, height = OITPixelSize.y;
    uint2 pixel = groupId.xy * OIT_TILE_SIZE + threadId.xy;
    if (pixel.x >= width || pixel.y >= height)
        return;
    uint capacity, stride;
    RWOITSamples.GetDimensions(capacity, stride);
    uint2 offsetCount = OITOffsetCounts.Load(int3(pixel, 0));
    uint n = OITReadableCount(pixel, offsetCount, capacity);

    OITSample samples[OIT_MAX_PIXEL_SAMPLES];
    float2 range = float2(1.0, 0.0);
    for (uint i = 0; i < n; ++i)
    {
        OITSample s = RWOITSamples[offsetCount.x + i];
        range = float2(min(range.x, s.m_depth), max(range.y, s.m_depth));
        uint k = i;
        while (k > 0 && OITDrawsBefore(s, samples[k - 1]))
        {
            samples[k] = samples[k - 1];
            --k;
        }
        samples[k] = s;
    }
    uint location = pixel.x | (pixel.y << 16);
    for (uint w = 0; w < n; ++w)
    {
        RWOITSamples[offsetCount.x + w] = samples[w];
        RWOITSampleLocations[offsetCount.x + w] = location;
    }
    RWOITMinMaxDepth[pixel] = range;
}

COMPUTE_TECHNIQUE(GenerateOITOffsetCountTexture, GenerateOITOffsetCountCS)
COMPUTE_TECHNIQUE(SortOITSamples, SortOITSamplesCS)

// ---- full-screen passes -----------------------------------------------------------

struct OITQuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct OITQuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

OITQuadOut OITQuadVS(OITQuadIn i)
{
    OITQuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

// One texel of the world box of the samples below it (min x, y, z and
// max x; then max y, z) and their depth range. An empty box is inverted.
struct OITBoundsOut
{
    float4 minXYZMaxX : SV_Target0;
    float2 maxYZ : SV_Target1;
    float2 minMaxDepth : SV_Target2;
};

OITBoundsOut EmptyOITBounds()
{
    OITBoundsOut o;
    o.minXYZMaxX = float4(OIT_EMPTY_BOUND, OIT_EMPTY_BOUND, OIT_EMPTY_BOUND, -OIT_EMPTY_BOUND);
    o.maxYZ = float2(-OIT_EMPTY_BOUND, -OIT_EMPTY_BOUND);
    o.minMaxDepth = float2(1.0, 0.0);
    return o;
}

void GrowOITBounds(inout OITBoundsOut o, float3 worldMin, float3 worldMax, float2 depthRange)
{
    o.minXYZMaxX = float4(min(o.minXYZMaxX.xyz, worldMin), max(o.minXYZMaxX.w, worldMax.x));
    o.maxYZ = max(o.maxYZ, worldMax.yz);
    o.minMaxDepth = float2(min(o.minMaxDepth.x, depthRange.x), max(o.minMaxDepth.y, depthRange.y));
}

float3 OITWorldPosition(uint2 pixel, uint2 size, float depth)
{
    float2 uv = (float2(pixel) + 0.5) / float2(size);
    float4 h = mul(float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0), OITViewProjectionInverse);
    return h.xyz / h.w;
}

// First level: the 2 x 2 pixels under each texel, each pixel's samples
// spanning the segment of its view ray between its depth range.
OITBoundsOut DownsampleOITTileDepthsPass0PS(OITQuadOut i)
{
    uint width = OITPixelSize.x, height = OITPixelSize.y;
    OITBoundsOut o = EmptyOITBounds();
    uint2 first = uint2(i.position.xy) * 2;
    [unroll] for (uint k = 0; k < 4; ++k)
    {
        uint2 pixel = min(first + uint2(k & 1, k >> 1), uint2(width, height) - 1);
        float2 range = OITMinMaxDepth.Load(int3(pixel, 0));
        if (range.x > range.y)
            continue;
        float3 nearWorld = OITWorldPosition(pixel, uint2(width, height), range.x);
        float3 farWorld = OITWorldPosition(pixel, uint2(width, height), range.y);
        GrowOITBounds(o, min(nearWorld, farWorld), max(nearWorld, farWorld), range);
    }
    return o;
}

// Later levels: the union of the 2 x 2 boxes of the previous level.
OITBoundsOut DownsampleTileDepthsPS(OITQuadOut i)
{
    OITBoundsOut o = EmptyOITBounds();
    uint2 first = uint2(i.position.xy) * 2;
    [unroll] for (uint k = 0; k < 4; ++k)
    {
        int3 texel = int3(first + uint2(k & 1, k >> 1), 0);
        float4 minXYZMaxX = OITBoundsMinXYZMaxX.Load(texel);
        float2 maxYZ = OITBoundsMaxYZ.Load(texel);
        GrowOITBounds(o, minXYZMaxX.xyz, float3(minXYZMaxX.w, maxYZ), OITBoundsMinMaxDepth.Load(texel));
    }
    return o;
}

float4 UnpackOITColour(OITSample s)
{
    return float4(f16tof32(s.m_colourRG), f16tof32(s.m_colourRG >> 16), f16tof32(s.m_colourBA),
                  f16tof32(s.m_colourBA >> 16));
}

// The pixel's sorted samples blended far to near into one premultiplied
// colour and its coverage, which the blend state lays over the composite.
float4 CompositeOITPS(OITQuadOut i) : SV_Target
{
    uint capacity, stride;
    OITSamples.GetDimensions(capacity, stride);
    uint2 pixel = uint2(i.position.xy);
    uint2 offsetCount = OITOffsetCounts.Load(int3(pixel, 0));
    uint n = OITReadableCount(pixel, offsetCount, capacity);
    float4 result = float4(0.0, 0.0, 0.0, 0.0);
    for (uint k = 0; k < n; ++k)
    {
        float4 c = UnpackOITColour(OITSamples[offsetCount.x + k]);
        float a = saturate(c.a);
        result = float4(c.rgb * a + result.rgb * (1.0 - a), a + result.a * (1.0 - a));
    }
    return result;
}

BlendState OITReplace { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; BlendEnable[2] = FALSE; };
BlendState OITOver
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = INV_SRC_ALPHA; BlendOpAlpha = ADD;
};
DepthStencilState OITNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState OITNoCull { CullMode = NONE; FillMode = SOLID; };

#define OIT_SCREEN_TECHNIQUE(name, ps, blend) \
    technique11 name \
    { \
        pass P0 \
        { \
            SetVertexShader(CompileShader(vs_5_0, OITQuadVS())); \
            SetGeometryShader(NULL); \
            SetPixelShader(CompileShader(ps_5_0, ps())); \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
            SetDepthStencilState(OITNoDepth, 0); \
            SetRasterizerState(OITNoCull); \
        } \
    }

OIT_SCREEN_TECHNIQUE(DownsampleOITTileDepthsPass0, DownsampleOITTileDepthsPass0PS, OITReplace)
OIT_SCREEN_TECHNIQUE(DownsampleTileDepths, DownsampleTileDepthsPS, OITReplace)
OIT_SCREEN_TECHNIQUE(CompositeOIT, CompositeOITPS, OITOver)

#endif
