// A field's shadow along one axis: the density in front of each cell,
// accumulated line by line in compute passes, then applied to the field's
// output copy (2D and 3D), handed to the field renderer (its shadowed
// density technique) or applied to the lit samples of a render layer.
//
// Accumulation: a thread walks one line of cells, storing the shadow it
// carries before adding the cell's own density, so a cell never shadows
// itself. In 2D the line is a column, walked from the last row up; in 3D a
// line along the light axis, walked from index 0 or, reversed, from the end.

float ShadowDensity : SHADOWDENSITY;
float ScatterAmount : SCATTERAMOUNT;
float BlendAmount : BLENDAMOUNT;
float3 InvGridSize : INVGRIDSIZE;
int BlendMode : BLENDMODE;
float4 TintColour : TINTCOLOUR;
int ReverseDirection : REVERSEDIRECTION;
float TemperaturePower : TEMPERATUREPOWER;
float TemperatureIntensity : TEMPERATUREINTENSITY;
float4 TemperatureColour : TEMPERATURECOLOUR;
float4x4 WorldInverse : WORLDINVERSE;

Texture2D<float4> ProjectionImage : PROJECTIONIMAGE;
Texture3D<float4> ColourTexture3D : COLOURTEXTURE3D;
Texture3D<float> DensityTexture3D : DENSITYTEXTURE3D;
Texture3D<float2> DensityTemperatureTexture3D : DENSITYTEMPERATURETEXTURE3D;
Texture3D<float> ShadowAccumTexture : SHADOWACCUMTEXTURE;
Texture2D<float4> ColourTexture2D : COLOURTEXTURE2D;
Texture2D<float> ShadowAccum2DTexture : SHADOWACCUM2DTEXTURE;
RWTexture3D<float> RWShadowAccumTexture : RWSHADOWACCUMTEXTURE <string Format = "R16_FLOAT";>;
RWTexture3D<float4> RWShadowColourAccumTexture : RWSHADOWCOLOURACCUMTEXTURE <string Format = "R11G11B10_FLOAT";>;
RWTexture2D<float> RWShadowAccum2DTexture : RWSHADOWACCUM2DTEXTURE <string Format = "R16_FLOAT";>;

SamplerState ShadowClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

// The render layer's lighting samples and G-buffer reads.
#include "DeferredLightingScreen.h"

// ---- accumulation ----------------------------------------------------------------

#define SHADOW_SOURCE_COLOUR 0
#define SHADOW_SOURCE_DENSITY 1
#define SHADOW_SOURCE_DENSITY_RENDER 2

// The light axis: 0 X, 1 Y, 2 Z. The thread's two coordinates cover the
// other two axes in order.
uint3 ShadowCell(uint2 lane, uint axis, uint along)
{
    if (axis == 0)
        return uint3(along, lane.x, lane.y);
    if (axis == 1)
        return uint3(lane.x, along, lane.y);
    return uint3(lane.x, lane.y, along);
}

void AccumulateLine(uint2 lane, uint axis, uint source)
{
    uint3 size;
    if (source == SHADOW_SOURCE_COLOUR)
        ColourTexture3D.GetDimensions(size.x, size.y, size.z);
    else if (source == SHADOW_SOURCE_DENSITY)
        DensityTexture3D.GetDimensions(size.x, size.y, size.z);
    else
        DensityTemperatureTexture3D.GetDimensions(size.x, size.y, size.z);
    uint2 across = axis == 0 ? size.yz : (axis == 1 ? size.xz : size.xy);
    if (lane.x >= across.x || lane.y >= across.y)
        return;
    uint n = axis == 0 ? size.x : (axis == 1 ? size.y : size.z);
    float s = 0.0;
    for (uint i = 0; i < n; ++i)
    {
        uint along = ReverseDirection != 0 ? n - 1 - i : i;
        int4 at = int4(ShadowCell(lane, axis, along), 0);
        float d;
        if (source == SHADOW_SOURCE_COLOUR)
        {
            d = saturate(ColourTexture3D.Load(at).a);
            RWShadowAccumTexture[at.xyz] = s;
        }
        else if (source == SHADOW_SOURCE_DENSITY)
        {
            d = saturate(DensityTexture3D.Load(at));
            RWShadowAccumTexture[at.xyz] = s;
        }
        else
        {
            float2 dt = DensityTemperatureTexture3D.Load(at);
            d = saturate(dt.x);
            RWShadowColourAccumTexture[at.xyz] = float4(dt.x, dt.y, s, 0.0);
        }
        s = s * saturate(1.0 + d * (ScatterAmount - 1.0)) + d;
    }
}

