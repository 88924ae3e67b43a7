// Lights a 3D colour field: a pyramid of mean densities, one additive
// slice pass per light into a sum of light, and the blend of that sum into
// the field. Positions are in the field's texture space (0..1 a side).

float4x4 World : WORLD;
float ShadowDensity : SHADOWDENSITY;
float BlendAmount : BLENDAMOUNT;
float3 InvGridSize : INVGRIDSIZE;
int BlendMode : BLENDMODE;
float4 FieldLightColour : FIELDLIGHTCOLOUR;
float3 FieldLightPosition : FIELDLIGHTPOSITION;
float FieldLightAttenuation : FIELDLIGHTATTENUATION;
// Levels of the density pyramid: the march reads none past the last.
int DensityLevelCount : DENSITYLEVELCOUNT = 6;

Texture3D<float4> ColourTexture3D : COLOURTEXTURE3D;
Texture3D<float4> AccumTexture : ACCUMTEXTURE;
Texture3D<float> DensityTexture3D : DENSITYTEXTURE3D;

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AddBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

int3 Voxel(FieldSliceCell i)
{
    return int3(int2(i.position.xy), int(i.slice));
}

// ---- The density pyramid ---------------------------------------------------------

float4 GenerateDensity0PS(FieldSliceCell i) : SV_Target
{
    const float density = max(ColourTexture3D.Load(int4(Voxel(i), 0)).a, 0.0);
    return float4(density, density, density, density);
}

// The mean of the 2 x 2 x 2 block below the voxel in the finer level (the
// only level the bound view holds); an odd or single-voxel side repeats
// its last voxel.
float4 GenerateDensityMipsPS(FieldSliceCell i) : SV_Target
{
    uint w, h, d;
    DensityTexture3D.GetDimensions(w, h, d);
    const int3 last = int3(w, h, d) - 1;
    const int3 base = Voxel(i) * 2;
    float sum = 0.0;
    [unroll] for (int k = 0; k < 8; ++k)
    {
        const int3 at = min(base + int3(k & 1, (k >> 1) & 1, (k >> 2) & 1), last);
        sum += DensityTexture3D.Load(int4(at, 0));
    }
    const float mean = sum * 0.125;
    return float4(mean, mean, mean, mean);
}

// ---- One light -------------------------------------------------------------------

// How far the ray from p along dir stays inside the unit cube.
float CubeExit(float3 p, float3 dir)
{
    float exit = 1e30;
    [unroll] for (int axis = 0; axis < 3; ++axis)
    {
        if (dir[axis] > 1e-8)
            exit = min(exit, (1.0 - p[axis]) / dir[axis]);
        else if (dir[axis] < -1e-8)
            exit = min(exit, -p[axis] / dir[axis]);
    }
    return max(exit, 0.0);
}

// The density between the voxel and the light, in steps that grow with
// the distance and read coarser levels as they grow.
float DensityTowards(float3 p, float3 dir, float limit)
{
    const float cell = InvGridSize.x;
    const float n = 1.0 / cell;
    const float lastLevel = float(max(DensityLevelCount, 1) - 1);
    float t = cell;
    float sum = 0.0;
    [loop] for (int k = 0; k < 4096 && t < limit; ++k)
    {
        const float stepLength = min(max(0.1 * t, cell), 0.0625);
        const float level = min(log2(n * stepLength), lastLevel);
        sum += DensityTexture3D.SampleLevel(FilteredClampSampler, p + dir * t, level) * (level + 1.0);
        t += stepLength * (1.0 + level * stepLength);
    }
    return sum;
}

float4 LightContributionPS(FieldSliceCell i) : SV_Target
{
    const float3 p = i.uvw;
    const float3 toLight = FieldLightPosition * 0.5 + 0.5 - p;
    const float dist = length(toLight);
    const float3 dir = dist > 0.00001 ? toLight / dist : float3(0.0, 0.0, 1.0);
    const float ratio = dist / max(FieldLightAttenuation, 1e-20);
    const float reach = max(1.0 - ratio * ratio * ratio * ratio, 0.0);
    const float falloff = reach * reach / (dist * dist + 1.0);
    float sum = 0.0;
    if (falloff > 0.0)
        sum = DensityTowards(p, dir, min(dist, CubeExit(p, dir)));
    const float light = falloff * exp(-sum * ShadowDensity);
    return float4(light, light, light, 1.0) * FieldLightColour;
}

// ---- The blend -------------------------------------------------------------------

float4 ApplyLightingPS(FieldSliceCell i) : SV_Target
{
    const float4 c = ColourTexture3D.Load(int4(Voxel(i), 0));
    const float3 a = AccumTexture.Load(int4(Voxel(i), 0)).rgb;
    const float b = BlendAmount;
    float3 result;
    if (BlendMode == 1)
        result = c.rgb + b * (a - c.rgb);
    else if (BlendMode == 2)
        result = c.rgb + a * b;
    else if (BlendMode == 3)
        result = c.rgb - (1.0 - a) * b;
    else if (BlendMode == 4)
        result = c.rgb + b * (c.rgb * a - c.rgb);
    else
        result = a;
    return float4(max(result, 0.0), c.a);
}

#define LIGHTING_SLICE_PASS(ps, blend)                                                                         \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 SpotLight3D { LIGHTING_SLICE_PASS(LightContributionPS, AddBlend) }
technique11 OmniLight3D { LIGHTING_SLICE_PASS(LightContributionPS, AddBlend) }
technique11 ApplyLighting3D { LIGHTING_SLICE_PASS(ApplyLightingPS, NoBlend) }
technique11 GenerateDensity03D { LIGHTING_SLICE_PASS(GenerateDensity0PS, NoBlend) }
technique11 GenerateDensityMips3D { LIGHTING_SLICE_PASS(GenerateDensityMipsPS, NoBlend) }
