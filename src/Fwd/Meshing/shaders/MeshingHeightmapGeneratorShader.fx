// The heightmap generator root's template. The graph's generated code goes
// in front of this text and defines EvaluateDistanceFieldLinear; alone, the
// field is a sphere of radius 0.5 around the origin. The value of the field
// on the node's horizontal plane is the terrain's height there.
//
// Heightmap space: (u, v) in 0..1 lies at World applied to
// ((2u - 1) s, 0, (2v - 1) s), s the heightmap scale; World is a pure
// translation to the focus point, so the maps cover +-s around it.
//
// The passes: the heightmap (min and max height, equal at level 0) and its
// colour map, the min/max mip pyramid, the scroll of a map by whole rows,
// the lighting and normal maps (horizon-search occlusion), the tessellated
// terrain in the forward and G-buffer passes, the terrain's self-shadowing
// into the layer's shadow buffer and the exact re-colouring of near terrain
// pixels.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour, inout float2 closestObjectUv)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    closestObjectUv = float2(0.0, 0.0);
    return length(pos) - 0.5;
}

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    float2 uv;
    return EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;
float3 CameraPosition : EYEPOSITION;
float2 ViewportSize : VIEWPORTSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float HeightmapScale : HEIGHTMAPSCALE;
float4 LightAmbientColour : LIGHTAMBIENTCOLOUR;
float4 LightFalloffColour : LIGHTFALLOFFCOLOUR;
float4 LightReverseColour : LIGHTREVERSECOLOUR;
float4 LightColour : LIGHTCOLOUR;
float3 VoxelLightPos : VOXELLIGHTPOS;
float3 VoxelLightDirection : VOXELLIGHTDIRECTION;
float4 HemisphereCol0 : HEMISPHERECOL0;
float4 HemisphereCol1 : HEMISPHERECOL1;
float RenderContoursBlend : RENDERCONTOURSBLEND;
float ConstantColourBlend : CONSTANTCOLOURBLEND;
float ContourSpacing : CONTOURSPACING;
float TessellationDistanceScale : TESSELLATIONDISTANCESCALE;
float MaxTessellation : MAXTESSELLATION;
float ShaderLodDistance : SHADERLODDISTANCE;
float NormalSmoothing : NORMALSMOOTHING;
float4 MaterialColour : MATERIALCOLOUR;
int ReprojectOffsetX : REPROJECTOFFSETX;
int ReprojectOffsetY : REPROJECTOFFSETY;
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;

Texture2D<float2> HeightmapTexture : HEIGHTMAPTEXTURE;
Texture2D<float4> HeightColourTexture : HEIGHTCOLOURTEXTURE;
Texture2D<float4> HeightLightingTexture : HEIGHTLIGHTINGTEXTURE;
Texture2D<float4> HeightNormalTexture : HEIGHTNORMALTEXTURE;
Texture2D<float4> ReprojectHeightmapTexture : REPROJECTHEIGHTMAPTEXTURE;
Texture2D<float> DepthTexture : DEPTHBUFFER;
Texture2D<float4> NormalTexture : NORMALBUFFER;
Texture2D<float4> ColourTexture : COLOURBUFFER;
Texture2D<float4> BakedLightingTexture : BAKEDLIGHTINGBUFFER;

SamplerState HeightmapLinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState HeightmapNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState HeightmapNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState HeightmapDepthWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState HeightmapNoCull { CullMode = NONE; FillMode = SOLID; };

// ---------------------------------------------------------------------------
// Heightmap space.

float3 HeightmapWorldPosition(float2 uv)
{
    const float3 local = float3((uv.x * 2.0 - 1.0) * HeightmapScale, 0.0, (uv.y * 2.0 - 1.0) * HeightmapScale);
    return mul(float4(local, 1.0), World).xyz;
}

// The heightmap coordinates of a world position (World is a translation).
float2 HeightmapUv(float3 worldPosition)
{
    const float3 local = worldPosition - World[3].xyz;
    return local.xz / HeightmapScale * 0.5 + 0.5;
}

float EvaluateHeight(float2 uv, inout float4 colour)
{
    colour = float4(0.0001, 0.0001, 0.0001, 0.0001);
    return EvaluateDistanceFieldLinear(HeightmapWorldPosition(uv), colour);
}

