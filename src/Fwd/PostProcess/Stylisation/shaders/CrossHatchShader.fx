// Pencil hatching. The hatch texture is a row of NUMHATCHTEXTURES tiles from
// light to dense; a pixel's tone (its inverted brightness, roughened by
// noise) sets a level across them, and the two tiles either side of it are
// read at a position turned by a noisy angle and shifted by the per-frame
// offset.
#include "PostProcessCommon.h"

int NumHatchTextures : NUMHATCHTEXTURES = 6;
// Repetitions of the hatch texture across the image.
float HatchTextureScale : HATCHTEXTURESCALE = 10.0;
float2 HatchTextureOffset : HATCHTEXTUREOFFSET = float2(0, 0);
float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
float CurrentTime : CURRENTTIME = 0.0;
float AnimationRate : ANIMATIONRATE = 1.0;

Texture2D<float4> HatchTexture : HATCHTEXTURE;

SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// 2^-30: a hash of 0..2^31 becomes 0..2.
static const float HATCH_HASH_SCALE = 9.31322575e-10;
// The share of each tile kept clear of its neighbours' texels.
static const float HATCH_TILE_MARGIN = 0.015;
static const float HATCH_ANGLE_STEP = 0.333;

// The lattice hash, in wrapping 32-bit arithmetic.
float LatticeHash(int n)
{
    const uint m = (uint(n) << 13) ^ uint(n);
    return float((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
}

// Value noise of the lattice in (-1, 1]: the corner hashes blended with
// smooth weights.
float LatticeNoise(float3 x)
{
    const float3 cell = floor(x);
    const float3 f = x - cell;
    const float3 s = f * f * (3.0 - 2.0 * f);
    const int3 i = int3(cell);
    const int n = i.x + 57 * i.y + 113 * i.z;
    const float near = lerp(lerp(LatticeHash(n), LatticeHash(n + 1), s.x),
                            lerp(LatticeHash(n + 57), LatticeHash(n + 58), s.x), s.y);
    const float far = lerp(lerp(LatticeHash(n + 113), LatticeHash(n + 114), s.x),
                           lerp(LatticeHash(n + 170), LatticeHash(n + 171), s.x), s.y);
    return 1.0 - lerp(near, far, s.z) * HATCH_HASH_SCALE;
}

// Three octaves of |noise| over the plane at depth z, each at twice the
// frequency and depth and half the weight of the one before.
float Octaves(float2 p, float z)
{
    return abs(LatticeNoise(float3(p, z))) + 0.5 * abs(LatticeNoise(float3(2.0 * p, 2.0 * z))) +
           0.25 * abs(LatticeNoise(float3(4.0 * p, 4.0 * z)));
}

// Tile i of the strip at the in-tile position w: white below the strip,
// black above it.
float3 HatchTile(int i, float2 w)
{
    if (i < 0)
        return float3(1, 1, 1);
    if (i >= NumHatchTextures)
        return float3(0, 0, 0);
    const float k = float(NumHatchTextures);
    return HatchTexture.SampleLevel(LinearWrap, float2((w.x + float(i)) / k, w.y), 0).rgb;
}

float4 CrossHatchPS(PostProcessVertexOut i) : SV_Target
{
    const float4 src = PostProcessInput(i.position);
    const float2 u = i.uv;
    const float t = AnimationRate * CurrentTime;

    const float roughness = Octaves(0.7 * u + 0.3, 0.5 * t);
    const float brightness = sqrt(0.333 * (src.r + src.g + src.b));
    const float tone = 1.0 - (brightness - 0.2 * roughness);

    const float theta = HATCH_ANGLE_STEP * trunc(16.0 * Octaves(u, 1.2 * t));
    const float2 c = 2.0 * (u * HatchTextureScale + HatchTextureOffset) - 1.0;
    const float ct = cos(theta);
    const float st = sin(theta);
    const float2 turned = float2(c.x * ct + c.y * st, c.y * ct - c.x * st);
    const float2 w = frac(0.5 * turned + 0.5) * (1.0 - 2.0 * HATCH_TILE_MARGIN) + HATCH_TILE_MARGIN;

    const float level = float(NumHatchTextures) * tone;
    const int i0 = int(trunc(level));
    const float3 lower = HatchTile(i0, w);
    const float3 higher = HatchTile(i0 + 1, w);
    // The higher tile weighs 1 - frac(level): a whole level shows the tile
    // above it.
    const float3 colour = lower + (1.0 - frac(level)) * (higher - lower);
    return PostProcessBlend(src, float4(colour, src.a));
}

technique11 CrossHatch
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CrossHatchPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
