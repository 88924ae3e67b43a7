// Draws a field in the scene: a 2D field as a quad in the node's XY plane
// (or a stack of slices for the volumetric view), a 3D field as slices
// across its box, sorted back to front along the axis that faces the camera
// most, or ray marched through the box from its back faces. The vertices
// come from the vertex number; a colour sample c is clamped at 0 and
// multiplied by the material colour.

#include "CameraProjectionHelpers.h"

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float3 CameraPosition : CAMERAPOSITION;
float4 MaterialColour : MATERIALCOLOUR;
float NormalDisplacement : NORMALDISPLACEMENT;
int VelocityToAlpha : VELOCITYTOALPHA;
float VelocityAlphaScale : VELOCITYALPHASCALE;
float AlphaHeightScale : ALPHAHEIGHTSCALE;
int NumSlices : NUMSLICES;
uint CurrentMultiViewIndex : CURRENTMULTIVIEWINDEX;
uint2 CurrentMultiViewOffset : CURRENTMULTIVIEWOFFSET;
float4x4 CurrentMultiProjection : CURRENTMULTIPROJECTION;
float ShadowDensity : SHADOWDENSITY;
float ShadowBlendAmount : SHADOWBLENDAMOUNT;
float ScatterAmount : SCATTERAMOUNT;
float4 TintColour : TINTCOLOUR;
float TemperaturePower : TEMPERATUREPOWER;
float TemperatureIntensity : TEMPERATUREINTENSITY;
float4 TemperatureColour : TEMPERATURECOLOUR;

Texture2D<float4> Colour2DTexture : COLOUR2DTEXTURE;
Texture2D<float4> Velocity2DTexture : VELOCITY2DTEXTURE;
Texture3D<float4> Colour3DTexture : COLOUR3DTEXTURE;
Texture3D<float4> Velocity3DTexture : VELOCITY3DTEXTURE;
Texture3D<float> Density3DTexture : DENSITY3DTEXTURE;
Texture3D<float2> DensityTemperature3DTexture : DENSITYTEMPERATURE3DTEXTURE;
Texture2DMS<float> CurrentDepthBuffer : CURRENTLAYERDEPTHBUFFER;
Texture3D<float4> ShadowAccumTexture : SHADOWACCUMTEXTURE;

SamplerState FieldBorderSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER;
    AddressV = BORDER;
    AddressW = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};

// "Blend" until the node binds its entry of the mesh blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};

BlendState PremultipliedBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};

DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };
RasterizerState CullFront { CullMode = FRONT; FillMode = SOLID; };

struct FieldVertex
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    float height : TEXCOORD1;
};

struct FieldRayVertex
{
    float4 position : SV_Position;
    float3 local : TEXCOORD0;
};

// The corner of a quad of two triangles over -1..1 for vertex k of 6.
float2 QuadCorner(uint k)
{
    static const float2 corners[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1),
                                      float2(-1, -1), float2(1, 1), float2(1, -1)};
    return corners[k % 6];
}

// Through the world, the view (with the panorama eye's offset) and the
// projection.
float4 ProjectLocal(float3 local)
{
    float3 world = mul(float4(local, 1.0), World).xyz;
    float3 view = mul(float4(world, 1.0), View).xyz;
    return EvaluateProjection(view, Projection);
}

float3 CameraInField() { return mul(float4(CameraPosition, 1.0), WorldInverse).xyz; }

FieldVertex Quad2DVS(uint id : SV_VertexID)
{
    float2 xy = QuadCorner(id);
    FieldVertex o;
    o.position = ProjectLocal(float3(xy, 0.0));
    o.uvw = float3(xy * 0.5 + 0.5, 0.0);
    o.height = 0.0;
    return o;
}

// Slice s of NumSlices at z = 2s / NumSlices - 1 in the node's space.
FieldVertex Volumetric2DVS(uint id : SV_VertexID)
{
    float2 xy = QuadCorner(id);
    float z = 2.0 * float(id / 6) / float(max(NumSlices, 1)) - 1.0;
    FieldVertex o;
    o.position = ProjectLocal(float3(xy, z));
    o.uvw = float3(xy * 0.5 + 0.5, 0.0);
    o.height = abs(z);
    return o;
}

