// Two-channel block compression: the red and green of an image as a plane
// of corner samples, one per 8x8 block (the block's top-left pixel), and per
// block 64 bytes of 4-bit residuals, one byte per pixel (red in the low
// nibble, green in the high one; pixel p = ly * 8 + lx in byte p mod 4 of
// word p / 4). A pixel decodes as the bilinear prediction from its block's
// four corners plus (index / 8 - 1) times the corners' range; corners past
// the plane's edge count as 0.

struct QRT2Block
{
    uint m_entries[16];
};

Texture2D<float4> InputTexture : INPUTTEXTURE;
Texture2D<float4> DownsampledTexture : DOWNSAMPLEDTEXTURE;
RWStructuredBuffer<QRT2Block> RWBlockBuffer : RWBLOCKBUFFER;
StructuredBuffer<QRT2Block> BlockBuffer : BLOCKBUFFER;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

// A sample below this in both channels is empty: the corner search looks
// past it to the nearest one that is not.
#define QRT_EMPTY_LEVEL 0.001
#define QRT_SEARCH_RADIUS 7

struct QuadVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadPixel QuadVS(QuadVertex i)
{
    QuadPixel o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

// The source's texel; pixels beyond its edge read as 0.
float4 SourceTexel(int2 p)
{
    uint width, height;
    InputTexture.GetDimensions(width, height);
    if (p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height))
        return float4(0.0, 0.0, 0.0, 0.0);
    return InputTexture.Load(int3(p, 0));
}

// The corner plane's red and green; corners beyond its edge read as 0.
float2 Corner(int2 p)
{
    uint width, height;
    DownsampledTexture.GetDimensions(width, height);
    if (p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height))
        return float2(0.0, 0.0);
    return DownsampledTexture.Load(int3(p, 0)).rg;
}

uint BlocksAcross()
{
    uint width, height;
    DownsampledTexture.GetDimensions(width, height);
    return width;
}

// Bilinear prediction and range of both channels at (lx, ly) inside block b.
void Predict(int2 b, uint2 l, out float2 prediction, out float2 range)
{
    const float2 c00 = Corner(b);
    const float2 c10 = Corner(b + int2(1, 0));
    const float2 c01 = Corner(b + int2(0, 1));
    const float2 c11 = Corner(b + int2(1, 1));
    const float fx = float(l.x) * 0.125;
    const float fy = float(l.y) * 0.125;
    prediction = lerp(lerp(c00, c10, fx), lerp(c01, c11, fx), fy);
    range = max(max(c00, c10), max(c01, c11)) - min(min(c00, c10), min(c01, c11));
}

float4 CopySourcesPS(QuadPixel i) : SV_Target
{
    return SourceTexel(int2(i.position.xy));
}

// The corner of block (x, y): the block's top-left sample, or when that is
// empty the nearest non-empty sample within 7 pixels (the first found,
// rows before columns, among equally near ones), else 0.
float4 DownsampleSourcePS(QuadPixel i) : SV_Target
{
    const int2 centre = int2(i.position.xy) * 8;
    const float4 s = SourceTexel(centre);
    if (s.r >= QRT_EMPTY_LEVEL || s.g >= QRT_EMPTY_LEVEL)
        return float4(s.rg, 0.0, 0.0);
    float best = 10000000.0;
    float2 found = float2(0.0, 0.0);
    for (int dy = -QRT_SEARCH_RADIUS; dy <= QRT_SEARCH_RADIUS; ++dy)
    {
        for (int dx = -QRT_SEARCH_RADIUS; dx <= QRT_SEARCH_RADIUS; ++dx)
        {
            const float4 t = SourceTexel(centre + int2(dx, dy));
            const float distance = sqrt(float(dx * dx + dy * dy));
            if ((t.r > QRT_EMPTY_LEVEL || t.g > QRT_EMPTY_LEVEL) && distance < best)
            {
                best = distance;
                found = t.rg;
            }
        }
    }
    return float4(found, 0.0, 0.0);
}

groupshared uint gs_blockWords[16];

// One group per block, one thread per pixel: each thread ORs its residual
// byte into the block's word in group-shared memory, and the first 16
// threads store the 16 words.
[numthreads(8, 8, 1)]
void CompressBlocksCS(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID, uint lane : SV_GroupIndex)
{
    if (lane < 16)
        gs_blockWords[lane] = 0;
    GroupMemoryBarrierWithGroupSync();

    float2 prediction, range;
    Predict(int2(group.xy), local.xy, prediction, range);
    const float2 inv = float2(range.x > 0.0 ? 1.0 / range.x : 0.0, range.y > 0.0 ? 1.0 / range.y : 0.0);
    const float2 value = SourceTexel(int2(group.xy * 8 + local.xy)).rg;
    const float2 q = clamp((value - prediction) * inv * 0.5 + 0.5, 0.0, 0.999);
    const uint2 index = uint2(floor(q * 16.0));
    const uint p = local.y * 8 + local.x;
    const uint byteValue = (index.x | (index.y << 4)) & 0xFF;
    InterlockedOr(gs_blockWords[p / 4], byteValue << (8 * (p % 4)));
    GroupMemoryBarrierWithGroupSync();

    if (lane < 16)
        RWBlockBuffer[group.y * BlocksAcross() + group.x].m_entries[lane] = gs_blockWords[lane];
}

float4 CopyToOutputPS(QuadPixel i) : SV_Target
{
    const uint2 pixel = uint2(i.position.xy);
    const uint2 block = pixel / 8;
    const uint2 l = pixel % 8;
    float2 prediction, range;
    Predict(int2(block), l, prediction, range);
    const uint p = l.y * 8 + l.x;
    const uint word = BlockBuffer[block.y * BlocksAcross() + block.x].m_entries[p / 4];
    const uint byteValue = (word >> (8 * (p % 4))) & 0xFF;
    const float2 index = float2(byteValue & 0xF, byteValue >> 4);
    const float2 value = (index * 0.125 - 1.0) * range + prediction;
    return float4(value, 0.0, 1.0);
}

#define QRT_DRAW_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 CopyToOutput { QRT_DRAW_PASS(CopyToOutputPS) }
technique11 CompressBlocks
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CompressBlocksCS())); }
}
technique11 CopySources { QRT_DRAW_PASS(CopySourcesPS) }
technique11 DownsampleSource { QRT_DRAW_PASS(DownsampleSourcePS) }
