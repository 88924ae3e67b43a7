// Dithering to few levels. The ordered passes add a 4 x 4 threshold to each
// channel before rounding to 4 or 256 levels. The error-diffusion passes
// walk the image in 4 x 4 blocks on the GPU: one thread a block, block
// classes (even or odd block column, even or odd block row) one dispatch
// each, so blocks worked on together never touch; each pixel takes the
// error left for it, quantises, stores its result and hands an eighth of
// its error to six neighbours (a quarter is dropped) through atomic adds
// on an integer error buffer. An output pass turns the stored results into
// colours.
#include "PostProcessCommon.h"

int InputImageWidth : INPUTIMAGEWIDTH = 0;
float LevelCount : LEVELCOUNT = 4.0;
int BlockOffsetX : BLOCKOFFSETX = 0;
int BlockOffsetY : BLOCKOFFSETY = 0;
int BlockSize : BLOCKSIZE = 4;
float CurrentTime : CURRENTTIME = 0.0;
uint NumPaletteColours : NUMPALETTECOLOURS = 0;

Texture2D<float4> PaletteTexture : PALETTETEXTURE;
RWStructuredBuffer<int> RWDitherErrorBuffer : RWDITHERERRORBUFFER;
RWStructuredBuffer<uint> RWDitherResultBuffer : RWDITHERRESULTBUFFER;
StructuredBuffer<int> DitherErrorBuffer : DITHERERRORBUFFER;
StructuredBuffer<uint> DitherResultBuffer : DITHERRESULTBUFFER;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// The ordered thresholds, row by row.
static const int kThresholds[16] = {1, 9, 3, 11, 13, 5, 15, 7, 4, 12, 2, 10, 16, 8, 14, 6};
// The palette texture holds this many entries; a larger count reads no
// further.
static const uint kMaxPaletteEntries = 16;
// Error units of the three-channel passes: the low-range passes keep
// 1/2048, the HDR-to-8-bit pass 1/16384.
static const float kErrorScale = 2048.0;
static const float kFineErrorScale = 16384.0;
static const float3 kRgb565Levels = float3(31.0, 63.0, 31.0);

// Rounds halves to the even neighbour, as the error arithmetic expects.
float RoundHalfEven(float x)
{
    float r = floor(x + 0.5);
    if (r - x == 0.5 && fmod(r, 2.0) != 0.0)
        r -= 1.0;
    return r;
}

int RoundHalfEvenToInt(float x)
{
    return int(RoundHalfEven(x));
}

// ---- Ordered passes -----------------------------------------------------------------

float4 OrderedResult(float4 position, float levels)
{
    const int2 p = int2(position.xy);
    const float4 src = InputBuffer.Load(int3(p, 0));
    const float t = float(kThresholds[(p.y & 3) * 4 + (p.x & 3)]) / 17.0 - 0.5;
    float3 q;
    q.r = RoundHalfEven(src.r * levels + t) / levels;
    q.g = RoundHalfEven(src.g * levels + t) / levels;
    q.b = RoundHalfEven(src.b * levels + t) / levels;
    return PostProcessBlend(src, float4(q, 1.0));
}

float4 OrderedDitherPS(PostProcessVertexOut i) : SV_Target
{
    return OrderedResult(i.position, 4.0);
}

float4 OrderedDitherHDRPS(PostProcessVertexOut i) : SV_Target
{
    return OrderedResult(i.position, 256.0);
}

// ---- Block passes -------------------------------------------------------------------

uint ErrorBufferLength()
{
    uint count, stride;
    RWDitherErrorBuffer.GetDimensions(count, stride);
    return count;
}

// Adds to an error element; additions outside the buffer are dropped.
void AddError(int index, int value, uint length)
{
    if (index >= 0 && uint(index) < length)
        InterlockedAdd(RWDitherErrorBuffer[index], value);
}

// The six neighbours that receive an eighth each, as offsets k = 0..5 of
// the linear pixel index: (x + 1, y), (x + 2, y), (x - 1, y + 1), (x, y + 1),
// (x + 1, y + 1), (x, y + 2). Past the right edge they land on the next
// row, before the left edge on the row above.
int NeighbourOffset(int k, int w)
{
    if (k == 0)
        return 1;
    if (k == 1)
        return 2;
    if (k == 5)
        return 2 * w;
    return w + k - 3;
}

int TakeError(int index)
{
    int previous;
    InterlockedExchange(RWDitherErrorBuffer[index], 0, previous);
    return previous;
}

