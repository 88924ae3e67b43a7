// The planar environment map: an image spanning −1..1 in the plane's own x
// and y, reflected in the environment-mapped samples of a deferred layer.
// "DownsampleEnvmap" copies one level of the image's mip chain from the
// level above; "ApplyEnvmap" meets each sample's reflection ray with the
// plane and adds the image found there to the sample's light.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"

#define PLANAR_ENVMAP_TILE_FLAG 16

float Brightness : BRIGHTNESS = 1.0;
Texture2D<float4> EnvmapImage : DEFERREDENVMAPTEXTURE;
// World space into the plane's space.
float4x4 EnvmapTransform : ENVMAPTRANSFORM;

// Chosen by the node from the render manager's table by its wrap modes.
SamplerState EnvmapTextureSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};
SamplerState DownsampleLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState PlanarNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState PlanarNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState PlanarNoCull { CullMode = NONE; FillMode = SOLID; };

// ---- the mip chain --------------------------------------------------------------------

struct DownsampleCorner
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// One triangle over the whole target.
DownsampleCorner DownsampleVS(uint id : SV_VertexID)
{
    DownsampleCorner o;
    const float2 p = float2(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0);
    o.position = float4(p, 0.0, 1.0);
    o.uv = float2(0.5 * p.x + 0.5, -0.5 * p.y + 0.5);
    return o;
}

float4 DownsamplePS(DownsampleCorner i) : SV_Target
{
    return EnvmapImage.SampleLevel(DownsampleLinearClamp, i.uv, 0);
}

technique11 DownsampleEnvmap
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, DownsampleVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DownsamplePS()));
        SetBlendState(PlanarNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(PlanarNoDepth, 0);
        SetRasterizerState(PlanarNoCull);
    }
}

// ---- the layer's environment-mapped samples --------------------------------------------

[numthreads(64, 1, 1)] void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, PLANAR_ENVMAP_TILE_FLAG);
}

// The light the plane's image adds to a sample: nothing where the
// reflection runs along or away from the plane, or meets it behind the
// sample (t < 0), so rays pointing away add nothing on either side.
float3 PlanarReflectionOf(DeferredSurface surface, MaterialProperties material)
{
    const float3 v = normalize(surface.m_position - GEyePosition);
    const float3 n = surface.m_normal;
    const float nv = dot(n, v);
    const float f = pow(1.0 - abs(nv), 5.0);
    const float F = f * (1.0 - material.m_specularity) + material.m_specularity;
    const float4 specular = float4(surface.m_specularColour, surface.m_roughness);
    const float w = saturate(F + specular.y * material.m_metallicness * (0.95 + 0.05 * f - F));
    const float3 r = normalize(normalize(mul(float4(normalize(v - 2.0 * nv * n), 0.0), EnvmapTransform).xyz));
    const float3 p = mul(float4(surface.m_position, 1.0), EnvmapTransform).xyz;
    if (!(r.z > 0.00001))
        return float3(0, 0, 0);
    const float t = -p.z / r.z;
    if (t < 0.0)
        return float3(0, 0, 0);
    const float2 hit = p.xy + t * r.xy;
    const float2 uv = float2(hit.x * 0.5 + 0.5, -hit.y * 0.5 + 0.5);
    const float3 colour = EnvmapImage.SampleLevel(EnvmapTextureSampler, uv, 5.0 * material.m_roughness).rgb;
    return colour * specular.x * Brightness * w;
}

// Adds the plane's image to one entry of a tile's sample list.
void PlanarEntry(DeferredTileInfo tile, uint entry, bool ms)
{
    const uint packed = GTileSamples[entry];
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, surface))
        return;
    const MaterialProperties material = Materials[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_ENVMAPS) == 0 || !LightReachesObject(AffectingObjectMask, surface))
        return;
    const float4 current = UnpackLightingSample(GLighting[entry]);
    GLighting[entry] = PackLightingSample(current + float4(PlanarReflectionOf(surface, material), 0.0));
}

DEFERRED_SAMPLE_PASS(ApplyEnvmapCS, ApplyEnvmapSingleSampleCS, PlanarEntry)

#define PLANAR_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }
PLANAR_COMPUTE(AnalyseTiles, AnalyseTilesCS)
PLANAR_COMPUTE(ApplyEnvmap, ApplyEnvmapCS)
// The same pass for a layer of one sample a pixel.
PLANAR_COMPUTE(ApplyEnvmap_1, ApplyEnvmapSingleSampleCS)