// Slice s along the axis that dominates the direction from the camera,
// drawn from the farthest to the nearest.
FieldVertex Slice3DVS(uint id : SV_VertexID)
{
    float2 ab = QuadCorner(id);
    float c = 2.0 * float(id / 6) / float(max(NumSlices, 1)) - 1.0;
    float3 d = -CameraInField();
    float3 m = abs(d);
    float3 local;
    if (m.x > m.y && m.x > m.z)
        local = float3(d.x > 0.0 ? -c : c, ab.x, ab.y);
    else if (m.y > m.z)
        local = float3(ab.x, d.y > 0.0 ? -c : c, ab.y);
    else
        local = float3(ab.x, ab.y, d.z > 0.0 ? -c : c);
    FieldVertex o;
    o.position = ProjectLocal(local);
    o.uvw = local * 0.5 + 0.5;
    o.height = 0.0;
    return o;
}

FieldRayVertex RayVS(float3 position : POSITION)
{
    FieldRayVertex o;
    o.position = ProjectLocal(position);
    o.local = position;
    return o;
}

// ---- samples ----------------------------------------------------------------------

float4 ColourSample2D(float2 uv) { return max(Colour2DTexture.Sample(FieldBorderSampler, uv), 0.0) * MaterialColour; }

float VelocityAlpha2D(float alpha, float2 uv)
{
    if (VelocityToAlpha != 0)
        return saturate(alpha * length(Velocity2DTexture.Sample(FieldBorderSampler, uv).xy) * VelocityAlphaScale);
    return saturate(alpha);
}

float4 Field3DSample(float3 t)
{
    float4 c = max(Colour3DTexture.SampleLevel(FieldBorderSampler, t, 0.0), 0.0) * MaterialColour;
    return float4(c.rgb, saturate(c.a));
}

float4 Density3DSample(float3 t)
{
    return float4(MaterialColour.rgb, max(Density3DTexture.SampleLevel(FieldBorderSampler, t, 0.0), 0.0) * MaterialColour.a);
}

// From the shadow volume: density, temperature, shadow.
float4 ShadowedDensitySample(float3 t)
{
    float3 cell = ShadowAccumTexture.SampleLevel(FieldBorderSampler, t, 0.0).rgb;
    float3 light = 0.5 * exp(-cell.b * ShadowDensity * TintColour.rgb);
    float3 emissive = TemperatureIntensity * pow(max(cell.g, 0.0), TemperaturePower) * TemperatureColour.rgb;
    float3 colour = max(1.0 + ShadowBlendAmount * (light + emissive - 1.0), 0.0) * MaterialColour.rgb;
    return float4(colour, max(cell.r, 0.0) * MaterialColour.a);
}

// ---- slice and quad pixels -----------------------------------------------------------

float4 Field2DPS(FieldVertex i) : SV_Target
{
    float4 c = ColourSample2D(i.uvw.xy);
    return float4(c.rgb, VelocityAlpha2D(c.a, i.uvw.xy));
}

float4 LevelSet2DPS(FieldVertex i) : SV_Target
{
    float d = Colour2DTexture.Sample(FieldBorderSampler, i.uvw.xy).r;
    float3 colour = d < 0.0 ? float3(min(-100.0 * d, 1.0), 0.0, 0.0) : float3(0.0, 0.0, saturate(100.0 * d));
    return float4(colour, 1.0);
}

float4 Velocities2DPS(FieldVertex i) : SV_Target
{
    float2 v = Velocity2DTexture.Sample(FieldBorderSampler, i.uvw.xy).xy;
    return float4(v * MaterialColour.xy * 12.5 + 0.5, 0.0, saturate(MaterialColour.a));
}