int3 TakeErrors(int n)
{
    return int3(TakeError(3 * n), TakeError(3 * n + 1), TakeError(3 * n + 2));
}

// Hands an eighth of each channel's error to the neighbours once any of
// them carries a whole eighth.
void DiffuseErrors(int n, int w, int3 err, uint length)
{
    if (((err.r | err.g | err.b) >> 3) == 0)
        return;
    const int3 d = err >> 3;
    for (int k = 0; k < 6; ++k)
    {
        const int m = 3 * (n + NeighbourOffset(k, w));
        if (d.r != 0)
            AddError(m, d.r, length);
        if (d.g != 0)
            AddError(m + 1, d.g, length);
        if (d.b != 0)
            AddError(m + 2, d.b, length);
    }
}

// The palette entry nearest the colour; the first on ties.
float3 NearestPaletteEntry(float3 colour)
{
    uint width, height;
    PaletteTexture.GetDimensions(width, height);
    const uint count = min(min(NumPaletteColours, kMaxPaletteEntries), width);
    float best = 1000000.0;
    float3 found = float3(0.0, 0.0, 0.0);
    for (uint k = 0; k < count; ++k)
    {
        const float3 entry = PaletteTexture.Load(int3(int(k), 0, 0)).rgb;
        const float3 delta = entry - colour;
        const float distance = dot(delta, delta);
        if (distance < best)
        {
            best = distance;
            found = entry;
        }
    }
    return found;
}

void BlockPlain(int2 p, int w, uint length)
{
    const int n = p.y * w + p.x;
    const float4 src = InputBuffer.Load(int3(p, 0));
    const int v = int(saturate(dot(src.rgb, float3(0.3, 0.59, 0.11))) * 255.0) + TakeError(n);
    const int o = v > 128 ? 255 : 0;
    RWDitherResultBuffer[n] = uint(o);
    const int err = v - o;
    const int d = (err >> 3) + ((err & 7) > 3 ? 1 : 0);
    if (d == 0)
        return;
    for (int k = 0; k < 6; ++k)
        AddError(n + NeighbourOffset(k, w), d, length);
}

void BlockPalette(int2 p, int w, uint length)
{
    const int n = p.y * w + p.x;
    const float4 src = InputBuffer.Load(int3(p, 0));
    const float3 col = src.rgb + float3(TakeErrors(n)) / kErrorScale;
    const float3 entry = NearestPaletteEntry(col);
    const uint3 bytes = uint3(saturate(entry) * 255.0);
    RWDitherResultBuffer[n] = bytes.r | (bytes.g << 8) | (bytes.b << 16) | (255u << 24);
    const float3 e = (col - entry) * kErrorScale;
    DiffuseErrors(n, w, int3(RoundHalfEvenToInt(e.r), RoundHalfEvenToInt(e.g), RoundHalfEvenToInt(e.b)), length);
}

void BlockRGB565(int2 p, int w, uint length)
{
    const int n = p.y * w + p.x;
    const float4 src = InputBuffer.Load(int3(p, 0));
    const float3 col = src.rgb + float3(TakeErrors(n)) / kErrorScale;
    const int3 q = int3(saturate(col) * kRgb565Levels + 0.5);
    RWDitherResultBuffer[n] = uint(q.r + 256 * q.g + 65536 * q.b);
    const float3 e = (col - float3(q) / kRgb565Levels) * kErrorScale;
    DiffuseErrors(n, w, int3(RoundHalfEvenToInt(e.r), RoundHalfEvenToInt(e.g), RoundHalfEvenToInt(e.b)), length);
}

void BlockRGB888(int2 p, int w, uint length)
{
    const int n = p.y * w + p.x;
    const float4 src = InputBuffer.Load(int3(p, 0));
    const float3 col = saturate(src.rgb) + float3(TakeErrors(n)) / kFineErrorScale;
    const int3 q = int3(saturate(col) * 255.0 + 0.5);
    RWDitherResultBuffer[n] = uint(q.r + 256 * q.g + 65536 * q.b);
    const float3 e = (col - float3(q) / 255.0) * kFineErrorScale;
    DiffuseErrors(n, w, int3(RoundHalfEvenToInt(e.r), RoundHalfEvenToInt(e.g), RoundHalfEvenToInt(e.b)), length);
}

// The block a thread owns: two block widths from its neighbours' blocks,
// shifted by the dispatch's block class.
int2 BlockOrigin(uint3 id)
{
    return int2((2 * int(id.x) + BlockOffsetX) * BlockSize, (2 * int(id.y) + BlockOffsetY) * BlockSize);
}

