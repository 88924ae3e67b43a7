// Ripples on a 2D heightfield: the discrete wave equation on a W x H state
// of (height, rate of change, peak, 0) per texel, forces that raise the
// height, obstacles that pin it, a normal map from the heights and an
// image refracted through it. Compute kernels run in 8 x 8 groups over a
// grid whose sides are multiples of 8; texels outside the grid read 0.

// $Globals, in this order (128 bytes): substitutes see the same offsets.
float4x4 CollisionTextureTransform : COLLISIONTEXTURETRANSFORM =
    float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float DisplacementAmount : DISPLACEMENTAMOUNT;
float Brightness : BRIGHTNESS;
float TimeDelta : TIMEDELTA;
float DtC2H2 : DTC2H2;
float VelocityDampening : VELOCITYDAMPENING;
float4 ForceInfo : FORCEINFO;
float ZScale : ZSCALE;
float AspectRatio : ASPECTRATIO;
float BlendAmount : BLENDAMOUNT;
float CurrentTime : CURRENTTIME;

Texture2D<float4> VelocityTexture : VELOCITYTEXTURE;
Texture2D<float4> NormalMapTexture : NORMALMAPTEXTURE;
Texture2D<float4> ColourMapTexture : COLOURMAPTEXTURE;
Texture2D<float4> ForceTexture : FORCETEXTURE;
Texture2D<float4> CollisionTexture : COLLISIONTEXTURE;
RWTexture2D<float4> RWVelocityTexture : RWVELOCITYTEXTURE;
RWTexture2D<float4> RWNormalMap : RWNORMALMAP;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

uint2 GridOf()
{
    uint w, h;
    VelocityTexture.GetDimensions(w, h);
    return uint2(w, h);
}

float4 StateAt(int2 c, uint2 grid)
{
    return all(c >= int2(0, 0)) && all(c < int2(grid)) ? VelocityTexture.Load(int3(c, 0)) : float4(0, 0, 0, 0);
}

float HeightAt(int2 c, uint2 grid) { return StateAt(c, grid).x; }

bool IsBorder(uint2 c, uint2 grid)
{
    return c.x == 0 || c.y == 0 || c.x >= grid.x - 1 || c.y >= grid.y - 1;
}

// An obstacle where the collision image's red times alpha is above a half;
// the image covers the grid in -1..1 with v pointing up.
bool Collides(uint2 c, uint2 grid)
{
    const float u = 2.0 * float(c.x) / float(grid.x) - 1.0;
    const float v = 2.0 * (1.0 - float(c.y) / float(grid.y)) - 1.0;
    const float2 p = mul(float4(u, v, 0.0, 1.0), CollisionTextureTransform).xy;
    const float4 obstacle = CollisionTexture.SampleLevel(LinearClampSampler, p * 0.5 + 0.5, 0.0);
    return obstacle.r * obstacle.a > 0.5;
}

[numthreads(8, 8, 1)]
void UpdateVelocityCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 grid = GridOf();
    if (id.x >= grid.x || id.y >= grid.y)
        return;
    if (IsBorder(id.xy, grid) || Collides(id.xy, grid))
    {
        RWVelocityTexture[id.xy] = float4(0, 0, 0, 0);
        return;
    }
    const int2 c = int2(id.xy);
    const float4 s = StateAt(c, grid);
    const float edges = HeightAt(c + int2(-1, 0), grid) + HeightAt(c + int2(1, 0), grid) +
                        HeightAt(c + int2(0, 1), grid) + HeightAt(c + int2(0, -1), grid);
    const float corners = HeightAt(c + int2(1, 1), grid) + HeightAt(c + int2(-1, 1), grid) +
                          HeightAt(c + int2(1, -1), grid) + HeightAt(c + int2(-1, -1), grid);
    const float laplacian = edges + 0.5 * corners - 6.0 * s.x;
    const float v = s.y + laplacian * DtC2H2;
    const float h = (s.x + v * TimeDelta) * VelocityDampening;
    const float peak = max(s.z * 0.9995, abs(h));
    RWVelocityTexture[id.xy] = float4(h, v, peak, 0.0);
}

[numthreads(8, 8, 1)]
void UpdateNormalMapCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 grid = GridOf();
    if (id.x >= grid.x || id.y >= grid.y)
        return;
    const int2 c = int2(id.xy);
    const float dx = (HeightAt(c + int2(1, 0), grid) - HeightAt(c - int2(1, 0), grid)) * ZScale;
    const float dy = (HeightAt(c + int2(0, 1), grid) - HeightAt(c - int2(0, 1), grid)) * ZScale;
    const float3 n = normalize(float3(-dx, -dy, 1.0));
    RWNormalMap[id.xy] = float4(n * 0.5 + 0.5, HeightAt(c, grid));
}

[numthreads(8, 8, 1)]
void AddForcesCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 grid = GridOf();
    if (id.x >= grid.x || id.y >= grid.y)
        return;
    if (IsBorder(id.xy, grid))
    {
        RWVelocityTexture[id.xy] = float4(0, 0, 0, 0);
        return;
    }
    const float2 uv = float2(id.xy) / float2(grid);
    const float4 force = ForceTexture.SampleLevel(LinearClampSampler, uv, 0.0);
    float4 s = StateAt(int2(id.xy), grid);
    s.x += abs(force.r) + abs(force.g);
    RWVelocityTexture[id.xy] = s;
}

// A cone of radius 1 / ForceInfo.z around ForceInfo.xy in the -1..1 grid
// space (v pointing down), ForceInfo.w high at its centre.
[numthreads(8, 8, 1)]
void AddForcePositionCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 grid = GridOf();
    if (id.x >= grid.x || id.y >= grid.y)
        return;
    if (IsBorder(id.xy, grid))
    {
        RWVelocityTexture[id.xy] = float4(0, 0, 0, 0);
        return;
    }
    const float2 p = 2.0 * float2(id.xy) / float2(grid) - 1.0;
    const float a = (1.0 - saturate(length(p - ForceInfo.xy) * ForceInfo.z)) * ForceInfo.w;
    float4 s = StateAt(int2(id.xy), grid);
    s.x += a;
    RWVelocityTexture[id.xy] = s;
}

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

QuadPixel DisplaceVS(QuadVertex i)
{
    QuadPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = float2(i.position.x * 0.5 + 0.5, -i.position.y * 0.5 + 0.5);
    return o;
}

// The image refracted by the surface normal and lit by the height, blended
// with the image as it was.
float4 DisplacePS(QuadPixel i) : SV_Target
{
    const float4 surface = NormalMapTexture.SampleLevel(LinearClampSampler, i.uv, 0.0);
    const float3 n = normalize(surface.rgb * 2.0 - 1.0);
    const float2 displaced = i.uv + n.xy * DisplacementAmount;
    float4 c = ColourMapTexture.SampleLevel(LinearClampSampler, displaced, 0.0);
    c.rgb += Brightness * surface.a;
    const float4 o = ColourMapTexture.SampleLevel(LinearClampSampler, i.uv, 0.0);
    return o + BlendAmount * (c - o);
}

#define WATER_COMPUTE_PASS(cs) \
    pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 UpdateVelocity { WATER_COMPUTE_PASS(UpdateVelocityCS) }
technique11 UpdateNormalMap { WATER_COMPUTE_PASS(UpdateNormalMapCS) }
technique11 AddForces { WATER_COMPUTE_PASS(AddForcesCS) }
technique11 AddForcePosition { WATER_COMPUTE_PASS(AddForcePositionCS) }

technique11 DisplaceTarget
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, DisplaceVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DisplacePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
