// The environment map: an image laid onto a cube, the cube's mips
// prefiltered for rising roughness, and the image-based light it adds to
// the deferred lighting buffer of a layer's environment-mapped samples.
//
// The cube passes draw one full-screen triangle that the geometry shader
// repeats on all six faces of the bound cube level, handing each corner
// the face direction of its clip position; the lighting passes run one
// group per listed tile.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"

// Colours are clamped so that a bright texel cannot overflow a half.
#define ENVMAP_COLOUR_LIMIT 1000000.0
#define ENVMAP_TILE_FLAG 16
#define ENVMAP_TWO_PI 6.28318531

float Brightness : BRIGHTNESS = 1.0;
float SpecularAmount : ENVMAPSPECULARAMOUNT = 1.0;
float DiffuseAmount : ENVMAPDIFFUSEAMOUNT = 1.0;
Texture2D<float4> EnvmapImage : DEFERREDENVMAPTEXTURE;
TextureCube<float4> SourceCube : SOURCECUBEMAP;
TextureCube<float4> EnvmapCube : ENVMAPCUBEMAP;
uint NumBlurSamples : NUMBLURSAMPLES = 1024;
uint NumBlurSamplesSqrt : NUMBLURSAMPLESQSRT = 32;
float RoughnessLevel : ROUGHNESSLEVEL = 0.0;
float EnvmapSize : ENVMAPSIZE = 256.0;
float NumEnvmapMips : NUMENVMAPMIPS = 1.0;
float4x4 EnvmapTransform : ENVMAPTRANSFORM;
float4x4 InvEnvmapTransform : INVENVMAPTRANSFORM;
float RefractiveSurfaceThickness : REFRACTIVESURFACETHICKNESS = 1.0;
float4x4 GViewInverse : VIEWINVERSE;

SamplerState EnvmapLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState EnvmapNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState EnvmapNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState EnvmapNoCull { CullMode = NONE; FillMode = SOLID; };

float3 ClampColour(float3 c)
{
    return min(c, ENVMAP_COLOUR_LIMIT);
}

// ---- six faces from one triangle ---------------------------------------------------

struct FaceCorner
{
    float4 position : SV_Position;
};

struct FaceTexel
{
    float4 position : SV_Position;
    float3 direction : TEXCOORD0;
    nointerpolation uint face : SV_RenderTargetArrayIndex;
};

FaceCorner FullScreenVS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    FaceCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    return o;
}

// The cube's face bases: the face normal, then the directions of clip x
// and of clip -y (down the face).
static const float3 FaceN[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                                float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1)};
static const float3 FaceU[6] = {float3(0, 0, -1), float3(0, 0, 1), float3(1, 0, 0),
                                float3(1, 0, 0), float3(1, 0, 0), float3(-1, 0, 0)};
static const float3 FaceV[6] = {float3(0, -1, 0), float3(0, -1, 0), float3(0, 0, 1),
                                float3(0, 0, -1), float3(0, -1, 0), float3(0, -1, 0)};