static const int kBlockPlain = 0;
static const int kBlockPalette = 1;
static const int kBlockRGB565 = 2;
static const int kBlockRGB888 = 3;

// Visits the thread's block row by row, skipping pixels outside the image.
void VisitBlock(uint3 id, int variant)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    const uint length = ErrorBufferLength();
    const int2 origin = BlockOrigin(id);
    const int w = InputImageWidth;
    for (int by = 0; by < BlockSize; ++by)
    {
        for (int bx = 0; bx < BlockSize; ++bx)
        {
            const int2 p = origin + int2(bx, by);
            if (p.x >= int(width) || p.y >= int(height) || p.x >= w)
                continue;
            if (variant == kBlockPlain)
                BlockPlain(p, w, length);
            else if (variant == kBlockPalette)
                BlockPalette(p, w, length);
            else if (variant == kBlockRGB565)
                BlockRGB565(p, w, length);
            else
                BlockRGB888(p, w, length);
        }
    }
}

[numthreads(8, 8, 1)]
void ProcessDitherBlockCS(uint3 id : SV_DispatchThreadID)
{
    VisitBlock(id, kBlockPlain);
}

[numthreads(8, 8, 1)]
void ProcessDitherBlockPaletteCS(uint3 id : SV_DispatchThreadID)
{
    VisitBlock(id, kBlockPalette);
}

[numthreads(8, 8, 1)]
void ProcessDitherBlockRGB565CS(uint3 id : SV_DispatchThreadID)
{
    VisitBlock(id, kBlockRGB565);
}

[numthreads(8, 8, 1)]
void ProcessDitherBlockRGB888CS(uint3 id : SV_DispatchThreadID)
{
    VisitBlock(id, kBlockRGB888);
}

// ---- Output passes ------------------------------------------------------------------

uint ResultAt(int2 p)
{
    return DitherResultBuffer[p.y * InputImageWidth + p.x];
}

float3 LowBytes(uint value)
{
    return float3(value & 255u, (value >> 8) & 255u, (value >> 16) & 255u);
}

float4 ErrorDitherOutputResultPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 src = InputBuffer.Load(int3(p, 0));
    const float v = float(ResultAt(p)) / 255.0;
    return PostProcessBlend(src, float4(v, v, v, src.a));
}

float4 ErrorDitherOutputResultPalettePS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 src = InputBuffer.Load(int3(p, 0));
    const uint value = ResultAt(p);
    return PostProcessBlend(src, float4(LowBytes(value), (value >> 24) & 255u) / 255.0);
}

float4 ErrorDitherOutputResultRGB565PS(PostProcessVertexOut i) : SV_Target
{
    return float4(LowBytes(ResultAt(int2(i.position.xy))) / kRgb565Levels, 1.0);
}

float4 ErrorDitherOutputResultRGB888PS(PostProcessVertexOut i) : SV_Target
{
    return float4(LowBytes(ResultAt(int2(i.position.xy))) / 255.0, 1.0);
}

#define DRAW_PASS(ps)                                                 \
    pass p0                                                           \
    {                                                                 \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));      \
        SetGeometryShader(NULL);                                      \
        SetPixelShader(CompileShader(ps_5_0, ps()));                  \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);       \
        SetDepthStencilState(NoDepth, 0);                             \
        SetRasterizerState(NoCull);                                   \
    }

#define COMPUTE_PASS(cs) \
    pass p0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 OrderedDither { DRAW_PASS(OrderedDitherPS) }
technique11 OrderedDitherHDR { DRAW_PASS(OrderedDitherHDRPS) }
technique11 ProcessDitherBlock { COMPUTE_PASS(ProcessDitherBlockCS) }
technique11 ProcessDitherBlockPalette { COMPUTE_PASS(ProcessDitherBlockPaletteCS) }
technique11 ProcessDitherBlockRGB565 { COMPUTE_PASS(ProcessDitherBlockRGB565CS) }
technique11 ProcessDitherBlockRGB888 { COMPUTE_PASS(ProcessDitherBlockRGB888CS) }
technique11 ErrorDitherOutputResult { DRAW_PASS(ErrorDitherOutputResultPS) }
technique11 ErrorDitherOutputResultPalette { DRAW_PASS(ErrorDitherOutputResultPalettePS) }
technique11 ErrorDitherOutputResultRGB565 { DRAW_PASS(ErrorDitherOutputResultRGB565PS) }
technique11 ErrorDitherOutputResultRGB888 { DRAW_PASS(ErrorDitherOutputResultRGB888PS) }