float EvaluateHeight(float2 uv)
{
    float4 colour;
    return EvaluateHeight(uv, colour);
}

float HeightTexel(int2 texel)
{
    const int2 last = int2(GridWidth, GridHeight) - 1;
    return HeightmapTexture.Load(int3(clamp(texel, int2(0, 0), last), 0)).x;
}

float2 MinMaxHeight(float2 uv, float level)
{
    return HeightmapTexture.SampleLevel(HeightmapLinearClampSampler, uv, level);
}

// The normal of the evaluated field from three exact heights.
float3 ExactNormal(float2 uv, float h)
{
    const float2 step = 0.1 * InvGridSize.xy;
    const float hx = EvaluateHeight(uv + float2(step.x, 0.0));
    const float hz = EvaluateHeight(uv + float2(0.0, step.y));
    const float3 dx = float3(2.0 * HeightmapScale * step.x, hx - h, 0.0);
    const float3 dz = float3(0.0, hz - h, 2.0 * HeightmapScale * step.y);
    return normalize(cross(dz, dx));
}

// ---------------------------------------------------------------------------
// Full-target passes over the shared quad.

struct QuadInput
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadVertex
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadVertex VS_Quad(QuadInput i)
{
    QuadVertex o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

struct HeightmapOutput
{
    float2 height : SV_Target0;
    float4 colour : SV_Target1;
};

HeightmapOutput PS_GenerateHeightmap(QuadVertex i)
{
    const float2 uv = (floor(i.position.xy) + 0.5) * InvGridSize.xy;
    float4 colour;
    const float h = EvaluateHeight(uv, colour);
    HeightmapOutput o;
    o.height = float2(h, h);
    o.colour = colour;
    return o;
}

// Level j from the four texels of level j - 1 (bound alone as the view):
// the smallest minimum and the largest maximum.
float2 PS_GenerateMips(QuadVertex i) : SV_Target0
{
    const int2 texel = int2(floor(i.position.xy)) * 2;
    const float2 a = HeightmapTexture.Load(int3(texel, 0));
    const float2 b = HeightmapTexture.Load(int3(texel + int2(1, 0), 0));
    const float2 c = HeightmapTexture.Load(int3(texel + int2(0, 1), 0));
    const float2 d = HeightmapTexture.Load(int3(texel + int2(1, 1), 0));
    return float2(min(min(a.x, b.x), min(c.x, d.x)), max(max(a.y, b.y), max(c.y, d.y)));
}

float4 PS_ReprojectHeightmap(QuadVertex i) : SV_Target0
{
    const int2 texel = int2(floor(i.position.xy)) + int2(ReprojectOffsetX, ReprojectOffsetY);
    uint width, height;
    ReprojectHeightmapTexture.GetDimensions(width, height);
    if (any(texel < int2(0, 0)) || texel.x >= int(width) || texel.y >= int(height))
        return float4(0.0, 0.0, 0.0, 0.0);
    return ReprojectHeightmapTexture.Load(int3(texel, 0));
}

struct LightingOutput
{
    float4 lighting : SV_Target0;
    float4 normal : SV_Target1;
};

static const int kOcclusionRays = 12;
static const int kOcclusionSteps = 22;

LightingOutput PS_GenerateLightingMap(QuadVertex i)
{
    const int2 texel = int2(floor(i.position.xy));
    const float2 uv = float2(texel) * InvGridSize.xy;
    const float h = HeightTexel(texel);
    const float3 du = normalize(float3(4.0 * HeightmapScale * InvGridSize.x,
                                       HeightTexel(texel + int2(1, 0)) - HeightTexel(texel - int2(1, 0)), 0.0));
    const float3 dv = normalize(float3(0.0, HeightTexel(texel + int2(0, 1)) - HeightTexel(texel - int2(0, 1)),
                                       4.0 * HeightmapScale * InvGridSize.y));
    const float3 normal = -normalize(cross(du, dv));
    const float nDotL = saturate(dot(VoxelLightDirection, normal));

    const float2 flat = normal.xz;
    const float base = dot(flat, flat) > 1e-12 ? atan2(normalize(flat).y, normalize(flat).x) : 0.0;
    const float spread = 1.57 * normal.y * normal.y + 1.57;
    float occlusionSum = 0.0;
    float2 bent = float2(0.0, 0.0);
    for (int r = 0; r < kOcclusionRays; ++r)
    {
        const float angle = base + (float(r) / 11.0 * 2.0 - 1.0) * spread;
        const float2 direction = float2(cos(angle), sin(angle));
        float2 position = uv;
        float step = 2.0 * InvGridSize.x;
        float level = 1.0;
        float travelled = 0.0;
        float weight = 1.3;
        float rayOcclusion = 0.0;
        for (int k = 0; k < kOcclusionSteps; ++k)
        {
            position += direction * step;
            travelled += 2.0 * HeightmapScale * step;
            step += 0.5 * InvGridSize.x;
            level += 0.1;
            const float2 heights = MinMaxHeight(position, level);
            const float2 above = max(heights - h, 0.0) / travelled * weight;
            rayOcclusion = max(rayOcclusion, (above.x + above.y) * 0.5);
            weight *= 0.96;
        }
        bent += direction * (1.0 - saturate(rayOcclusion));
        occlusionSum += saturate(rayOcclusion);
    }
    const float occlusion = (1.0 - occlusionSum / float(kOcclusionRays)) * (1.0 - occlusionSum / float(kOcclusionRays));
    const float bentUp = dot(bent, bent) > 1e-12 ? normalize(bent).y * 0.5 + 0.5 : 0.5;
    LightingOutput o;
    o.lighting = float4(0.0, nDotL, occlusion, bentUp);
    o.normal = float4(normal * 0.5 + 0.5, 0.0);
    return o;
}

// ---------------------------------------------------------------------------
// The terrain: the plane grid displaced by the heightmap, tessellated by
// view distance.

struct TerrainInput
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct TerrainControl
{
    float3 viewPosition : POSITION;
    float2 uv : TEXCOORD0;
};

struct TerrainConstants
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};

