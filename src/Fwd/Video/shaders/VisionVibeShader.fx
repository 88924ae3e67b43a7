// The per-pixel background model of the background-subtract nodes, shared
// by every such node.
//
// The model is a texture array of 20 slices at the image's size: slices 0
// to 18 are the samples a pixel is compared with, slice 19 is written only
// when the model is built. A sample counts only when its alpha is above 0,
// so the zero samples the diffusion brings in from outside the image never
// take part.
//
// Compute passes run 8 x 8 threads per group, one thread per pixel; the
// draws are full-screen passes reading the textures at the pixel's
// integer position.
//
// Random choices come from an integer hash of the pixel and the frame
// counter (BASERANDOMVALUE), in wrapping 32-bit arithmetic:
// R(k) = (m (m m 15731 + 789221) + 1376312589) AND 0x7FFFFFFF with
// m = (k << 13) XOR k.

#define VIBE_SLICES 20
#define VIBE_SAMPLES 19
// The foreground count at and above which a pixel is foreground.
#define VIBE_FOREGROUND_COUNT 16
// Mask values below this are background.
#define VIBE_BACKGROUND_MASK 0.9

int BaseRandomValue : BASERANDOMVALUE = 0;
float EdgeThreshold : EDGETHRESHOLD = 0;
// The eight neighbours the diffusion picks from, row by row.
int2 DiffuseOffsetTable[8] : DIFFUSEOFFSETTABLE = {int2(-1, -1), int2(0, -1), int2(1, -1), int2(-1, 0),
                                                   int2(1, 0),   int2(-1, 1), int2(0, 1),  int2(1, 1)};

Texture2D<float4> InputTexture : INPUTTEXTURE;
Texture2D<float4> CurrentDeltaTexture : CURRENTDELTATEXTURE;
Texture2DArray<float4> HistoryTexture : HISTORYTEXTURE;
RWTexture2DArray<float4> RWHistoryTexture : RWHISTORYTEXTURE;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

uint VibeRandom(uint k)
{
    const uint m = (k << 13) ^ k;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

uint2 InputSize()
{
    uint width, height;
    InputTexture.GetDimensions(width, height);
    return uint2(width, height);
}

bool InsideInput(int2 p, uint2 size)
{
    return p.x >= 0 && p.y >= 0 && uint(p.x) < size.x && uint(p.y) < size.y;
}

// ---- Compute passes --------------------------------------------------------------

[numthreads(8, 8, 1)]
void GenerateInitialBackgroundCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideInput(int2(id.xy), InputSize()))
        return;
    const float4 value = InputTexture.Load(int3(id.xy, 0));
    [unroll] for (uint slice = 0; slice < VIBE_SLICES; ++slice)
        RWHistoryTexture[uint3(id.xy, slice)] = value;
}

// A background pixel replaces one of its own samples, picked at random.
[numthreads(8, 8, 1)]
void UpdateBackgroundPass0CS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideInput(int2(id.xy), InputSize()))
        return;
    if (CurrentDeltaTexture.Load(int3(id.xy, 0)).r >= VIBE_BACKGROUND_MASK)
        return;
    const uint slice = VibeRandom(id.y * 3001u + id.x + uint(BaseRandomValue)) % VIBE_SAMPLES;
    RWHistoryTexture[uint3(id.xy, slice)] = InputTexture.Load(int3(id.xy, 0));
}

// Diffusion: every pixel takes, into one random sample slice, the value of
// the last background neighbour in a walk round its eight neighbours from
// a random start. Outside the image a neighbour is background and zero.
[numthreads(8, 8, 1)]
void UpdateBackgroundCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 size = InputSize();
    if (!InsideInput(int2(id.xy), size))
        return;
    const uint k = id.x * 3001u + id.y;
    const uint start = VibeRandom(7u * k + uint(BaseRandomValue) + 1137u) & 7u;
    const uint slice = VibeRandom(13u * k + uint(BaseRandomValue) + 1337u) % VIBE_SAMPLES;
    bool found = false;
    float4 value = 0;
    for (uint i = 0; i < 8; ++i)
    {
        const int2 n = int2(id.xy) + DiffuseOffsetTable[(start + i) & 7u];
        const bool inside = InsideInput(n, size);
        const float mask = inside ? CurrentDeltaTexture.Load(int3(n, 0)).r : 0.0;
        if (mask < VIBE_BACKGROUND_MASK)
        {
            value = inside ? InputTexture.Load(int3(n, 0)) : float4(0, 0, 0, 0);
            found = true;
        }
    }
    if (found)
        RWHistoryTexture[uint3(id.xy, slice)] = value;
}

// ---- Draw passes -----------------------------------------------------------------

float4 TriangleVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

// Foreground (white) when at least 16 valid samples lie farther than the
// tolerance from the pixel's colour.
float4 BackgroundSubtractPS(float4 position : SV_Position) : SV_Target
{
    const int2 p = int2(position.xy);
    const float3 colour = InputTexture.Load(int3(p, 0)).rgb;
    uint far = 0;
    [unroll] for (int slice = 0; slice < VIBE_SAMPLES; ++slice)
    {
        const float4 model = HistoryTexture.Load(int4(p, slice, 0));
        if (model.a > 0.0 && distance(model.rgb, colour) > EdgeThreshold)
            ++far;
    }
    return far >= VIBE_FOREGROUND_COUNT ? float4(1, 1, 1, 1) : float4(0, 0, 0, 1);
}

// The model's mean: the samples weighted by their alphas.
float4 VisualisePS(float4 position : SV_Position) : SV_Target
{
    const int2 p = int2(position.xy);
    float4 sum = 0;
    [unroll] for (int slice = 0; slice < VIBE_SAMPLES; ++slice)
        sum += HistoryTexture.Load(int4(p, slice, 0));
    return sum / max(sum.a, 0.0001);
}

#define VIBE_COMPUTE(name) pass P0 { SetComputeShader(CompileShader(cs_5_0, name())); }
#define VIBE_DRAW(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, TriangleVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 GenerateInitialBackgroundVIBE { VIBE_COMPUTE(GenerateInitialBackgroundCS) }
technique11 UpdateBackgroundPass0VIBE { VIBE_COMPUTE(UpdateBackgroundPass0CS) }
technique11 UpdateBackgroundVIBE { VIBE_COMPUTE(UpdateBackgroundCS) }
technique11 BackgroundSubtractVIBE { VIBE_DRAW(BackgroundSubtractPS) }
technique11 VisualiseVIBE { VIBE_DRAW(VisualisePS) }
