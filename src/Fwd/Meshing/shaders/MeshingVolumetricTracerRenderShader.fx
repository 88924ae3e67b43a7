// The volumetric renderer's own passes, apart from the field: the shadow
// volumes' downsampled and blurred copies, the half-size result drawn over
// the layer with depth-aware upsampling, and the volume's shadow laid on
// the lit samples of the opaque scene.

float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float4 CameraBackProject : CAMERABACKPROJECT;
float4x4 Projection : PROJECTION;
float AlphaDistanceScale : ALPHADISTANCESCALE;
float MaxDepth : MAXDEPTH;
float3 ShadowAbsorb : SHADOWABSORB;
float3 AmbientAbsorb : AMBIENTABSORB;
float AmbientIntensity : AMBIENTINTENSITY;
float4 ShadowLightColour0 : SHADOWLIGHTCOLOUR0;
float4x4 ShadowTransform0 : SHADOWTRANSFORM0;
// Bound for render shaders a project gives; the default passes read none.
float4 TintColour : TINTCOLOUR;
float4 ShadowLightColour : SHADOWLIGHTCOLOUR;
float2 InvRenderTargetSize : INVRENDERTARGETSIZE;

Texture3D<float> ShadowAccumTexture : SHADOWACCUMTEXTURE;
RWTexture3D<float> RWShadowAccumTexture : RWSHADOWACCUMTEXTURE <string Format = "R16_FLOAT";>;
Texture3D<float> ShadowAccumTexture0 : SHADOWACCUMTEXTURE0;
Texture3D<float> ShadowBlurTexture0 : SHADOWBLURTEXTURE0;
Texture2D<float4> RenderBuffer : RENDERBUFFER;
Texture2DMS<float> DepthTextureMS : DEPTHTEXTUREMS;

#include "DeferredLightingScreen.h"

SamplerState RenderLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState PremultipliedBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = ONE;
    DestBlend[0] = INV_SRC_ALPHA;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ONE;
    DestBlendAlpha[0] = ONE;
    BlendOpAlpha[0] = MAX;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

bool InsideVolume(int3 c)
{
    return all(c >= 0) && c.x < GridWidth && c.y < GridHeight && c.z < GridDepth;
}

// ---- downsampling and blurs -----------------------------------------------------------

[numthreads(4, 4, 4)] void CS_Downsample(uint3 c : SV_DispatchThreadID)
{
    float sum = 0.0;
    [unroll] for (uint k = 0; k < 8; ++k)
        sum += ShadowAccumTexture.Load(int4(c * 2 + uint3(k & 1, (k >> 1) & 1, k >> 2), 0));
    RWShadowAccumTexture[c] = sum * 0.125;
}

// The eleven weights sum to 4.64; texels outside the volume read as 0, so
// the blurred volume falls off towards its faces.
static const float kBlurWeights[11] = {0.12, 0.2, 0.3, 0.5, 0.7, 1.0, 0.7, 0.5, 0.3, 0.2, 0.12};
#define BLUR_SCALE 0.2155172

float BlurAlong(int3 c, int3 axis)
{
    float sum = 0.0;
    [unroll] for (int k = -5; k <= 5; ++k)
    {
        const int3 at = c + axis * k;
        if (InsideVolume(at))
            sum += kBlurWeights[k + 5] * ShadowAccumTexture.Load(int4(at, 0));
    }
    return sum * BLUR_SCALE;
}

#define BLUR_KERNEL(name, axis)                                                                 \
    [numthreads(4, 4, 4)] void name(uint3 c : SV_DispatchThreadID)                              \
    {                                                                                           \
        if (InsideVolume(int3(c)))                                                              \
            RWShadowAccumTexture[c] = BlurAlong(int3(c), axis);                                 \
    }

BLUR_KERNEL(CS_BlurX, int3(1, 0, 0))
BLUR_KERNEL(CS_BlurY, int3(0, 1, 0))
BLUR_KERNEL(CS_BlurZ, int3(0, 0, 1))

// ---- the result over the layer --------------------------------------------------------

struct QuadInput
{
    float3 position : POSITION;
};

struct QuadVertex
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadVertex VS_RenderToScreen(QuadInput i)
{
    QuadVertex o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, 0.5 - 0.5 * i.position.y);
    return o;
}