struct TerrainVertex
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float viewDistance : TEXCOORD1;
    float3 worldPosition : TEXCOORD2;
};

float TerrainHeight(float2 uv)
{
    return HeightmapTexture.SampleLevel(HeightmapLinearClampSampler, uv, 0.0).x;
}

float3 TerrainLocal(float2 uv)
{
    return float3((uv.x * 2.0 - 1.0) * HeightmapScale, TerrainHeight(uv), (uv.y * 2.0 - 1.0) * HeightmapScale);
}

TerrainControl VS_Terrain(TerrainInput i)
{
    TerrainControl o;
    o.uv = i.position.xz * 0.5 + 0.5;
    o.viewPosition = mul(float4(TerrainLocal(o.uv), 1.0), WorldView).xyz;
    return o;
}

TerrainConstants TerrainConstantsHS(InputPatch<TerrainControl, 3> patch)
{
    const float d = min(length(patch[0].viewPosition), min(length(patch[1].viewPosition),
                                                           length(patch[2].viewPosition)));
    const float factor = max(MaxTessellation / max(d * TessellationDistanceScale, 1.0), 1.0);
    TerrainConstants c;
    c.edges[0] = factor;
    c.edges[1] = factor;
    c.edges[2] = factor;
    c.inside = factor;
    return c;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("TerrainConstantsHS")]
TerrainControl HS_Terrain(InputPatch<TerrainControl, 3> patch, uint i : SV_OutputControlPointID)
{
    return patch[i];
}