[maxvertexcount(18)]
void CubeFacesGS(triangle FaceCorner input[3], inout TriangleStream<FaceTexel> stream)
{
    for (uint f = 0; f < 6; ++f)
    {
        for (uint k = 0; k < 3; ++k)
        {
            FaceTexel o;
            o.position = input[k].position;
            float2 xy = input[k].position.xy;
            o.direction = FaceN[f] + FaceU[f] * xy.x + FaceV[f] * (-xy.y);
            o.face = f;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// ---- filling the cube ----------------------------------------------------------------

// The front hemisphere lies in the left half of the image, the back one
// mirrored in the right half.
float2 DualParaboloidUV(float3 d)
{
    float2 uv;
    if (d.z > 0.0)
    {
        uv.x = (d.x / (2.0 * (1.0 + d.z)) + 0.5) * 0.5;
        uv.y = d.y / (2.0 * (1.0 + d.z)) + 0.5;
    }
    else
    {
        uv.x = 1.0 - (d.x / (2.0 * (1.0 - d.z)) + 0.5) * 0.5;
        uv.y = d.y / (2.0 * (1.0 - d.z)) + 0.5;
    }
    return float2(uv.x, 1.0 - uv.y);
}

// Equirectangular: +X at u = 0.5, -Z at 0.75, +Z at 0.25, the seam at -X.
float2 SphericalUV(float3 d)
{
    return float2(0.5 + atan2(-d.z, d.x) / ENVMAP_TWO_PI, 0.5 - asin(clamp(d.y, -1.0, 1.0)) / 3.14159265);
}

float4 DualParaboloidPS(FaceTexel i) : SV_Target
{
    float3 d = normalize(i.direction);
    return float4(ClampColour(EnvmapImage.SampleLevel(EnvmapLinearClamp, DualParaboloidUV(d), 0).rgb), 1.0);
}

float4 SphericalPS(FaceTexel i) : SV_Target
{
    float3 d = normalize(i.direction);
    return float4(ClampColour(EnvmapImage.SampleLevel(EnvmapLinearClamp, SphericalUV(d), 0).rgb), 1.0);
}

float4 CubemapPS(FaceTexel i) : SV_Target
{
    float3 d = normalize(i.direction);
    return float4(ClampColour(SourceCube.SampleLevel(EnvmapLinearClamp, d, 0).rgb), 1.0);
}

// ---- GGX prefiltering ----------------------------------------------------------------

// One GGX sample of the lobe around n (= v) for the point (u, v) of the unit
// square, accumulated with weight N.L.
void AccumulateGGX(float3 n, float3 tangentX, float3 tangentY, float alpha, float2 uv, inout float3 sum,
                   inout float weight)
{
    float phi = ENVMAP_TWO_PI * uv.x;
    float cosTheta = sqrt((1.0 - uv.y) / (1.0 + (alpha * alpha - 1.0) * uv.y));
    float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    float3 h = tangentX * (sinTheta * cos(phi)) + tangentY * (sinTheta * sin(phi)) + n * cosTheta;
    float3 l = 2.0 * dot(n, h) * h - n;
    float w = saturate(dot(n, l));
    if (w > 0.0)
    {
        sum += EnvmapCube.SampleLevel(EnvmapLinearClamp, l, 0).rgb * w;
        weight += w;
    }
}

void TangentFrame(float3 n, out float3 tangentX, out float3 tangentY)
{
    float3 up = abs(n.z) < 0.999 ? float3(1, 0, 0) : float3(0, 1, 0);
    tangentX = normalize(cross(up, n));
    tangentY = cross(n, tangentX);
}

float4 BlurCubemapPS(FaceTexel i) : SV_Target
{
    float3 n = normalize(i.direction);
    uint2 p = uint2(i.position.xy);
    float theta = float(ScreenSpaceHash((p.y * 4096 + p.x) * 3)) * (6.31 / 2147483648.0);
    float s = sin(theta);
    float c = cos(theta);
    float alpha = RoughnessLevel * RoughnessLevel;
    float3 tx, ty;
    TangentFrame(n, tx, ty);
    float3 sum = float3(0, 0, 0);
    float weight = 0.0;
    for (uint k = 0; k < NumBlurSamples; ++k)
    {
        float2 ab = float2(ScreenSpaceHash(k), ScreenSpaceHash(7 * k + 4337)) / 1073741824.0 - 1.0;
        float2 rotated = float2(ab.x * c - ab.y * s, ab.x * s + ab.y * c);
        AccumulateGGX(n, tx, ty, alpha, saturate(rotated * 0.5 + 0.5), sum, weight);
    }
    return float4(ClampColour(weight > 0.0 ? sum / weight : float3(0, 0, 0)), 1.0);
}

float4 BlurCubemapBoxFilterPS(FaceTexel i) : SV_Target
{
    float3 n = normalize(i.direction);
    uint2 p2 = uint2(i.position.xy);
    uint p = p2.y * 4096 + p2.x;
    float2 jitter = float2(ScreenSpaceHash(p), ScreenSpaceHash(7 * p + 4337)) / 2147483648.0;
    float alpha = RoughnessLevel * RoughnessLevel;
    float3 tx, ty;
    TangentFrame(n, tx, ty);
    uint side = 2 * NumBlurSamplesSqrt;
    float3 sum = float3(0, 0, 0);
    float weight = 0.0;
    for (uint a = 0; a < side; ++a)
        for (uint b = 0; b < side; ++b)
            AccumulateGGX(n, tx, ty, alpha, (float2(a, b) + jitter) / float(side), sum, weight);
    return float4(ClampColour(weight > 0.0 ? sum / weight : float3(0, 0, 0)), 1.0);
}

#define CUBE_PASS(ps)                                                                                          \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, CubeFacesGS()));                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(EnvmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                          \
        SetDepthStencilState(EnvmapNoDepth, 0);                                                                \
        SetRasterizerState(EnvmapNoCull);                                                                      \
    }

technique11 RenderDualParabaloidToEnvmap { CUBE_PASS(DualParaboloidPS) }
technique11 RenderSphericalToEnvmap { CUBE_PASS(SphericalPS) }
technique11 RenderCubemapToEnvmap { CUBE_PASS(CubemapPS) }
technique11 BlurCubemap { CUBE_PASS(BlurCubemapPS) }
technique11 BlurCubemapBoxFilter { CUBE_PASS(BlurCubemapBoxFilterPS) }

// ---- the layer's environment-mapped samples --------------------------------------------

[numthreads(64, 1, 1)] void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, ENVMAP_TILE_FLAG);
}