#define SHADOW_KERNEL(name, axis, source)                                                                      \
    [numthreads(8, 8, 1)] void name(uint3 id : SV_DispatchThreadID) { AccumulateLine(id.xy, axis, source); }

SHADOW_KERNEL(Shadow3DXCS, 0, SHADOW_SOURCE_COLOUR)
SHADOW_KERNEL(Shadow3DYCS, 1, SHADOW_SOURCE_COLOUR)
SHADOW_KERNEL(Shadow3DZCS, 2, SHADOW_SOURCE_COLOUR)
SHADOW_KERNEL(Shadow3DDensityXCS, 0, SHADOW_SOURCE_DENSITY)
SHADOW_KERNEL(Shadow3DDensityYCS, 1, SHADOW_SOURCE_DENSITY)
SHADOW_KERNEL(Shadow3DDensityZCS, 2, SHADOW_SOURCE_DENSITY)
SHADOW_KERNEL(Shadow3DDensityXRenderCS, 0, SHADOW_SOURCE_DENSITY_RENDER)
SHADOW_KERNEL(Shadow3DDensityYRenderCS, 1, SHADOW_SOURCE_DENSITY_RENDER)
SHADOW_KERNEL(Shadow3DDensityZRenderCS, 2, SHADOW_SOURCE_DENSITY_RENDER)

[numthreads(64, 1, 1)] void Shadow2DCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    ColourTexture2D.GetDimensions(width, height);
    if (id.x >= width)
        return;
    float s = 0.0;
    for (uint i = 0; i < height; ++i)
    {
        int3 at = int3(id.x, height - 1 - i, 0);
        RWShadowAccum2DTexture[at.xy] = s;
        s = s * ScatterAmount + saturate(ColourTexture2D.Load(at).a) * ShadowDensity;
    }
}

// ---- application to the field ------------------------------------------------------

// The five blend modes of a colour with its light l (in every channel).
float3 BlendLight(float3 c, float3 l)
{
    float b = BlendAmount;
    float3 result;
    if (BlendMode == 1)
        result = lerp(c, l, b);
    else if (BlendMode == 2)
        result = c + l * b;
    else if (BlendMode == 3)
        result = c - (1.0 - l) * b;
    else if (BlendMode == 4)
        result = lerp(c, c * l, b);
    else
        result = l;
    return max(result, 0.0);
}

float4 ApplyShadow2DPS(FieldQuadPixel i) : SV_Target
{
    int3 at = int3(i.position.xy, 0);
    float4 c = ColourTexture2D.Load(at);
    float l = saturate(1.0 - ShadowAccum2DTexture.Load(at));
    return float4(BlendLight(c.rgb, float3(l, l, l)), c.a);
}

int4 SliceCell(FieldSliceCell i) { return int4(int2(i.position.xy), int(i.slice), 0); }

float4 ApplyShadow3DPS(FieldSliceCell i) : SV_Target
{
    int4 at = SliceCell(i);
    float4 c = ColourTexture3D.Load(at);
    float l = exp(-ShadowAccumTexture.Load(at) * ShadowDensity * TintColour.x);
    return float4(BlendLight(c.rgb, float3(l, l, l)), c.a);
}

float4 ApplyShadowDensity3DPS(FieldSliceCell i) : SV_Target
{
    int4 at = SliceCell(i);
    float d = DensityTexture3D.Load(at);
    float3 l = exp(-ShadowAccumTexture.Load(at) * ShadowDensity * TintColour.rgb);
    return max(float4(1.0 + BlendAmount * (l - 1.0), d), 0.0);
}

