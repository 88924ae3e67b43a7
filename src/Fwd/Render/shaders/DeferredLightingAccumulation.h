// Sums of the compositing effect: the alpha fragments of a layer sorted and
// blended into one colour over its composite, and the sub-frames of an
// accumulated frame added up and averaged.
//
// An alpha fragment is two words: its colour as RGBA8 (red in the lowest
// byte, straight alpha) and its depth. A pixel owns eight fragment slots
// from (y * width + x) * 8 on; its count says how many were stored (the
// store pass drops what passes the eighth).

#ifndef DEFERRED_LIGHTING_ACCUMULATION_H
#define DEFERRED_LIGHTING_ACCUMULATION_H

#define ALPHA_OIT_PIXEL_FRAGMENTS 8

StructuredBuffer<uint2> AlphaOITFragments : OITSAMPLEBUFFER;
Texture2D<uint> AlphaOITCounts : OITCOUNTBUFFER;
// Only the sort writes: the first two slots are free for it.
RWTexture2D<float4> RWAlphaOITResult : RWOITRESULTTEXTURE : register(u0) <string Format = "R8G8B8A8_UNORM";>;
RWTexture2D<float> RWAlphaOITResultDepth : RWOITRESULTDEPTHTEXTURE : register(u1);
Texture2D<float4> AlphaOITResult : OITRESULTTEXTURE;
Texture2D<float> AlphaOITResultDepth : OITRESULTDEPTHTEXTURE;
// The composite's size in pixels (image sizes do not read back reliably on
// every driver).
uint2 AlphaOITSize : OITRESULTSIZE;
// Samples of the layer's depth: 0 without one (nothing hides a fragment),
// 1 for the plain view, more for the multisample view.
int AlphaOITDepthSamples : OITDEPTHSAMPLES = 0;

float AccumulationInvPasses : INVNUMPASSES = 1.0;
// Samples of the colour being summed: 1 reads the plain view.
int AccumulationSourceSamples : ACCUMULATIONSOURCESAMPLES = 1;

float4 UnpackAlphaOITColour(uint packed)
{
    return float4(packed & 0xFFu, (packed >> 8) & 0xFFu, (packed >> 16) & 0xFFu, packed >> 24) / 255.0;
}

// The farthest opaque depth of the pixel's samples: a fragment behind it
// is hidden in every sample.
float AlphaOITOpaqueDepth(uint2 pixel)
{
    if (AlphaOITDepthSamples <= 0)
        return 1.0;
    if (AlphaOITDepthSamples == 1)
        return DepthBuffer.Load(int3(pixel, 0));
    float depth = 0.0;
    for (int s = 0; s < AlphaOITDepthSamples; ++s)
        depth = max(depth, DepthBufferMS.Load(int2(pixel), s));
    return depth;
}

// Far fragments first; equal depths fall back on the colour, so the result
// never depends on the order the fragments were stored in.
bool AlphaOITDrawsBefore(uint2 a, uint2 b)
{
    float da = asfloat(a.y), db = asfloat(b.y);
    if (da != db)
        return da > db;
    return a.x < b.x;
}

// One thread a pixel: the visible fragments sorted far to near and blended
// into a premultiplied colour with its coverage, and the nearest depth
// (1 where none is left).
[numthreads(8, 8, 1)]
void SortAlphaOITCS(uint3 id : SV_DispatchThreadID)
{
    uint width = AlphaOITSize.x, height = AlphaOITSize.y;
    if (id.x >= width || id.y >= height)
        return;
    uint slots, stride;
    AlphaOITFragments.GetDimensions(slots, stride);
    uint first = (id.y * width + id.x) * ALPHA_OIT_PIXEL_FRAGMENTS;
    uint n = min(AlphaOITCounts.Load(int3(id.xy, 0)), (uint)ALPHA_OIT_PIXEL_FRAGMENTS);
    n = first < slots ? min(n, slots - first) : 0u;
    float opaque = AlphaOITOpaqueDepth(id.xy);

    uint2 kept[ALPHA_OIT_PIXEL_FRAGMENTS];
    uint m = 0;
    for (uint i = 0; i < n; ++i)
    {
        uint2 f = AlphaOITFragments[first + i];
        if (asfloat(f.y) > opaque)
            continue;
        uint k = m++;
        while (k > 0 && AlphaOITDrawsBefore(f, kept[k - 1]))
        {
            kept[k] = kept[k - 1];
            --k;
        }
        kept[k] = f;
    }
    float4 result = float4(0.0, 0.0, 0.0, 0.0);
    for (uint b = 0; b < m; ++b)
    {
        float4 c = UnpackAlphaOITColour(kept[b].x);
        result = float4(c.rgb * c.a + result.rgb * (1.0 - c.a), c.a + result.a * (1.0 - c.a));
    }
    RWAlphaOITResult[id.xy] = result;
    RWAlphaOITResultDepth[id.xy] = m > 0 ? asfloat(kept[m - 1].y) : 1.0;
}

float4 ResolveAlphaOITPS(OutputQuadOut i) : SV_Target
{
    return AlphaOITResult.Load(int3(uint2(i.position.xy), 0));
}

// The colour being summed, its samples averaged.
float4 AccumulationSource(uint2 pixel)
{
    if (AccumulationSourceSamples <= 1)
        return CompositeColourBuffer.Load(int3(pixel, 0));
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int s = 0; s < AccumulationSourceSamples; ++s)
        sum += CompositeColourBufferMS.Load(int2(pixel), s);
    return sum / AccumulationSourceSamples;
}

float4 AccumulateRenderPassPS(OutputQuadOut i) : SV_Target
{
    return AccumulationSource(uint2(i.position.xy));
}

float4 CompositeAccumulationBufferPS(OutputQuadOut i) : SV_Target
{
    return AccumulationSource(uint2(i.position.xy)) * AccumulationInvPasses;
}

// Premultiplied "over" for the colour; the coverages add.
BlendState AlphaOITOver
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
BlendState AccumulationAdd
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};

// The full-screen pass of DeferredLightingOutput.h, which the effect
// includes first.
#define ACCUMULATION_TECHNIQUE(name, ps, blend) technique11 name { OUTPUT_QUAD_PASS(ps, blend) }

technique11 SortAlphaOIT
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, SortAlphaOITCS())); }
}
ACCUMULATION_TECHNIQUE(ResolveAlphaOIT, ResolveAlphaOITPS, AlphaOITOver)
ACCUMULATION_TECHNIQUE(AccumulateRenderPass, AccumulateRenderPassPS, AccumulationAdd)
ACCUMULATION_TECHNIQUE(CompositeAccumulationBuffer, CompositeAccumulationBufferPS, OutputReplace)

#endif