float LinearDepth(float d)
{
    return Projection._44 < 0.9 ? CameraBackProject.y / (d - CameraBackProject.x)
                                : CameraBackProject.z + d * (CameraBackProject.w - CameraBackProject.z);
}

float4 PS_RenderToScreen(QuadVertex i, uint s : SV_SampleIndex) : SV_Target0
{
    uint resultWidth, resultHeight;
    RenderBuffer.GetDimensions(resultWidth, resultHeight);
    const int2 pixel = int2(i.position.xy);
    const int2 h = pixel / 2;
    const float2 f = frac(i.uv * float2(resultWidth, resultHeight));
    const float zc = LinearDepth(DepthTextureMS.Load(pixel, s));
    const int2 offsets[4] = {int2(0, 0), int2(1, 0), int2(0, 1), int2(1, 1)};
    const float bilinear[4] = {(1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y};
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float weights = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const float zn = LinearDepth(DepthTextureMS.Load(pixel + offsets[k] * 2, 0));
        const float w = bilinear[k] / (1.0 + 10000.0 * abs(zc - zn));
        sum += w * RenderBuffer.Load(int3(h + offsets[k], 0));
        weights += w;
    }
    return saturate(sum / max(weights, 1e-6));
}

// ---- the volume's shadow on the opaque scene ------------------------------------------

float3 SolidShadowLookup(float3 world)
{
    const float4 s = mul(float4(world, 1.0), ShadowTransform0);
    const float z = abs(ShadowTransform0._34) > 0.5 ? s.w / max(MaxDepth, 0.001) : s.z;
    return float3(s.x / s.w * 0.5 + 0.5, 0.5 - s.y / s.w * 0.5, z - 0.005);
}

// One group a listed tile; each thread lights a run of the tile's samples.
[numthreads(8, 8, 1)] void CS_ApplyLighting(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    if (group.x >= ListedTileCount())
        return;
    const DeferredTileInfo tile = TileInfos[group.x];
    const uint thread = t.y * 8 + t.x;
    const uint run = (tile.m_samplesCount + 63) / 64;
    const uint begin = min(thread * run, tile.m_samplesCount);
    const uint end = min(begin + run, tile.m_samplesCount);
    for (uint j = begin; j < end; ++j)
    {
        const uint index = tile.m_samplesOffset + j;
        const uint packed = TileSamples[index];
        const uint inTile = TileSamplePixel(packed);
        const uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        const uint s = TileSampleIndex(packed);
        float3 position;
        if (!ReadSamplePosition(pixel, s, position))
            continue;
        const float3 albedo = SampleCount() <= 1 ? ColourBuffer.Load(int3(pixel, 0)).rgb
                                                 : ColourBufferMS.Load(int2(pixel), s).rgb;
        const float4 n = SampleCount() <= 1 ? NormalBuffer.Load(int3(pixel, 0)) : NormalBufferMS.Load(int2(pixel), s);
        const float3 N = normalize(n.xyz * 2.0 - 1.0);
        const float3 uvw = SolidShadowLookup(position);
        const float3 L = normalize(mul(N, (float3x3)ShadowTransform0));
        const float sv = ShadowAccumTexture0.SampleLevel(RenderLinearClamp, uvw, 0.0);
        const float b = ShadowBlurTexture0.SampleLevel(RenderLinearClamp, uvw, 0.0);
        const float3 direct = exp2(-5.0 * sv * ShadowAbsorb) * saturate(-L.z);
        const float3 ambient = exp2(-AmbientAbsorb * b) * AmbientIntensity * (0.66 - 0.33 * L.z) * 0.5;
        AddLighting(index, (direct * ShadowLightColour0.rgb + ambient) * albedo);
    }
}

#define RENDER_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

RENDER_COMPUTE(DownsampleShadowMap, CS_Downsample)
RENDER_COMPUTE(BlurShadowMapX, CS_BlurX)
RENDER_COMPUTE(BlurShadowMapY, CS_BlurY)
RENDER_COMPUTE(BlurShadowMapZ, CS_BlurZ)
RENDER_COMPUTE(ApplyLighting, CS_ApplyLighting)

technique11 RenderToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderToScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderToScreen()));
        SetBlendState(PremultipliedBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