// The emissive term of a density-and-temperature field is taken from its
// first channel, as the renderer's shadowed technique takes it from the
// shadow volume's temperature.
float4 ApplyShadowDensityTemperature3DPS(FieldSliceCell i) : SV_Target
{
    int4 at = SliceCell(i);
    float d = DensityTemperatureTexture3D.Load(at).x;
    float3 l = exp(-ShadowAccumTexture.Load(at) * ShadowDensity * TintColour.rgb);
    float3 emissive = TemperatureIntensity * pow(max(d, 0.0), TemperaturePower) * TemperatureColour.rgb;
    return max(float4(1.0 + BlendAmount * (0.5 * l + emissive - 1.0), d), 0.0);
}

// ---- application to a render layer --------------------------------------------------

// One group a listed tile: each thread darkens a run of consecutive samples
// of the tile, never one past the tile's own count.
[numthreads(DEFERRED_TILE_PIXELS, 1, 1)] void ApplyToLayerCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    if (group.x >= ListedTileCount())
        return;
    DeferredTileInfo tile = TileInfos[group.x];
    uint run = (tile.m_samplesCount + DEFERRED_TILE_PIXELS - 1) / DEFERRED_TILE_PIXELS;
    uint begin = min(thread.x * run, tile.m_samplesCount);
    uint end = min(begin + run, tile.m_samplesCount);
    for (uint j = begin; j < end; ++j)
    {
        uint index = tile.m_samplesOffset + j;
        uint packed = TileSamples[index];
        uint inTile = TileSamplePixel(packed);
        uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        float3 position;
        if (!ReadSamplePosition(pixel, TileSampleIndex(packed), position))
            continue;
        float3 t = mul(float4(position, 1.0), WorldInverse).xyz * 0.5 + 0.5;
        float s = ShadowAccumTexture.SampleLevel(ShadowClampSampler, t, 0.0);
        float4 lighting = UnpackLightingSample(LightingOut[index]);
        lighting.rgb *= exp(-s * ShadowDensity * TintColour.rgb);
        LightingOut[index] = PackLightingSample(lighting);
    }
}

// ---- techniques -------------------------------------------------------------------------

#define SHADOW_QUAD_PASS(ps)                                                                                   \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                 \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define SHADOW_SLICE_PASS(ps)                                                                                  \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define SHADOW_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

SHADOW_COMPUTE(GenerateShadow3DX, Shadow3DXCS)
SHADOW_COMPUTE(GenerateShadow3DY, Shadow3DYCS)
SHADOW_COMPUTE(GenerateShadow3DZ, Shadow3DZCS)
SHADOW_COMPUTE(GenerateShadow3DDensityX, Shadow3DDensityXCS)
SHADOW_COMPUTE(GenerateShadow3DDensityY, Shadow3DDensityYCS)
SHADOW_COMPUTE(GenerateShadow3DDensityZ, Shadow3DDensityZCS)
SHADOW_COMPUTE(GenerateShadow3DDensityXRender, Shadow3DDensityXRenderCS)
SHADOW_COMPUTE(GenerateShadow3DDensityYRender, Shadow3DDensityYRenderCS)
SHADOW_COMPUTE(GenerateShadow3DDensityZRender, Shadow3DDensityZRenderCS)
SHADOW_COMPUTE(GenerateShadow2D, Shadow2DCS)
SHADOW_COMPUTE(ApplyToLayer, ApplyToLayerCS)

technique11 ApplyShadow2D { SHADOW_QUAD_PASS(ApplyShadow2DPS) }
technique11 ApplyShadow3D { SHADOW_SLICE_PASS(ApplyShadow3DPS) }
technique11 ApplyShadowDensity3D { SHADOW_SLICE_PASS(ApplyShadowDensity3DPS) }
technique11 ApplyShadowDensityTemperature3D { SHADOW_SLICE_PASS(ApplyShadowDensityTemperature3DPS) }