float4 Volumetric2DPS(FieldVertex i) : SV_Target
{
    float4 raw = Colour2DTexture.Sample(FieldBorderSampler, i.uvw.xy);
    float4 c = max(raw, 0.0) * MaterialColour;
    float h = raw.a * AlphaHeightScale * (1.0 + 0.25 * 0.3333 * (raw.r + raw.g + raw.b)) + 0.01;
    float coverage = saturate((h - i.height) * 25.0);
    return float4(c.rgb, coverage * VelocityAlpha2D(MaterialColour.a, i.uvw.xy));
}

float4 Field3DPS(FieldVertex i) : SV_Target { return Field3DSample(i.uvw); }

float4 DensityField3DPS(FieldVertex i) : SV_Target { return Density3DSample(i.uvw); }

float4 Velocities3DPS(FieldVertex i) : SV_Target
{
    float3 v = Velocity3DTexture.Sample(FieldBorderSampler, i.uvw).xyz * 25.0;
    return float4(v * MaterialColour.rgb * 0.5 + 0.5, saturate(min(length(v), 1.0) * MaterialColour.a));
}

float4 LevelSet3DPS(FieldVertex i) : SV_Target
{
    float d = Density3DTexture.Sample(FieldBorderSampler, i.uvw);
    return float4(MaterialColour.rgb, saturate(saturate(-100.0 * d) * MaterialColour.a));
}

float4 DensityTemperatureShadow3DPS(FieldVertex i) : SV_Target { return ShadowedDensitySample(i.uvw); }

// ---- ray marching ----------------------------------------------------------------------

#define MARCH_COLOUR 0
#define MARCH_DENSITY 1
#define MARCH_SHADOWED 2

// The distance along the ray (in the field's texture units) to what the
// layer's depth holds at the pixel; far away where it holds nothing.
float SceneDistance(float4 pixel, float3 cameraLocal, float3 u)
{
    uint width, height, samples;
    CurrentDepthBuffer.GetDimensions(width, height, samples);
    if (width == 0 || pixel.x >= float(width) || pixel.y >= float(height))
        return 1.0e30;
    float depth = CurrentDepthBuffer.Load(int2(pixel.xy), 0);
    // A depth at either end of the range holds no surface in front.
    if (depth <= 0.0 || depth >= 1.0)
        return 1.0e30;
    bool perspective = Projection[3][3] < 0.9;
    float viewZ = perspective ? Projection[3][2] / (depth - Projection[2][2])
                              : (depth - Projection[3][2]) / Projection[2][2];
    float3 worldDirection = normalize(mul(float4(u, 0.0), World).xyz);
    float3 viewDirection = mul(float4(worldDirection, 0.0), View).xyz;
    float3 cameraWorld = mul(float4(cameraLocal, 1.0), World).xyz;
    float3 sceneWorld = cameraWorld + worldDirection * (viewZ / max(viewDirection.z, 1.0e-6));
    float3 sceneLocal = mul(float4(sceneWorld, 1.0), WorldInverse).xyz;
    return dot((sceneLocal - cameraLocal) * 0.5, u);
}

float4 MarchSample(float3 t, uint kind, float scale)
{
    if (kind == MARCH_SHADOWED)
    {
        float4 s = ShadowedDensitySample(t);
        return float4(s.rgb, saturate(s.a));
    }
    float4 s = kind == MARCH_COLOUR ? Field3DSample(t) : Density3DSample(t);
    return float4(s.rgb, saturate(s.a * scale));
}