bool ObjectBitSet(DeferredSurface surface)
{
    return LightReachesObject(AffectingObjectMask, surface);
}

float3 TurnedByEnvmap(float3 d)
{
    return mul(float4(d, 0.0), EnvmapTransform).xyz;
}

// The analytic environment BRDF of the mobile approximation.
float3 EnvironmentBRDF(float3 f0, float roughness, float NdotV)
{
    const float4 c0 = float4(-1.0, -0.0275, -0.572, 0.022);
    const float4 c1 = float4(1.0, 0.0425, 1.04, -0.04);
    float4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
    float2 ab = float2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

float3 ReflectionOf(DeferredSurface surface, MaterialProperties material)
{
    float4 specular = float4(surface.m_specularColour, surface.m_roughness);
    float3 n = TurnedByEnvmap(surface.m_normal);
    float3 v = TurnedByEnvmap(normalize(GEyePosition - surface.m_position));
    float NdotV = saturate(dot(n, v));
    float g = 0.7 * sqrt(specular.z) + specular.w * material.m_roughness;
    float3 diffuse = EnvmapCube.SampleLevel(EnvmapLinearClamp, n, NumEnvmapMips).rgb * DiffuseAmount;
    float3 r = 2.0 * dot(n, v) * n - v;
    float3 spec = EnvmapCube.SampleLevel(EnvmapLinearClamp, r, (NumEnvmapMips - 1.0) * g).rgb * SpecularAmount *
                  Brightness;
    float metal = specular.y * material.m_metallicness;
    float3 f0 = lerp(material.m_specularity.xxx, (0.8 + 0.2 * material.m_specularity).xxx, metal);
    spec *= EnvironmentBRDF(f0, g, NdotV);
    float f = pow(1.0 - NdotV, 4.0) * (1.0 - material.m_specularity) + material.m_specularity;
    float3 s = specular.x * material.m_specularColour.rgb;
    float3 result = lerp(surface.m_albedo * diffuse + f * s * spec, s * spec, metal) * Brightness;
    return ObjectBitSet(surface) ? max(result, 0.0) : float3(0, 0, 0);
}

float3 RefractionOf(DeferredSurface surface, MaterialProperties material)
{
    float4 specular = float4(surface.m_specularColour, surface.m_roughness);
    float3 n = surface.m_normal;
    float3 v = normalize(surface.m_position - GEyePosition);
    float3 t1 = refract(v, n, 1.0 / 1.5);
    float3 exitNormal = normalize(lerp(n, -GViewInverse[2].xyz, RefractiveSurfaceThickness));
    float3 t2 = refract(t1, exitNormal, 1.5);
    if (dot(t2, t2) == 0.0)
        t2 = t1;
    float3 colour = EnvmapCube.SampleLevel(EnvmapLinearClamp, TurnedByEnvmap(t2), 10.0 * material.m_roughness).rgb;
    float f = pow(1.0 - abs(dot(n, v)), 5.0);
    float F = f * (1.0 - material.m_specularity) + material.m_specularity;
    float metal = specular.y * material.m_metallicness;
    float3 result = colour * specular.x * Brightness * (1.0 - saturate(F + metal * (0.95 + 0.05 * f - F)));
    return ObjectBitSet(surface) ? max(result, 0.0) : float3(0, 0, 0);
}

float3 MappingOf(DeferredSurface surface)
{
    float3 local = mul(float4(surface.m_position, 1.0), InvEnvmapTransform).xyz;
    float len = length(local);
    float3 d = len > 0.0 ? local / len : float3(0, 0, 1);
    return max(EnvmapCube.SampleLevel(EnvmapLinearClamp, d, 0).rgb * Brightness, 0.0);
}

#define APPLY_REFLECTION 0
#define APPLY_REFRACTION 1
#define APPLY_MAPPING 2

// What the pass of `mode` does to one entry of a tile's sample list.
void ApplyToEntry(DeferredTileInfo tile, uint entry, bool ms, uint mode)
{
    uint packed = GTileSamples[entry];
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, surface))
        return;
    MaterialProperties material = Materials[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_ENVMAPS) == 0)
        return;
    if (mode == APPLY_MAPPING)
    {
        // Samples of objects the map does not affect keep their light.
        if (ObjectBitSet(surface))
            GLighting[entry] = PackLightingSample(float4(MappingOf(surface), 0.0));
        return;
    }
    float3 add = mode == APPLY_REFLECTION ? ReflectionOf(surface, material) : RefractionOf(surface, material);
    float4 current = UnpackLightingSample(GLighting[entry]);
    GLighting[entry] = PackLightingSample(current + float4(add, 0.0));
}

void ReflectionEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    ApplyToEntry(tile, entry, ms, APPLY_REFLECTION);
}

void RefractionEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    ApplyToEntry(tile, entry, ms, APPLY_REFRACTION);
}

void MappingEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    ApplyToEntry(tile, entry, ms, APPLY_MAPPING);
}

DEFERRED_SAMPLE_PASS(ApplyReflectionCS, ApplyReflectionSingleSampleCS, ReflectionEntry)
DEFERRED_SAMPLE_PASS(ApplyRefractionCS, ApplyRefractionSingleSampleCS, RefractionEntry)
DEFERRED_SAMPLE_PASS(ApplyMappingCS, ApplyMappingSingleSampleCS, MappingEntry)

#define ENVMAP_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }
ENVMAP_COMPUTE(AnalyseTiles, AnalyseTilesCS)
ENVMAP_COMPUTE(ApplyEnvmapReflection, ApplyReflectionCS)
ENVMAP_COMPUTE(ApplyEnvmapRefraction, ApplyRefractionCS)
ENVMAP_COMPUTE(ApplyEnvmapAsMapping, ApplyMappingCS)
// The same passes for a layer of one sample a pixel.
ENVMAP_COMPUTE(ApplyEnvmapReflection_1, ApplyReflectionSingleSampleCS)
ENVMAP_COMPUTE(ApplyEnvmapRefraction_1, ApplyRefractionSingleSampleCS)
ENVMAP_COMPUTE(ApplyEnvmapAsMapping_1, ApplyMappingSingleSampleCS)
