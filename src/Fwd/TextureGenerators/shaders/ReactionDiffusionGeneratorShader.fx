// Reaction Diffusion: a Gray-Scott simulation on a two-channel state (red
// a, the substrate; green b, the catalyst), seeded from a sine hash and
// stepped with a time step of 2, the feed rate growing down the state and
// the kill rate across it; shown as 1 - a through the Cells colour stage.
#include "GeneratorPalette.h"

// Bound for the Cells parameters the generator shares; no pass reads them.
float Hardness : HARDNESS = 10;
float4 PlasmaColour : PLASMACOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int3 RDSizeM1 : RDSIZEM1 = int3(128, 128, 1);
Texture2D RDTexture : RDTEXTURE2D;

SamplerState ReactionStateSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState ReactionNoBlend { BlendEnable[0] = FALSE; };

float4 SeedRDPS(GeneratorPixel2D i) : SV_Target
{
    float s = sin(41.0 * i.uv.x + 289.0 * i.uv.y);
    return float4(frac(2097152.0 * s), frac(262144.0 * s), 0.0, 0.0);
}

float2 ReactionStateAt(int x, int y)
{
    return RDTexture.Load(int3(x, y, 0)).xy;
}

float4 UpdateRDPS(GeneratorPixel2D i) : SV_Target
{
    // The neighbours' columns and rows, wrapped round the state's edges
    // once here rather than at every read.
    int2 size = RDSizeM1.xy;
    int2 p = int2(i.position.xy);
    int left = p.x == 0 ? size.x - 1 : p.x - 1;
    int right = p.x + 1 >= size.x ? 0 : p.x + 1;
    int up = p.y == 0 ? size.y - 1 : p.y - 1;
    int down = p.y + 1 >= size.y ? 0 : p.y + 1;
    float2 centre = ReactionStateAt(p.x, p.y);
    float2 edges = ReactionStateAt(left, p.y) + ReactionStateAt(right, p.y) + ReactionStateAt(p.x, up) +
                   ReactionStateAt(p.x, down);
    float2 corners = ReactionStateAt(left, up) + ReactionStateAt(right, up) + ReactionStateAt(left, down) +
                     ReactionStateAt(right, down);
    float2 laplacian = edges + 0.5 * corners - 6.0 * centre;
    float a = centre.x, b = centre.y;
    float feed = 0.05 * i.uv.y;
    float kill = 0.025 + 0.05 * i.uv.x;
    float reaction = a * b * b;
    float da = 0.07 * laplacian.x - reaction + feed * (1.0 - a);
    float db = 0.035 * laplacian.y + reaction - (feed + kill) * b;
    return float4(saturate(a + 2.0 * da), saturate(b + 2.0 * db), 0.0, 0.0);
}

float4 EmitRDPS2D(GeneratorPixel2D i) : SV_Target
{
    float a = RDTexture.SampleLevel(ReactionStateSampler, i.uv, 0).x;
    return GeneratorPaletteStage(1.0 - a, PlasmaColour, BlendAmount);
}

float4 EmitRDPS3D(GeneratorPixel3D i) : SV_Target
{
    return GeneratorPaletteStage(0.0, PlasmaColour, BlendAmount);
}

#define REACTION_STATE_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, GeneratorVS2D())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(ReactionNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 SeedRD2D { REACTION_STATE_PASS(SeedRDPS) }
technique11 UpdateRD2D { REACTION_STATE_PASS(UpdateRDPS) }
technique11 EmitCells2D { GENERATOR_PASS_2D(EmitRDPS2D) }
technique11 EmitCells3D { GENERATOR_PASS_3D(EmitRDPS3D) }