float4 Raymarch(FieldRayVertex i, uint kind)
{
    uint w, h, d;
    Colour3DTexture.GetDimensions(w, h, d);
    float3 size = float3(w, h, d);
    float largest = max(size.x, max(size.y, size.z));
    bool perspective = Projection[3][3] < 0.9;
    float3 cameraLocal = CameraInField();
    float3 forward = normalize(mul(float4(ViewInverse[2].xyz, 0.0), WorldInverse).xyz);
    float3 u = perspective ? normalize(i.local - cameraLocal) : forward;
    // Orthographic rays start behind the box on the pixel's line.
    float3 originLocal = perspective ? cameraLocal : i.local - u * 4.0;

    float across = dot(u * u, size);
    float n = kind == MARCH_COLOUR ? min(across, largest) : largest;
    float S = kind == MARCH_SHADOWED ? 0.5 * across : 1.5 * n;
    S = max(S, 1.0);

    // The ray in texture space: the box is 0..1 on every axis.
    float3 o = originLocal * 0.5 + 0.5;
    float3 inverse = 1.0 / (abs(u) > 1.0e-6 ? u : (u >= 0.0 ? 1.0e-6 : -1.0e-6));
    float3 t0 = (0.0 - o) * inverse, t1 = (1.0 - o) * inverse;
    float tNear = max(max(min(t0.x, t1.x), min(t0.y, t1.y)), min(t0.z, t1.z));
    float tFar = min(min(max(t0.x, t1.x), max(t0.y, t1.y)), max(t0.z, t1.z));
    float tEnd = min(tFar, SceneDistance(i.position, originLocal, u));
    // Samples sit on shells around the box's centre, so they hold still as
    // the camera moves.
    float r = length(o - 0.5);
    float t = max(tNear + (1.0 - frac(S * (tNear - r))) / S, 0.0);

    float4 sum = float4(0, 0, 0, 0);
    float step = 1.0 / S;
    float scale = n / S;
    for (float taken = 0.0; t < tEnd && taken < S && sum.a < 1.0; taken += 1.0)
    {
        float4 s = MarchSample(o + u * t, kind, scale);
        sum.rgb += s.rgb * s.a * (1.0 - sum.a);
        sum.a += s.a * (1.0 - sum.a);
        t += step;
    }
    return sum;
}

float4 RaymarchField3DPS(FieldRayVertex i) : SV_Target { return Raymarch(i, MARCH_COLOUR); }
float4 RaymarchDensityField3DPS(FieldRayVertex i) : SV_Target { return Raymarch(i, MARCH_DENSITY); }
float4 RaymarchDensityField3DShadowsPS(FieldRayVertex i) : SV_Target { return Raymarch(i, MARCH_SHADOWED); }

// ---- techniques -------------------------------------------------------------------------

#define FIELD_PASS(vs, ps)                                                                                     \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, vs()));                                                          \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                      \
        SetDepthStencilState(DepthTestNoWrite, 0);                                                             \
        SetRasterizerState(NoCull);                                                                            \
    }

#define RAYMARCH_PASS(ps)                                                                                      \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, RayVS()));                                                       \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(PremultipliedBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                     \
        SetDepthStencilState(NoDepth, 0);                                                                      \
        SetRasterizerState(CullFront);                                                                         \
    }

technique11 RenderField2D { FIELD_PASS(Quad2DVS, Field2DPS) }
technique11 RenderFieldLevelSet2D { FIELD_PASS(Quad2DVS, LevelSet2DPS) }
technique11 RenderFieldVelocities2D { FIELD_PASS(Quad2DVS, Velocities2DPS) }
technique11 RenderFieldVolumetric { FIELD_PASS(Volumetric2DVS, Volumetric2DPS) }
technique11 RenderField3D { FIELD_PASS(Slice3DVS, Field3DPS) }
technique11 RenderDensityField3D { FIELD_PASS(Slice3DVS, DensityField3DPS) }
technique11 RenderFieldVelocities3D { FIELD_PASS(Slice3DVS, Velocities3DPS) }
technique11 RenderFieldDensityTemperatureShadow3D { FIELD_PASS(Slice3DVS, DensityTemperatureShadow3DPS) }
technique11 RenderLevelSet3D { FIELD_PASS(Slice3DVS, LevelSet3DPS) }
technique11 RaymarchField3D { RAYMARCH_PASS(RaymarchField3DPS) }
technique11 RaymarchDensityField3D { RAYMARCH_PASS(RaymarchDensityField3DPS) }
technique11 RaymarchDensityField3DShadows { RAYMARCH_PASS(RaymarchDensityField3DShadowsPS) }