// The domain stage states its spacing and winding itself: the platform
// compiles each stage on its own.
[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_ccw")]
TerrainVertex DS_Terrain(TerrainConstants c, float3 b : SV_DomainLocation, const OutputPatch<TerrainControl, 3> patch)
{
    const float2 uv = b.x * patch[0].uv + b.y * patch[1].uv + b.z * patch[2].uv;
    const float3 local = TerrainLocal(uv);
    TerrainVertex o;
    o.position = mul(float4(local, 1.0), WorldViewProjection);
    o.uv = uv;
    o.viewDistance = length(mul(float4(local, 1.0), WorldView).xyz);
    o.worldPosition = mul(float4(local, 1.0), World).xyz;
    return o;
}

struct TerrainShading
{
    float4 colour;
    float3 normal;
    float nDotL;
    float occlusion;
    float bent;
};

// The maps' shading, exact within the shader's level-of-detail distance.
TerrainShading ShadeTerrain(TerrainVertex i)
{
    const float4 lighting = HeightLightingTexture.SampleLevel(HeightmapLinearClampSampler, i.uv, 0.0);
    TerrainShading s;
    s.colour = HeightColourTexture.SampleLevel(HeightmapLinearClampSampler, i.uv, 0.0);
    s.normal = HeightNormalTexture.SampleLevel(HeightmapLinearClampSampler, i.uv, 0.0).xyz * 2.0 - 1.0;
    s.nDotL = lighting.y;
    s.occlusion = lighting.z;
    s.bent = lighting.w;
    if (i.viewDistance < ShaderLodDistance)
    {
        float4 exact;
        const float h = EvaluateHeight(i.uv, exact);
        s.colour = exact / max(exact.a, 0.0001);
        const float3 n = ExactNormal(i.uv, h);
        const float toMaps = 1.0 - saturate((ShaderLodDistance - i.viewDistance) * 5.0);
        s.nDotL = lerp(saturate(dot(VoxelLightDirection, n)), lighting.y, toMaps);
        s.normal = normalize(lerp(n, s.normal, toMaps));
    }
    return s;
}

float4 PS_Terrain(TerrainVertex i) : SV_Target0
{
    const float4 lighting = HeightLightingTexture.SampleLevel(HeightmapLinearClampSampler, i.uv, 0.0);
    const TerrainShading s = ShadeTerrain(i);
    const float4 light = lerp(LightFalloffColour, LightColour, s.nDotL * lighting.x);
    const float4 ambient = lerp(LightReverseColour, LightAmbientColour, s.bent) * s.occlusion;
    const float3 lit = pow(max(s.colour.rgb, 0.0), 2.2) * (light.rgb + ambient.rgb);
    return float4(pow(max(lit, 0.0), 1.0 / 2.2), 1.0);
}

float ContourAmount(float h, float sharpness)
{
    return saturate(1.0 - frac((h - ContourSpacing * 0.5) / ContourSpacing) * sharpness);
}

// The terrain's object code in the G-buffer: its light-mask bit plus one.
float TerrainObjectCode()
{
    return float((uint(ObjectIndex) & 31u) + 1u);
}

GBufferOutput PS_TerrainDeferred(TerrainVertex i)
{
    TerrainShading s = ShadeTerrain(i);
    const float3 face = normalize(cross(ddy(i.worldPosition), ddx(i.worldPosition)));
    const float3 normal = normalize(lerp(face, s.normal, saturate(NormalSmoothing)));
    const float4 ambient = lerp(HemisphereCol0, HemisphereCol1, s.bent) * s.occlusion;
    float3 colour = pow(max(s.colour.rgb, 0.0), 2.2);
    colour = lerp(colour, float3(0.0, 0.0, 0.0), ContourAmount(TerrainHeight(i.uv), 20.0) * RenderContoursBlend);
    colour = lerp(colour, float3(1.0, 1.0, 1.0), ConstantColourBlend);
    colour *= MaterialColour.rgb;
    GBufferOutput o;
    o.m_colour = float4(colour, 1.0);
    o.m_normal = float4(normal, float(MaterialIndex));
    // Full map values: reflectance 1, roughness 1.
    o.m_specular = float4(1.0, 1.0, 1.0, 1.0);
    // The hemisphere's ambient light goes in as baked light, beside the
    // object code the screen passes find the terrain by.
    o.m_bakedLighting = float4(ambient.rgb, TerrainObjectCode());
    return o;
}

// ---------------------------------------------------------------------------
// Screen passes after the G-buffer.

float3 ScreenWorldPosition(int2 pixel, float depth)
{
    const float2 ndc = float2((float(pixel.x) + 0.5) / ViewportSize.x * 2.0 - 1.0,
                              1.0 - (float(pixel.y) + 0.5) / ViewportSize.y * 2.0);
    const float4 p = mul(float4(ndc, depth, 1.0), ViewProjectionInverse);
    return p.xyz / p.w;
}

bool IsTerrainPixel(int2 pixel)
{
    return abs(abs(BakedLightingTexture.Load(int3(pixel, 0)).w) - TerrainObjectCode()) < 0.001;
}

struct ShadowOutput
{
    float4 shadow : SV_Target0;
    float4 ambient : SV_Target1;
};

static const int kShadowSteps = 60;

ShadowOutput PS_RenderHeightmapShadows(QuadVertex i)
{
    const int2 pixel = int2(floor(i.position.xy));
    const float depth = DepthTexture.Load(int3(pixel, 0));
    const float3 world = ScreenWorldPosition(pixel, depth);
    const float viewDepth = mul(float4(world, 1.0), View).z;
    ShadowOutput o;
    o.ambient = float4(0.0, 0.0, 0.0, 0.0);
    if (viewDepth > 20.0 || depth >= 1.0)
    {
        o.shadow = float4(1.0, 1.0, 1.0, 1.0);
        return o;
    }
    const float2 uv = HeightmapUv(world);
    float height = world.y - World[3].y;
    if (IsTerrainPixel(pixel))
        height = TerrainHeight(uv);
    float3 direction = VoxelLightDirection;
    direction.xz /= 2.0 * HeightmapScale;
    direction = normalize(direction);
    float distance = 0.0;
    float sum = 0.0;
    for (int k = 0; k < kShadowSteps; ++k)
    {
        distance += (1.0 + exp2(float(k) / 12.0)) * 2.0 * InvGridSize.x;
        const float2 at = uv + direction.xz * distance;
        const float rayHeight = height + direction.y * distance * 2.0 * HeightmapScale;
        const float2 heights = MinMaxHeight(at, float(k) / 12.0);
        const float2 cover = saturate((heights - rayHeight - distance * 0.5) / distance * 20.0);
        sum += (cover.x + cover.y) * 0.5;
    }
    const float shadow = lerp(saturate(1.0 - sum), 1.0, saturate((viewDepth - 15.0) / 5.0));
    o.shadow = float4(shadow, shadow, shadow, shadow);
    // The second target is unbound: the terrain's hemisphere ambient is
    // computed for a layer that keeps it, and dropped here.
    if (IsTerrainPixel(pixel))
        o.ambient = lerp(HemisphereCol0, HemisphereCol1, HeightLightingTexture.SampleLevel(
                             HeightmapLinearClampSampler, uv, 0.0).w);
    return o;
}

float4 PS_RenderHeightmapColours(QuadVertex i) : SV_Target0
{
    const int2 pixel = int2(floor(i.position.xy));
    const float4 current = ColourTexture.Load(int3(pixel, 0));
    const float depth = DepthTexture.Load(int3(pixel, 0));
    const float3 world = ScreenWorldPosition(pixel, depth);
    if (!IsTerrainPixel(pixel) || mul(float4(world, 1.0), View).z > 10.0)
        return current;
    float4 colour;
    const float h = EvaluateHeight(HeightmapUv(world), colour);
    float3 rgb = pow(max(colour.rgb / max(colour.a, 0.0001), 0.0), 2.2);
    const float contour = ContourAmount(h, 15.0) > 0.5 ? 1.0 : 0.0;
    rgb = lerp(rgb, float3(0.0, 0.0, 0.0), contour * RenderContoursBlend);
    return float4(rgb, current.a);
}

technique11 GenerateHeightmap
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_GenerateHeightmap()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 GenerateMips
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_GenerateMips()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 ReprojectHeightmap
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_ReprojectHeightmap()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 GenerateLightingMap
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_GenerateLightingMap()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 RenderHeightmapGeometryTessellation
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Terrain()));
        SetHullShader(CompileShader(hs_5_0, HS_Terrain()));
        SetDomainShader(CompileShader(ds_5_0, DS_Terrain()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_Terrain()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapDepthWrite, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 RenderHeightmapGeometryTessellationDeferred
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Terrain()));
        SetHullShader(CompileShader(hs_5_0, HS_Terrain()));
        SetDomainShader(CompileShader(ds_5_0, DS_Terrain()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_TerrainDeferred()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapDepthWrite, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 RenderHeightmapShadows
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderHeightmapShadows()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}

technique11 RenderHeightmapColours
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Quad()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderHeightmapColours()));
        SetBlendState(HeightmapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(HeightmapNoDepth, 0);
        SetRasterizerState(HeightmapNoCull);
    }
}
