// Per-pixel sample lists: each pixel's sample count (held to MaxSampleCount),
// a histogram pyramid of the counts whose exclusive prefix offsets place
// every pixel's list in one sample buffer, and a per-pixel sort of the lists
// by the magnitude of their first component. The pyramid is square with a
// power-of-two side; its levels sit side by side in one count texture and
// one offset texture, level k from column HistopyramidLevel.x, the level
// below it from HistopyramidLevel.y, HistopyramidLevel.z texels a side.

#define TILE 8
#define MAX_SORTED_SAMPLES 64
#define PAD_KEY 100000.0

uint2 SampleBufferSize : SAMPLEBUFFERSIZE;
uint MaxSampleCount : MAXSAMPLECOUNT;
uint3 HistopyramidLevel : HISTOPYRAMIDLEVEL;

Texture2D<float> PixelCountBuffer : PIXELCOUNTBUFFER;
Texture2D<uint> CellCountBuffer : CELLCOUNTBUFFER;
Texture2D<uint> CellOffsetBuffer : CELLOFFSETBUFFER;
Texture2D<uint> PrevCellCountBuffer : PREVCELLCOUNTBUFFER;

RWTexture2D<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER : register(u0);
RWTexture2D<uint> RWCellOffsetBuffer : RWCELLOFFSETBUFFER : register(u1);
RWStructuredBuffer<uint2> RWSampleBuffer8 : RWSAMPLEBUFFER8 : register(u2);

[numthreads(TILE, TILE, 1)]
void CSGenerateCellCounts(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= HistopyramidLevel.z || id.y >= HistopyramidLevel.z)
        return;
    uint count = 0;
    if (id.x < SampleBufferSize.x && id.y < SampleBufferSize.y)
        count = min(uint(trunc(PixelCountBuffer.Load(int3(id.xy, 0)) + 0.001)), MaxSampleCount);
    RWCellCountBuffer[id.xy] = count;
}

[numthreads(TILE, TILE, 1)]
void CSHistopyramidCountDown(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= HistopyramidLevel.z || id.y >= HistopyramidLevel.z)
        return;
    const uint2 p = id.xy * 2;
    const uint below = HistopyramidLevel.y;
    const uint sum = RWCellCountBuffer[uint2(below + p.x, p.y)] + RWCellCountBuffer[uint2(below + p.x + 1, p.y)] +
                     RWCellCountBuffer[uint2(below + p.x, p.y + 1)] +
                     RWCellCountBuffer[uint2(below + p.x + 1, p.y + 1)];
    RWCellCountBuffer[uint2(HistopyramidLevel.x + id.x, id.y)] = sum;
}

// The counts of the siblings before texel p of its 2 x 2 block, in the
// order (0, 0), (1, 0), (0, 1), (1, 1); siblings outside the level count 0.
uint SiblingsBefore(uint2 p)
{
    const uint column = HistopyramidLevel.x;
    const uint side = HistopyramidLevel.z;
    const uint2 base = p & ~uint2(1, 1);
    const uint place = (p.x & 1) + 2 * (p.y & 1);
    const uint2 order[4] = {uint2(0, 0), uint2(1, 0), uint2(0, 1), uint2(1, 1)};
    uint sum = 0;
    for (uint k = 0; k < place; ++k)
    {
        const uint2 q = base + order[k];
        if (q.x < side && q.y < side)
            sum += RWCellCountBuffer[uint2(column + q.x, q.y)];
    }
    return sum;
}

[numthreads(TILE, TILE, 1)]
void CSHistopyramidCountUp0(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= HistopyramidLevel.z || id.y >= HistopyramidLevel.z)
        return;
    RWCellOffsetBuffer[uint2(HistopyramidLevel.x + id.x, id.y)] = SiblingsBefore(id.xy);
}

// Runs on level k with HistopyramidLevel.y unused; the parent level starts
// where this one ends.
[numthreads(TILE, TILE, 1)]
void CSHistopyramidCountUp(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= HistopyramidLevel.z || id.y >= HistopyramidLevel.z)
        return;
    const uint parentColumn = HistopyramidLevel.x + HistopyramidLevel.z;
    const uint parent = RWCellOffsetBuffer[uint2(parentColumn + id.x / 2, id.y / 2)];
    RWCellOffsetBuffer[uint2(HistopyramidLevel.x + id.x, id.y)] = parent + SiblingsBefore(id.xy);
}

float SortKey(uint2 sample)
{
    return abs(asfloat(sample.x));
}

[numthreads(TILE, TILE, 1)]
void CSSortFragments8(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= SampleBufferSize.x || id.y >= SampleBufferSize.y)
        return;
    uint samples, stride;
    RWSampleBuffer8.GetDimensions(samples, stride);
    const uint offset = CellOffsetBuffer.Load(int3(id.xy, 0));
    uint n = min(min(CellCountBuffer.Load(int3(id.xy, 0)), MaxSampleCount), MAX_SORTED_SAMPLES);
    // A list reaching past the sample buffer is cut at its end.
    n = offset < samples ? min(n, samples - offset) : 0;
    if (n < 2)
        return;
    uint m = 1;
    while (m < n)
        m <<= 1;
    uint2 list[MAX_SORTED_SAMPLES];
    for (uint i = 0; i < m; ++i)
        list[i] = i < n ? RWSampleBuffer8[offset + i] : uint2(asuint(PAD_KEY), 0);
    for (uint k = 2; k <= m; k <<= 1)
    {
        for (uint j = k >> 1; j > 0; j >>= 1)
        {
            for (uint a = 0; a < m; ++a)
            {
                const uint b = a ^ j;
                if (b <= a)
                    continue;
                const bool ascending = (a & k) == 0;
                const float ka = SortKey(list[a]);
                const float kb = SortKey(list[b]);
                const bool outOfOrder = ascending ? ka > kb : ka < kb;
                if (outOfOrder)
                {
                    const uint2 t = list[a];
                    list[a] = list[b];
                    list[b] = t;
                }
            }
        }
    }
    for (uint w = 0; w < n; ++w)
        RWSampleBuffer8[offset + w] = list[w];
}

technique11 GenerateCellCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellCounts())); }
}

technique11 HistopyramidCountDown
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSHistopyramidCountDown())); }
}

technique11 HistopyramidCountUp
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSHistopyramidCountUp())); }
}

technique11 HistopyramidCountUp0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSHistopyramidCountUp0())); }
}

technique11 SortFragments8
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSortFragments8())); }
}
